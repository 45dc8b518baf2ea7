#include "http/request_dispatch.h"

#include <exception>
#include <string>
#include <string_view>
#include <utility>

#include <boost/asio/post.hpp>
#include <boost/beast/http/field.hpp>

#include "http/answer_compression.h"

namespace hvd {

namespace {

namespace http = boost::beast::http;

constexpr std::string_view kPoolExhausted =
    "Maximum number of concurrent connections exceeded.  Please try again later";
constexpr std::string_view kUnknownFailure = "Unknown failure";

// Settles what every answer carries, whatever route made it.
THttpAnswer Finish(const THttpRequest& req, THttpAnswer answer) {
  answer = CompressForClient(req, std::move(answer));
  std::visit(
      [&](auto& res) {
        if (res.find(http::field::content_type) == res.end()) {
          res.set(http::field::content_type, ToBeast(kDefaultContentType));
        }
        MarkNoSniff(res);
        res.version(req.version());
        res.keep_alive(req.keep_alive());
        res.prepare_payload();
      },
      answer);
  return answer;
}

}  // namespace

TRequestDispatch::TRequestDispatch(TWebModule& module, std::size_t maxDispatching)
    : module_(module), maxDispatching_(maxDispatching), workers_(maxDispatching) {}

TRequestDispatch::~TRequestDispatch() { Stop(); }

void TRequestDispatch::Start(const THttpRequest& req, TDone done) {
  if (slots_.fetch_add(1) >= maxDispatching_) {
    slots_.fetch_sub(1);
    THttpResponse refused =
        MakeResponse(THttpStatus::internal_server_error, std::string(kPoolExhausted));
    done(Finish(req, std::move(refused)));
    return;
  }
  if (!module_.WaitsOnOthers(req)) {
    THttpAnswer answer = Run(req);
    slots_.fetch_sub(1);
    done(Finish(req, std::move(answer)));
    return;
  }
  {
    std::lock_guard lock(stopMutex_);
    if (!stopped_) {
      boost::asio::post(workers_, [this, &req, done] {
        THttpAnswer answer = Run(req);
        // Before the answer goes out, so that the client's next request finds the slot free.
        slots_.fetch_sub(1);
        done(Finish(req, std::move(answer)));
      });
      return;
    }
  }
  slots_.fetch_sub(1);
  done(Finish(req, StandardErrorPage(THttpStatus::service_unavailable)));
}

void TRequestDispatch::Stop() {
  {
    std::lock_guard lock(stopMutex_);
    stopped_ = true;
  }
  workers_.join();
}

THttpAnswer TRequestDispatch::Run(const THttpRequest& req) {
  try {
    return module_.Dispatch(req);
  } catch (const std::exception& e) {
    return MakeResponse(THttpStatus::internal_server_error, e.what());
  } catch (...) {
    return MakeResponse(THttpStatus::internal_server_error, std::string(kUnknownFailure));
  }
}

}  // namespace hvd
