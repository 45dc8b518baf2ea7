#include "http/request_dispatch.h"

#include <exception>
#include <string>
#include <string_view>
#include <utility>

#include <boost/beast/http/field.hpp>

#include "http/answer_compression.h"
#include "support/log.h"

namespace hvd {

namespace {

namespace http = boost::beast::http;

constexpr std::string_view kPoolExhausted =
    "Maximum number of concurrent connections exceeded.  Please try again later";
constexpr std::string_view kUnknownFailure = "Unknown failure";

// Settles what every answer carries, whatever route made it.
THttpAnswer Finish(const THttpRequest& req, THttpAnswer answer, THttpDateCache& dates,
                   TCompressedFiles& files) {
  answer = CompressForClient(req, std::move(answer), files);
  std::visit(
      [&](auto& res) {
        if (res.find(http::field::content_type) == res.end()) {
          res.set(http::field::content_type, ToBeast(kDefaultContentType));
        }
        res.set(http::field::date, dates.Now());
        MarkNoSniff(res);
        res.version(req.version());
        res.keep_alive(req.keep_alive());
        // A 304 may carry only the length of the answer it stands for: it carries none.
        if (res.result() != THttpStatus::not_modified) res.prepare_payload();
      },
      answer);
  return answer;
}

}  // namespace

TRequestDispatch::TRequestDispatch(TWebModule& module, std::size_t maxDispatching)
    : module_(module), maxDispatching_(maxDispatching), workers_(maxDispatching) {}

TRequestDispatch::~TRequestDispatch() { Stop(); }

void TRequestDispatch::Start(const THttpRequest& req, const TPeerAddress& peer, TDone done) {
  // An answer that waits on nothing takes no slot: the page and its scripts
  // must not be refused while slow calls hold every worker.
  if (!module_.WaitsOnOthers(req)) {
    done(Finish(req, Run(req, peer), dates_, compressedFiles_));
    return;
  }
  if (slots_.fetch_add(1) >= maxDispatching_) {
    slots_.fetch_sub(1);
    THttpResponse refused =
        MakeResponse(THttpStatus::internal_server_error, std::string(kPoolExhausted));
    done(Finish(req, std::move(refused), dates_, compressedFiles_));
    return;
  }
  {
    std::lock_guard lock(stopMutex_);
    if (!stopped_) {
      workers_.Post([this, &req, peer, done] {
        THttpAnswer answer = Run(req, peer);
        // Before the answer goes out, so that the client's next request finds the slot free.
        slots_.fetch_sub(1);
        // The top of a worker thread: a failure here ends the request's connection, not the thread.
        try {
          done(Finish(req, std::move(answer), dates_, compressedFiles_));
        } catch (const std::exception& e) {
          Log().Folded(TLogLevel::Error, "HTTP worker: a request ended by a failure: ", e.what());
        } catch (...) {
          Log().Folded(TLogLevel::Error, "HTTP worker: a request ended by a failure: ", kUnknownFailure);
        }
      });
      return;
    }
  }
  slots_.fetch_sub(1);
  done(Finish(req, StandardErrorPage(THttpStatus::service_unavailable), dates_, compressedFiles_));
}

void TRequestDispatch::Stop() {
  {
    std::lock_guard lock(stopMutex_);
    stopped_ = true;
  }
  workers_.Join();
}

THttpResponse TRequestDispatch::Refusal(THttpStatus status) {
  THttpResponse res = StandardErrorPage(status);
  res.set(http::field::content_type, ToBeast(kDefaultContentType));
  res.set(http::field::date, dates_.Now());
  MarkNoSniff(res);
  res.keep_alive(false);
  res.prepare_payload();
  return res;
}

THttpAnswer TRequestDispatch::Run(const THttpRequest& req, const TPeerAddress& peer) {
  try {
    return module_.Dispatch(req, peer);
  } catch (const std::exception& e) {
    return MakeResponse(THttpStatus::internal_server_error, e.what());
  } catch (...) {
    return MakeResponse(THttpStatus::internal_server_error, std::string(kUnknownFailure));
  }
}

}  // namespace hvd
