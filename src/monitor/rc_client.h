// The RC client: a small blocking TCP client for the RC thread. Every call is bounded in time: each
// operation runs asynchronously on the client's private io_context for at most
// its time-out, and an operation still pending then is cancelled (the
// connection stays open). A time-out or a network error gives false, never an
// exception. Chosen over SO_RCVTIMEO because it also bounds name resolution and
// connect, and a read of many bytes as a whole rather than per system call.
//
// Not thread-safe: a client belongs to one thread.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

namespace hvd {

class TRCClient {
 public:
  explicit TRCClient(std::chrono::milliseconds readTimeout = std::chrono::milliseconds(5000));
  TRCClient(const TRCClient&) = delete;
  TRCClient& operator=(const TRCClient&) = delete;

  // Resolves and connects within `connectTimeout`. False when the host is not
  // found, the peer refuses, or the time-out passes; the client is then closed.
  bool Connect(const std::string& host, std::uint16_t port,
               std::chrono::milliseconds connectTimeout);
  // True from a successful Connect until Close (or a failed operation that closed it).
  bool Connected() const;
  void Close();

  // Writes every byte of `bytes`, within the read time-out. False on error or time-out.
  bool WriteAll(std::span<const std::uint8_t> bytes);
  // True when exactly `into.size()` bytes arrived within the read time-out,
  // straight into `into`. On false its contents are undefined (part may be new).
  bool ReadExactly(std::span<std::uint8_t> into);

 private:
  // Runs the started operation until `done` or `timeout` passes; on a time-out
  // calls `cancel` and waits for the cancelled handler. True when done in time.
  bool RunFor(std::chrono::milliseconds timeout, const bool& done,
              const std::function<void()>& cancel);
  // Cancels a pending read or write but keeps the connection open, so that a
  // caller can still send its close notice after a read time-out.
  void CancelPending();

  std::chrono::milliseconds readTimeout_;
  boost::asio::io_context io_;  // private: only this client's calls run it, on the caller's thread
  boost::asio::ip::tcp::socket socket_;
};

}  // namespace hvd
