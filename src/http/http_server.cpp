#include "http/http_server.h"

#include <optional>
#include <stdexcept>
#include <thread>
#include <type_traits>
#include <variant>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ip/v6_only.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/serializer.hpp>
#include <boost/beast/http/write.hpp>

#include "http/thread_io.h"

namespace hvd {

namespace {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = boost::beast::http;
using tcp = net::ip::tcp;

constexpr const char* kBindFailed = "Could not bind socket. Address and port are already in use.";
constexpr std::string_view kPoolExhausted =
    "Maximum number of concurrent connections exceeded.  Please try again later";
constexpr std::string_view kUnknownFailure = "Unknown failure";

// Opens, binds and listens on `port` on every address: one dual-stack IPv6
// socket, or an IPv4 socket where the system has no IPv6.
void Listen(tcp::acceptor& acceptor, std::uint16_t port) {
  beast::error_code ec;
  tcp::endpoint endpoint{tcp::v6(), port};
  acceptor.open(tcp::v6(), ec);
  if (!ec) acceptor.set_option(net::ip::v6_only(false), ec);
  if (ec) {
    acceptor.close(ec);
    endpoint = tcp::endpoint{tcp::v4(), port};
    acceptor.open(tcp::v4(), ec);
  }
  // Lets a restart bind again while connections of the previous run linger in TIME_WAIT.
  if (!ec) acceptor.set_option(net::socket_base::reuse_address(true), ec);
  if (!ec) acceptor.bind(endpoint, ec);
  if (!ec) acceptor.listen(net::socket_base::max_listen_connections, ec);
  if (ec) throw std::runtime_error(kBindFailed);
}

// The answer to a request the parser refused, or nothing when the connection
// simply ended (closed, timed out, cut mid-request) and gets no answer.
std::optional<THttpStatus> Rejection(const beast::error_code& ec) {
  if (ec == http::error::header_limit) return THttpStatus::request_header_fields_too_large;
  if (ec == http::error::body_limit) return THttpStatus::payload_too_large;
  if (ec == http::error::end_of_stream || ec == http::error::partial_message) return std::nullopt;
  if (ec.category() == http::make_error_code(http::error::bad_target).category()) return THttpStatus::bad_request;
  return std::nullopt;
}

}  // namespace

// One activation: the listening socket and the acceptor thread.
struct THttpServer::TListener {
  TThreadIo io;  // driven by `thread`
  tcp::acceptor acceptor{io.Context()};
  std::thread thread;
};

// One open connection and the thread that serves it.
struct THttpServer::TConnection {
  TThreadIo io;  // driven by `thread`
  beast::tcp_stream stream{io.Context()};
  std::thread thread;
  std::atomic<bool> finished{false};  // `thread` has left Serve and may be joined at once
};

THttpServer::THttpServer(TServiceHost& host, std::uint16_t port, THttpServerLimits limits,
                         TRestSessionLimits sessionLimits, const TWebFileRoot& files)
    : port_(port), limits_(limits), sessions_(host, sessionLimits), rest_(sessions_), module_(rest_, files) {}

THttpServer::~THttpServer() { Deactivate(); }

void THttpServer::Activate() {
  std::lock_guard lifecycle(lifecycleMutex_);
  if (listener_) return;
  auto listener = std::make_unique<TListener>();
  Listen(listener->acceptor, port_);
  boundPort_ = listener->acceptor.local_endpoint().port();
  stopping_ = false;
  listener->thread = std::thread([this, l = listener.get()] { AcceptLoop(*l); });
  listener_ = std::move(listener);
}

void THttpServer::Deactivate() {
  std::lock_guard lifecycle(lifecycleMutex_);
  if (!listener_) return;
  stopping_ = true;
  TListener& listener = *listener_;
  listener.io.Post([&listener] {
    beast::error_code ignored;
    listener.acceptor.close(ignored);
  });
  listener.thread.join();
  listener_.reset();

  std::list<std::unique_ptr<TConnection>> connections;
  {
    std::lock_guard lock(connectionsMutex_);
    connections.swap(connections_);
  }
  for (auto& connection : connections) {
    connection->io.Post([c = connection.get()] {
      beast::error_code ignored;
      c->stream.socket().shutdown(tcp::socket::shutdown_both, ignored);
      c->stream.close();
    });
  }
  for (auto& connection : connections) connection->thread.join();
}

bool THttpServer::Active() const {
  std::lock_guard lifecycle(lifecycleMutex_);
  return listener_ != nullptr;
}

std::uint16_t THttpServer::BoundPort() const {
  std::lock_guard lifecycle(lifecycleMutex_);
  return boundPort_;
}

void THttpServer::TerminateSessions() { sessions_.TerminateAll(); }

void THttpServer::AcceptLoop(TListener& listener) {
  for (;;) {
    auto connection = std::make_unique<TConnection>();
    const beast::error_code ec = listener.io.Await(
        [&](auto handler) { listener.acceptor.async_accept(connection->stream.socket(), std::move(handler)); });
    if (stopping_ || ec == net::error::operation_aborted) return;
    if (ec) continue;

    std::lock_guard lock(connectionsMutex_);
    ReapFinished();
    if (connections_.size() >= limits_.maxConnections) continue;  // dropping it closes the socket
    TConnection& c = *connection;
    connections_.push_back(std::move(connection));
    c.thread = std::thread([this, &c] { Serve(c); });
  }
}

void THttpServer::ReapFinished() {
  for (auto it = connections_.begin(); it != connections_.end();) {
    if ((*it)->finished) {
      (*it)->thread.join();
      it = connections_.erase(it);
    } else {
      ++it;
    }
  }
}

void THttpServer::Serve(TConnection& c) {
  try {
    beast::flat_buffer buffer;
    bool keepAlive = true;
    while (keepAlive && !stopping_) {
      http::request_parser<http::string_body> parser;
      parser.header_limit(limits_.maxHeaderBytes);
      parser.body_limit(limits_.maxBodyBytes);
      c.stream.expires_after(limits_.idleTimeout);
      const beast::error_code ec =
          c.io.Await([&](auto handler) { http::async_read(c.stream, buffer, parser, std::move(handler)); });

      THttpAnswer answer;
      bool headOnly = false;
      if (!ec) {
        answer = Answer(parser.get());
        headOnly = parser.get().method() == http::verb::head;
      } else if (const auto status = Rejection(ec)) {
        // The rest of a refused request cannot be told from the next one: close after answering.
        THttpResponse res = StandardErrorPage(*status);
        res.set(http::field::content_type, ToBeast(kDefaultContentType));
        res.keep_alive(false);
        res.prepare_payload();
        answer = std::move(res);
      } else {
        break;
      }
      const beast::error_code written = std::visit(
          [&](auto& res) {
            keepAlive = res.keep_alive();
            c.stream.expires_after(limits_.idleTimeout);
            // A HEAD answer announces its content's length but carries no content.
            http::serializer<false, typename std::decay_t<decltype(res)>::body_type> serializer{res};
            return c.io.Await([&](auto handler) {
              if (headOnly) {
                http::async_write_header(c.stream, serializer, std::move(handler));
              } else {
                http::async_write(c.stream, serializer, std::move(handler));
              }
            });
          },
          answer);
      if (written) break;
    }
    beast::error_code ignored;
    c.stream.socket().shutdown(tcp::socket::shutdown_send, ignored);
  } catch (...) {
    // Only memory exhaustion gets here; the connection ends and the server goes on.
  }
  c.finished = true;
}

THttpAnswer THttpServer::Answer(const THttpRequest& req) {
  THttpAnswer answer;
  if (dispatching_.fetch_add(1) >= limits_.maxDispatching) {
    answer = MakeResponse(THttpStatus::internal_server_error, std::string(kPoolExhausted));
  } else {
    try {
      answer = module_.Dispatch(req);
    } catch (const std::exception& e) {
      answer = MakeResponse(THttpStatus::internal_server_error, e.what());
    } catch (...) {
      answer = MakeResponse(THttpStatus::internal_server_error, std::string(kUnknownFailure));
    }
  }
  dispatching_.fetch_sub(1);

  std::visit(
      [&](auto& res) {
        if (res.find(http::field::content_type) == res.end()) {
          res.set(http::field::content_type, ToBeast(kDefaultContentType));
        }
        res.version(req.version());
        res.keep_alive(req.keep_alive());
        res.prepare_payload();
      },
      answer);
  return answer;
}

}  // namespace hvd
