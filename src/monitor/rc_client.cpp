/*
 * Turns each socket step into a blocking call with a time limit. Each step is started as an
 * asynchronous operation on the client's own io_context, and its handler records an error code and
 * sets a local done flag. RunFor then drives the context until that flag is set or the time-out
 * passes. Connect gives resolution and connect one shared deadline, while WriteAll and ReadExactly
 * each get the read time-out.
 */
#include "monitor/rc_client.h"

#include <algorithm>

#include <boost/asio/buffer.hpp>
#include <boost/asio/connect.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>

namespace hvd {

namespace asio = boost::asio;
using boost::system::error_code;
using tcp = asio::ip::tcp;

TRCClient::TRCClient(std::chrono::milliseconds readTimeout)
    : readTimeout_(readTimeout), socket_(io_) {}

bool TRCClient::RunFor(std::chrono::milliseconds timeout, const bool& done,
                       const std::function<void()>& cancel) {
  // Returns as soon as the handler has run and no work is left, or when the time is up.
  io_.run_for(timeout);
  // Read before cancelling, because the drained handler sets done too and would make a time-out
  // look like success.
  const bool inTime = done;
  if (!inTime) {
    // Time-out: cancel what is pending and let its handler run before returning,
    // so nothing refers to the caller's variables afterwards.
    cancel();
    io_.restart();
    io_.run();
  }
  // The context is stopped once it runs out of work; without restart the next run_for would return
  // at once.
  io_.restart();
  return inTime;
}

bool TRCClient::Connect(const std::string& host, std::uint16_t port,
                        std::chrono::milliseconds connectTimeout) {
  Close();
  // One deadline covers both phases: with 5000 ms and a resolution that takes 1200 ms, connect
  // gets about 3800 ms.
  const auto deadline = std::chrono::steady_clock::now() + connectTimeout;
  tcp::resolver resolver(io_);
  error_code result;
  bool done = false;
  tcp::resolver::results_type endpoints;
  resolver.async_resolve(host, std::to_string(port),
                         [&](const error_code& ec, tcp::resolver::results_type found) {
                           result = ec;
                           endpoints = std::move(found);
                           done = true;
                         });
  if (!RunFor(connectTimeout, done, [&] { resolver.cancel(); }) || result) return false;

  done = false;
  asio::async_connect(socket_, endpoints, [&](const error_code& ec, const tcp::endpoint&) {
    result = ec;
    done = true;
  });
  // Whatever time resolution left; it is zero or negative once resolution used it all.
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
      deadline - std::chrono::steady_clock::now());
  // At least 1 ms, so a late resolution still gets a brief try. On time-out, closing the socket
  // aborts the connect.
  if (!RunFor(std::max(left, std::chrono::milliseconds(1)), done, [this] { Close(); }) || result) {
    Close();
    return false;
  }
  // Turns off Nagle so a header-only request leaves at once.
  socket_.set_option(tcp::no_delay(true), result);
  return true;
}

void TRCClient::CancelPending() {
  error_code ignored;
  // Pending operations end with operation_aborted; the socket stays open.
  socket_.cancel(ignored);
}

bool TRCClient::Connected() const { return socket_.is_open(); }

void TRCClient::Close() {
  error_code ignored;
  // Errors are ignored, so Close can be called on a socket that is not connected, as Connect does
  // first.
  socket_.shutdown(tcp::socket::shutdown_both, ignored);
  socket_.close(ignored);
}

bool TRCClient::WriteAll(std::span<const std::uint8_t> bytes) {
  if (!Connected()) return false;
  error_code result;
  bool done = false;
  // Completes only once every byte is written or an error occurs.
  asio::async_write(socket_, asio::buffer(bytes.data(), bytes.size()),
                    [&](const error_code& ec, std::size_t) {
                      result = ec;
                      done = true;
                    });
  return RunFor(readTimeout_, done, [this] { CancelPending(); }) && !result;
}

bool TRCClient::ReadExactly(std::span<std::uint8_t> into) {
  if (!Connected()) return false;
  error_code result;
  bool done = false;
  // Completes only when the whole buffer is filled; an end of stream partway through counts as an
  // error.
  asio::async_read(socket_, asio::buffer(into.data(), into.size()),
                   [&](const error_code& ec, std::size_t) {
                     result = ec;
                     done = true;
                   });
  return RunFor(readTimeout_, done, [this] { CancelPending(); }) && !result;
}

}  // namespace hvd
