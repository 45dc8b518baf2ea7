// THttpServer: the HTTP listener. It accepts TCP connections on one port on
// every IPv4 and IPv6 address and serves them all asynchronously: an idle
// keep-alive connection costs a socket and a small buffer, not a thread. Each
// request goes to the web module's dispatch, at most `maxDispatching` at once.
//
// Threads, per activation:
//   - the owner (the application's thread) calls Activate, Deactivate, Active,
//     BoundPort and TerminateSessions;
//   - `ioThreads` I/O threads, each with its own context, run the acceptor
//     (the first one) and the connections (each connection on one of them),
//     and answer at once the requests that need no database;
//   - `maxDispatching` worker threads run the REST operations.
// Locks:
//   - lifecycleMutex_ serialises Activate, Close and Deactivate and guards
//     run_, closed_ and boundPort_;
//   - the connection table, the REST session table and the dispatch have
//     their own (see their headers).
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "http/answer_budget.h"
#include "http/connection_table.h"
#include "http/http_limits.h"
#include "http/http_metrics.h"
#include "http/ops_routes.h"
#include "http/rest_dispatcher.h"
#include "http/rest_sessions.h"
#include "http/web_file_dispatcher.h"
#include "http/web_module.h"
#include "services/service_host.h"
#include "support/thread_safety.h"

namespace hvd {

class THttpServer {
 public:
  // An inactive server for `port` (0 lets the system choose, see BoundPort). `host` must outlive
  // the server. Static files come from `files` (none when its root is empty). The live LC status is
  // served from `lcStatus` when given (it must outlive the server). /health, /ready and /metrics as
  // `ops` says.
  THttpServer(TServiceHost& host, std::uint16_t port, THttpServerLimits limits = {},
              TRestSessionLimits sessionLimits = {}, const TWebFileRoot& files = {},
              TLCStatusBoard* lcStatus = nullptr, TOpsOptions ops = {});
  // Deactivates first.
  ~THttpServer();
  THttpServer(const THttpServer&) = delete;
  THttpServer& operator=(const THttpServer&) = delete;

  // Starts listening on the port, on every IPv4 and (where the system has it)
  // IPv6 address. Throws std::runtime_error "Could not bind socket. Address
  // and port are already in use." when it cannot listen, and stays inactive.
  // Does nothing when active already.
  void Activate() EXCLUDES(lifecycleMutex_);

  // Stops accepting, closes every open connection and returns when every
  // thread the server started has ended. A request in dispatch finishes
  // first (its answer may not reach the client). Activate may follow again.
  void Deactivate() EXCLUDES(lifecycleMutex_);

  // Stops accepting and closes every open connection, and returns at once:
  // REST calls in dispatch (waiting on the database, say) are abandoned, and
  // their answers find their sockets closed. Their threads end as the calls
  // return; Deactivate (or the destructor) waits for them. Activate may follow
  // at once.
  void Close() EXCLUDES(lifecycleMutex_);

  // REST calls still running, in the active run and in closed ones.
  std::size_t CallsInDispatch() const EXCLUDES(lifecycleMutex_);

  bool Active() const EXCLUDES(lifecycleMutex_);

  // The port listened on while active (the system's choice for port 0).
  std::uint16_t BoundPort() const EXCLUDES(lifecycleMutex_);

  // Ends every open REST session.
  void TerminateSessions();

  // True when every I/O thread has run a handler within `within`: a thread
  // stuck in a handler (or a context that stopped) makes it false. Posts a
  // beat to each thread for the next call; never waits. False while inactive.
  bool IoThreadsResponsive(std::chrono::steady_clock::duration within) EXCLUDES(lifecycleMutex_);

  // Testing only.
  // Runs `work` on the first I/O thread (one that blocks there stands for a
  // stuck handler).
  void TEST_RunOnIoThread(std::function<void()> work) EXCLUDES(lifecycleMutex_);
  // Open connections now.
  std::size_t TEST_ConnectionCount() const { return connections_.Size(); }
  // Connections waiting for a request now.
  std::size_t TEST_IdleCount() const { return connections_.TEST_IdleCount(); }
  // Open LC event streams now.
  std::size_t TEST_EventStreamCount() const {
    return lcStatus_ ? lcStatus_->TEST_StreamCount() : 0;
  }

 private:
  struct TRun;

  void Accept(TRun& run);  // the acceptor's I/O thread
  // Every few seconds, on the acceptor's thread: once the answers of a burst
  // are gone, gives the memory they took back to the system.
  void CheckMemory(TRun& run);
  // Counts and logs a newcomer of `client` that got no ordinary place.
  void ReportRefusal(const TConnectionTable::TAdmission& admission,
                     const std::optional<std::string>& client);
  // Starts one thread per I/O context; when one cannot start, ends those that
  // did and throws std::runtime_error saying so.
  static void StartIoThreads(TRun& run);

  const std::uint16_t port_;
  const THttpServerLimits limits_;
  TRestSessionTable sessions_;
  TRestDispatcher rest_;
  std::unique_ptr<TLCStatusRoutes> lcStatus_;  // none without a board
  std::unique_ptr<THttpMetrics> metrics_;      // none while metrics are off
  TOpsRoutes ops_;
  TLinkSaturationRoute linkSaturation_;
  TWebModule module_;
  TConnectionTable connections_;
  TAnswerBudget answerBudget_;

  void CloseRun() REQUIRES(lifecycleMutex_);

  mutable Mutex lifecycleMutex_;
  std::unique_ptr<TRun> run_ GUARDED_BY(lifecycleMutex_);  // present while active
  // Closed runs whose calls may still run.
  std::vector<std::unique_ptr<TRun>> closed_ GUARDED_BY(lifecycleMutex_);
  std::uint16_t boundPort_ GUARDED_BY(lifecycleMutex_) = 0;
  std::atomic<bool> stopping_{false};  // set by Deactivate before it closes anything
};

}  // namespace hvd
