// The local control channel: a Unix domain stream socket
// <runtime folder>/<server name>.sock, owner-only (0600 in a 0700 folder), so
// only the service's own user and root can command the server. Requests and
// replies are one JSON object per line (UTF-8); a connection may send several
// requests and gets the replies in the same order. A client that has not sent
// a whole request within the idle time-out of connecting or of its last reply
// is dropped, so that silent clients cannot hold every place; when every place
// is taken, a new client takes the place of the one connected longest.
//
// One thread of its own serves every client asynchronously (its own
// io_context): the handler is quick and never waits, so a pool would only add
// locks. The client table and every client are the channel thread's alone;
// Start and Stop, on the owner's thread, touch them only while that thread is
// not running (Stop hands the closing to it and joins it). Hence no lock.
#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <unordered_set>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/local/stream_protocol.hpp>
#include <boost/asio/steady_timer.hpp>
#include <nlohmann/json_fwd.hpp>

#include "app/control_socket_path.h"

namespace hvd {

class TControlChannel {
 public:
  // Called once per request on the channel's thread, one at a time, so it
  // must not wait long: every client waits meanwhile. `request` is the parsed
  // line, a discarded value when the line is not JSON. Returns the reply line
  // without its line end.
  using TRequestHandler = std::function<std::string(const nlohmann::json& request)>;

  static constexpr std::size_t kMaxLineBytes = 64 * 1024;  // a longer line drops its client
  static constexpr std::size_t kMaxClients = 64;  // a further one drops the longest connected
  static constexpr std::chrono::milliseconds kIdleTimeout{30'000};
  // A client that does not read its replies must not hold its place (or Stop) for long.
  static constexpr std::chrono::milliseconds kSendTimeout{3'000};

  // `idleTimeout`: how long a client may take to send a whole request;
  // `sendTimeout`: how long a reply may wait for its client to read it.
  explicit TControlChannel(std::chrono::milliseconds idleTimeout = kIdleTimeout,
                           std::chrono::milliseconds sendTimeout = kSendTimeout);
  // Stops the channel first (Stop).
  ~TControlChannel();
  TControlChannel(const TControlChannel&) = delete;
  TControlChannel& operator=(const TControlChannel&) = delete;

  // Both must be set before Start.
  void SetRequestHandler(TRequestHandler handler);
  // The socket's path (ControlSocketPath); its folder is checked at Start (CheckRuntimeDir).
  void SetSocketPath(std::filesystem::path path);

  // Creates the socket and starts the channel's thread; clients may connect
  // once it returns. A socket file left by a crashed run is replaced; one on
  // which a live server answers is not. Throws std::runtime_error with the
  // reason when there is no handler or path, the runtime folder is refused, the socket is in use,
  // or it cannot be created.
  void Start();

  // Stops listening, drops the connected clients (a request being handled
  // finishes first), joins the thread and removes the socket file. Safe to
  // call more than once, and without Start.
  void Stop();

 private:
  class TSession;  // one connected client

  void Run() noexcept;  // the channel's thread
  void Accept();        // arms the wait for the next client
  void Admit(boost::asio::local::stream_protocol::socket socket);
  void CloseAll();

  const std::chrono::milliseconds idleTimeout_;
  const std::chrono::milliseconds sendTimeout_;
  TRequestHandler handler_;
  std::filesystem::path listenPath_;  // where the socket is made
  std::filesystem::path socketPath_;  // set while this channel's socket file exists

  boost::asio::io_context io_{1};
  // Keeps the thread running while it waits; dropped when the channel stops.
  std::optional<boost::asio::executor_work_guard<boost::asio::io_context::executor_type>> work_;
  boost::asio::local::stream_protocol::acceptor acceptor_{io_};
  boost::asio::steady_timer acceptPause_{
      io_};  // after a failed accept, so that a lasting failure cannot spin
  std::unordered_set<TSession*>
      sessions_;  // the connected clients; each session enters and leaves itself
  std::thread thread_;
};

}  // namespace hvd
