// A blocking Server-Sent Events client on 127.0.0.1 for tests: opens
// GET /api/lc/events (chunked or not, as the server answers) and reads one
// event at a time. Failures throw.
#pragma once

#include <poll.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/write.hpp>

namespace hvd::test {

struct TSseEvent {
  std::string id, type, data;
};

class TEventStreamClient {
 public:
  // Sends the request; `lastEventId` empty: none named. Read() reads the answer's header.
  // Connects from `from` (a loopback address such as 127.0.0.2) when given.
  explicit TEventStreamClient(std::uint16_t port, const std::string& lastEventId = {},
                              int version = 11, std::string_view from = {})
      : socket_(io_) {
    if (!from.empty()) {
      socket_.open(boost::asio::ip::tcp::v4());
      socket_.bind({boost::asio::ip::make_address(std::string(from)), 0});
    }
    socket_.connect({boost::asio::ip::make_address("127.0.0.1"), port});
    std::string request = "GET /api/lc/events HTTP/1." + std::to_string(version % 10) +
                          "\r\nHost: 127.0.0.1\r\nAccept: text/event-stream\r\n";
    if (!lastEventId.empty()) request += "Last-Event-ID: " + lastEventId + "\r\n";
    boost::asio::write(socket_, boost::asio::buffer(request + "\r\n"));
  }

  // The answer's header (status line and fields), read once.
  const std::string& Header(std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    if (header_.empty()) {
      while (raw_.find("\r\n\r\n") == std::string::npos) Fill(limit);
      const std::size_t end = raw_.find("\r\n\r\n") + 4;
      header_ = raw_.substr(0, end);
      raw_.erase(0, end);
      chunked_ = header_.find("Transfer-Encoding: chunked") != std::string::npos;
    }
    return header_;
  }

  // The next event (comment lines skipped); nothing when none comes within
  // `limit`. Throws when the server closes the stream.
  std::optional<TSseEvent> Next(std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    Header(limit);
    const auto end = std::chrono::steady_clock::now() + limit;
    for (;;) {
      while (content_.find("\n\n") == std::string::npos) {
        Decode();
        if (content_.find("\n\n") != std::string::npos) break;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            end - std::chrono::steady_clock::now());
        if (left.count() <= 0 || !Fill(left, false)) return std::nullopt;
      }
      const std::size_t stop = content_.find("\n\n");
      const std::string block = content_.substr(0, stop);
      content_.erase(0, stop + 2);
      TSseEvent event;
      bool any = false;
      for (std::size_t at = 0; at <= block.size();) {
        std::size_t eol = block.find('\n', at);
        if (eol == std::string::npos) eol = block.size();
        const std::string line = block.substr(at, eol - at);
        at = eol + 1;
        const std::size_t colon = line.find(": ");
        if (line.empty() || line[0] == ':' || colon == std::string::npos) continue;
        const std::string field = line.substr(0, colon), value = line.substr(colon + 2);
        any = true;
        if (field == "id") event.id = value;
        if (field == "event") event.type = value;
        if (field == "data") event.data = value;
      }
      if (any) return event;
    }
  }

  // Comment lines seen so far (the heartbeat).
  int Comments() const { return comments_; }

  // True when the server has closed the connection within `limit`.
  bool ClosedByServer(std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    try {
      for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            end - std::chrono::steady_clock::now());
        if (left.count() <= 0) return false;
        Fill(left, false);
        raw_.clear();
      }
    } catch (const std::runtime_error&) {
      return true;
    }
  }

  boost::asio::ip::tcp::socket& Socket() { return socket_; }

 private:
  // Reads what is there into raw_: false when nothing came within `limit`
  // (throws then if `must`); throws when the server closed the connection.
  bool Fill(std::chrono::milliseconds limit, bool must = true) {
    pollfd readable{socket_.native_handle(), POLLIN, 0};
    if (::poll(&readable, 1, static_cast<int>(limit.count())) != 1) {
      if (must) throw std::runtime_error("no answer in time");
      return false;
    }
    char bytes[16384];
    boost::system::error_code ec;
    const std::size_t n = socket_.read_some(boost::asio::buffer(bytes), ec);
    if (ec) throw std::runtime_error("the stream was closed: " + ec.message());
    raw_.append(bytes, n);
    return true;
  }

  // Moves whole chunks (or, unchunked, everything) from raw_ to content_.
  void Decode() {
    if (!chunked_) {
      content_ += raw_;
      raw_.clear();
    }
    while (chunked_) {
      const std::size_t eol = raw_.find("\r\n");
      if (eol == std::string::npos) return;
      const std::size_t size = std::stoul(raw_.substr(0, eol), nullptr, 16);
      if (raw_.size() < eol + 2 + size + 2) return;
      content_.append(raw_, eol + 2, size);
      raw_.erase(0, eol + 2 + size + 2);
    }
    for (std::size_t at = 0; (at = content_.find(":\n\n", at)) != std::string::npos;) {
      if (at == 0 || content_[at - 1] == '\n') {
        content_.erase(at, 3);
        ++comments_;
      } else {
        at += 3;
      }
    }
  }

  boost::asio::io_context io_;
  boost::asio::ip::tcp::socket socket_;
  std::string raw_, header_, content_;
  bool chunked_ = false;
  int comments_ = 0;
};

}  // namespace hvd::test
