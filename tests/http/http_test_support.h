// What the HTTP tests share: a service host whose ReloadLCInfo can be held
// (to keep requests in dispatch), and a small blocking client on 127.0.0.1.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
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

#include "http/http_message.h"
#include "services/service_host.h"

namespace hvd::test {

class TFakeServiceHost : public TServiceHost {
 public:
  static constexpr int kLCTotal = 7;

  const TDBInfo& DB() const override { return db_; }
  TDBPool& DBPool() override { return pool_; }
  std::optional<int> LCPlanInfo(int) override { return std::nullopt; }
  void Reconnect() override {}

  // Answers kLCTotal; while held, waits until Release.
  int ReloadLCInfo() override {
    std::unique_lock lock(mutex_);
    ++inReload_;
    changed_.notify_all();
    changed_.wait(lock, [&] { return !held_; });
    --inReload_;
    return kLCTotal;
  }

  void Hold() {
    std::lock_guard lock(mutex_);
    held_ = true;
  }
  void Release() {
    std::lock_guard lock(mutex_);
    held_ = false;
    changed_.notify_all();
  }
  // Waits until `count` calls are inside ReloadLCInfo.
  void WaitForReloads(int count) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return inReload_ >= count; });
  }

 private:
  TDBInfo db_;
  TDBPool pool_;
  std::mutex mutex_;
  std::condition_variable changed_;
  bool held_ = false;
  int inReload_ = 0;
};

using THeaders = std::vector<std::pair<std::string, std::string>>;

// One client connection to 127.0.0.1:`port`; failures throw.
class TTestClient {
 public:
  explicit TTestClient(std::uint16_t port) : socket_(io_) {
    socket_.connect({boost::asio::ip::make_address("127.0.0.1"), port});
  }

  THttpResponse Request(std::string_view method, std::string_view target, const THeaders& headers = {},
                        std::string body = {}) {
    THttpRequest req;
    req.method_string(ToBeast(method));
    req.target(ToBeast(target));
    req.version(11);
    req.set(boost::beast::http::field::host, "127.0.0.1");
    for (const auto& [name, value] : headers) req.set(ToBeast(name), value);
    req.body() = std::move(body);
    req.prepare_payload();
    boost::beast::http::write(socket_, req);
    return Read(method == "HEAD");
  }

  void SendRaw(std::string_view bytes) { boost::asio::write(socket_, boost::asio::buffer(bytes.data(), bytes.size())); }

  THttpResponse Read(bool head = false) {
    boost::beast::http::response_parser<boost::beast::http::string_body> parser;
    parser.skip(head);
    parser.body_limit(1 << 20);
    boost::beast::http::read(socket_, buffer_, parser);
    return parser.release();
  }

  // True when the server has closed the connection (reading gives end of stream).
  bool ClosedByServer() {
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
inline THttpResponse Fetch(std::uint16_t port, std::string_view method, std::string_view target,
                           const THeaders& headers = {}, std::string body = {}) {
  return TTestClient(port).Request(method, target, headers, std::move(body));
}

}  // namespace hvd::test
