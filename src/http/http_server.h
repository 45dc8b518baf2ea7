// THttpServer: the HTTP listener. It accepts TCP connections on one port on
// every IPv4 and IPv6 address, serves each connection on a thread of its own
// (keep-alive: request after request), and hands every request to the web
// module's dispatch, at most `maxDispatching` at a time.
//
// Threads:
//   - the owner (the main form's thread) calls Activate, Deactivate, Active,
//     BoundPort and TerminateSessions;
//   - one acceptor thread per activation accepts connections and starts their
//     threads;
//   - one connection thread per open connection reads its requests, runs the
//     dispatch (and so the REST operations) and writes the answers.
// Locks:
//   - lifecycleMutex_ serialises Activate and Deactivate and guards listener_
//     and boundPort_;
//   - connectionsMutex_ guards connections_ (the acceptor adds, Deactivate
//     takes them all);
//   - the REST session table has its own lock; the dispatch count is atomic.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>

#include "http/http_message.h"
#include "http/rest_dispatcher.h"
#include "http/rest_sessions.h"
#include "http/web_module.h"
#include "services/service_host.h"

namespace hvd {

// Bounds that keep a misbehaving or hostile client from exhausting the server.
struct THttpServerLimits {
  std::size_t maxDispatching = 32;  // requests in dispatch at once (the web module pool)
  std::size_t maxConnections = 256;  // open connections; a new one beyond this is closed at once
  std::uint32_t maxHeaderBytes = 8 * 1024;  // request line and header fields; beyond: 431
  std::uint64_t maxBodyBytes = 64 * 1024;  // request body; beyond: 413
  std::chrono::milliseconds idleTimeout{30'000};  // a connection silent this long (mid-request too) is closed
};

class THttpServer {
 public:
  // An inactive server for `port` (the low 16 bits of the configured port;
  // 0 lets the system choose, see BoundPort). `host` must outlive the server.
  // Static files come from `files` (none when its root is empty).
  THttpServer(TServiceHost& host, std::uint16_t port, THttpServerLimits limits = {},
              TRestSessionLimits sessionLimits = {}, const TWebFileRoot& files = {});
  // Deactivates first.
  ~THttpServer();
  THttpServer(const THttpServer&) = delete;
  THttpServer& operator=(const THttpServer&) = delete;

  // Starts listening on the port, on every IPv4 and (where the system has it)
  // IPv6 address. Throws std::runtime_error "Could not bind socket. Address
  // and port are already in use." when it cannot listen, and stays inactive.
  // Does nothing when active already.
  void Activate();

  // Stops accepting, closes every open connection and returns when every
  // thread the server started has ended. A request in dispatch finishes
  // first (its answer may not reach the client). Activate may follow again.
  void Deactivate();

  bool Active() const;

  // The port listened on while active (the system's choice for port 0).
  std::uint16_t BoundPort() const;

  // Ends every open REST session.
  void TerminateSessions();

 private:
  struct TListener;
  struct TConnection;

  void AcceptLoop(TListener& listener);  // acceptor thread
  void Serve(TConnection& connection);  // connection thread
  // The finished answer to `req`: dispatched if a web module is free, with
  // the default content type, length and keep-alive settled.
  THttpAnswer Answer(const THttpRequest& req);
  // Joins and drops the connections whose threads have ended. Caller holds connectionsMutex_.
  void ReapFinished();

  const std::uint16_t port_;
  const THttpServerLimits limits_;
  TRestSessionTable sessions_;
  TRestDispatcher rest_;
  TWebModule module_;

  mutable std::mutex lifecycleMutex_;
  std::unique_ptr<TListener> listener_;  // present while active
  std::uint16_t boundPort_ = 0;

  std::mutex connectionsMutex_;
  std::list<std::unique_ptr<TConnection>> connections_;

  std::atomic<bool> stopping_{false};  // set by Deactivate; connection threads stop after their current request
  std::atomic<std::size_t> dispatching_{0};  // requests in the web module now
};

}  // namespace hvd
