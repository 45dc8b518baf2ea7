// The local control channel: a Unix domain stream socket
// <RuntimeDir()>/<server name>.sock, owner-only (0600 in a 0700 folder), so
// only the service's own user and root can command the server. Requests and
// replies are one JSON object per line (UTF-8); a connection may send several
// requests and gets the replies in the same order. A client that has not sent
// a whole request within the idle time-out of connecting or of its last reply
// is dropped, so that silent clients cannot hold every place.
#pragma once

#include <poll.h>

#include <chrono>
#include <cstddef>
#include <deque>
#include <filesystem>
#include <functional>
#include <list>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "app/control_socket_path.h"
#include "support/thread_safety.h"

namespace hvd {

class TControlChannel {
 public:
  // Called once per request on a worker thread, possibly several at a time.
  // `request` is the parsed line, a discarded value when the line is not
  // JSON. Returns the reply line without its line end.
  using TRequestHandler = std::function<std::string(const nlohmann::json& request)>;

  static constexpr std::size_t kMaxLineBytes = 64 * 1024;  // a longer line drops its client
  static constexpr std::size_t kMaxClients = 64;           // further connections are closed at once
  static constexpr int kWorkerCount = 5;
  static constexpr std::chrono::milliseconds kIdleTimeout{30'000};

  // `idleTimeout`: how long a client may take to send a whole request.
  explicit TControlChannel(std::chrono::milliseconds idleTimeout = kIdleTimeout);
  // Stops the channel first (Stop).
  ~TControlChannel();
  TControlChannel(const TControlChannel&) = delete;
  TControlChannel& operator=(const TControlChannel&) = delete;

  // Both must be set before Start.
  void SetRequestHandler(TRequestHandler handler);
  void SetServerName(std::string serverName);

  // Creates the socket and starts the listener and the workers; clients may
  // connect once it returns (their requests wait in the socket's backlog
  // until the listener thread runs). A socket file left by a crashed run
  // is replaced; one on which a live server answers is not. Throws
  // std::runtime_error with the reason when there is no handler or name, the
  // socket is in use, or it cannot be created.
  void Start();

  // Stops listening, drops the connected clients (a request being handled
  // finishes first), joins every thread and removes the socket file. Safe to
  // call more than once, and without Start.
  void Stop();

 private:
  struct TClient;
  struct TJob {
    std::shared_ptr<TClient> client;
    std::string line;
  };

  // Thread bodies: an unforeseen failure is logged; the listener goes on with
  // its next round, a failed request drops its client.
  void ListenerLoop();
  void WorkerLoop();
  // One round of the listener: false once the channel stops.
  bool ListenOnce(std::vector<pollfd>& fds, std::vector<std::shared_ptr<TClient>>& polled);
  // Runs the handler for `job` and sends its reply; false when the client got none.
  bool Answer(const TJob& job) noexcept;
  void AcceptClient();
  // Drops the clients whose idle time-out has passed; returns how long poll
  // may wait for the next one to pass (-1: no client is waited for).
  int DropIdleClients() REQUIRES(mutex_);
  // Takes the next complete line of `client` into the job queue, if it has one
  // and no request of it is being handled.
  void DispatchLine(const std::shared_ptr<TClient>& client) REQUIRES(mutex_);
  void WakeListener();

  const std::chrono::milliseconds idleTimeout_;
  TRequestHandler handler_;
  std::string serverName_;
  std::filesystem::path socketPath_;
  int listenFd_ = -1;
  int wakeFd_ = -1;  // eventfd: tells the listener to stop or to look at its clients again

  // Listener thread: accepts clients, reads their bytes, cuts lines and queues
  // one request per client at a time; the only thread that closes client sockets.
  std::thread listener_;
  // Worker threads: run the handler for a queued request and write its reply.
  std::vector<std::thread> workers_;

  // Also guards every client's busy, drop, deadline and buffer, which the
  // analysis cannot name.
  Mutex mutex_;
  CondVar jobsChanged_;      // workers wait here for jobs_ or stopping_
  CondVar listenerStarted_;  // Start waits here for listenerReady_
  std::deque<TJob> jobs_ GUARDED_BY(mutex_);
  bool stopping_ GUARDED_BY(mutex_) = false;
  bool listenerReady_ GUARDED_BY(mutex_) = false;
  std::list<std::shared_ptr<TClient>> clients_;  // listener thread; Stop once the listener is joined
};

}  // namespace hvd
