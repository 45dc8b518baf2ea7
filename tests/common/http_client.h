// A small blocking HTTP client on 127.0.0.1 for tests that talk to a running
// server: a connection to send requests (or raw bytes) on, and one request on
// a connection of its own. Failures throw.
#pragma once

#include <poll.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/string_body.hpp>
#include <boost/beast/http/write.hpp>

namespace hvd::test {

using TTestResponse = boost::beast::http::response<boost::beast::http::string_body>;
using THeaders = std::vector<std::pair<std::string, std::string>>;

class TTestClient {
 public:
  // Connects from `from` (a loopback address such as 127.0.0.2) when given,
  // so that the server sees another client.
  explicit TTestClient(std::uint16_t port, std::string_view from = {}) : socket_(io_) {
    if (!from.empty()) {
      socket_.open(boost::asio::ip::tcp::v4());
      socket_.bind({boost::asio::ip::make_address(std::string(from)), 0});
    }
    socket_.connect({boost::asio::ip::make_address("127.0.0.1"), port});
  }

  TTestResponse Request(std::string_view method, std::string_view target,
                        const THeaders& headers = {}, std::string body = {}) {
    boost::beast::http::request<boost::beast::http::string_body> req;
    req.method_string({method.data(), method.size()});
    req.target({target.data(), target.size()});
    req.version(11);
    req.set(boost::beast::http::field::host, "127.0.0.1");
    for (const auto& [name, value] : headers) req.set(name, value);
    req.body() = std::move(body);
    req.prepare_payload();
    boost::beast::http::write(socket_, req);
    return Read(method == "HEAD");
  }

  void SendRaw(std::string_view bytes) {
    boost::asio::write(socket_, boost::asio::buffer(bytes.data(), bytes.size()));
  }

  TTestResponse Read(bool head = false) {
    boost::beast::http::response_parser<boost::beast::http::string_body> parser;
    parser.skip(head);
    parser.body_limit(1 << 20);
    boost::beast::http::read(socket_, buffer_, parser);
    return parser.release();
  }

  // True when the server closes the connection within `limit` (reading gives
  // end of stream); false when it is still open then, or sends bytes instead.
  bool ClosedByServer(std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    pollfd readable{socket_.native_handle(), POLLIN, 0};
    if (::poll(&readable, 1, static_cast<int>(limit.count())) != 1) return false;
    char byte;
    boost::beast::error_code ec;
    socket_.read_some(boost::asio::buffer(&byte, 1), ec);
    return ec == boost::asio::error::eof || ec == boost::asio::error::connection_reset;
  }

 private:
  boost::asio::io_context io_;
  boost::asio::ip::tcp::socket socket_;
  boost::beast::flat_buffer buffer_;
};

// One request on a connection of its own.
inline TTestResponse Fetch(std::uint16_t port, std::string_view method, std::string_view target,
                           const THeaders& headers = {}, std::string body = {}) {
  return TTestClient(port).Request(method, target, headers, std::move(body));
}

}  // namespace hvd::test
