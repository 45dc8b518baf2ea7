/*
 * Routes each request through the web module and chooses the thread that makes its answer; every
 * answer then goes through Settle and Finish. On a reserved place only RouteProbe is asked. Plain
 * answers are settled on the calling thread, and an event stream first asks takeStream. A call
 * that does not wait runs inline; a waiting call or TWaitingAnswer goes to RunOnWorker.
 * RunOnWorker claims a slot in slots_, then room in the budget, and posts to workers_ under
 * stopMutex_ unless stopped_ is set. Stop sets stopped_ before joining the workers.
 */
#include "http/request_dispatch.h"

#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include <boost/beast/http/field.hpp>

#include "http/answer_compression.h"
#include "support/log.h"

namespace hvd {

namespace {

namespace http = boost::beast::http;

// The 500 text sent when every slot is taken.
constexpr std::string_view kPoolExhausted =
    "Maximum number of concurrent connections exceeded.  Please try again later";
constexpr std::string_view kUnknownFailure = "Unknown failure";

// Settles what every answer carries, whatever route made it.
THttpAnswer Finish(const THttpRequest& req, THttpAnswer answer, THttpDateCache& dates,
                   TCompressedFiles& files, TCompressedAnswers& answers) {
  // Compressing first lets prepare_payload below set the length of the body actually sent.
  answer = CompressForClient(req, std::move(answer), files, answers);
  std::visit(
      [&](auto& res) {
        // A content type set by the route is kept; only an answer without one gets the default.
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

// True when `answer` to `req` would make its connection an event stream.
bool StartsStream(const THttpRequest& req, const THttpAnswer& answer) {
  // Only a 200 stream to a non-HEAD request counts, so an error or HEAD answer needs no stream
  // share.
  const auto* stream = std::get_if<TStreamResponse>(&answer);
  return stream && stream->result() == THttpStatus::ok && req.method() != http::verb::head;
}

// What `route` returns, or 500 with the failure's message when it throws.
template <class TRoute>
auto Guarded(TRoute route) -> decltype(route()) {
  // MakeResponse converts to the route's return type, so a throwing probe yields a 500 rather than
  // an empty optional and NoRoom.
  try {
    return route();
  } catch (const std::exception& e) {
    return MakeResponse(THttpStatus::internal_server_error, e.what());
  } catch (...) {
    return MakeResponse(THttpStatus::internal_server_error, std::string(kUnknownFailure));
  }
}

}  // namespace

TRequestDispatch::TRequestDispatch(TWebModule& module, std::size_t maxDispatching,
                                   THttpMetrics* metrics, TAnswerBudget* budget)
    : module_(module),
      maxDispatching_(maxDispatching),
      metrics_(metrics),
      budget_(budget),
      workers_(maxDispatching) {}

TRequestDispatch::~TRequestDispatch() { Stop(); }

void TRequestDispatch::Start(const THttpRequest& req, const TPeerAddress& peer, TDone done,
                             const TRequestPlace& place) {
  // The clock is read only when metrics are on.
  const auto started = metrics_ ? THttpMetrics::TClock::now() : THttpMetrics::TClock::time_point{};
  if (place.reserved) {
    std::optional<THttpAnswer> probe =
        Guarded([&]() -> std::optional<THttpAnswer> { return module_.RouteProbe(req); });
    // NoRoom is already finished and counted by Refusal, so it bypasses Settle.
    if (!probe) return done(NoRoom());
    done(Settle(req, std::move(*probe), started, nullptr));
    return;
  }
  TWebModule::TRouted routed =
      Guarded([&]() -> TWebModule::TRouted { return module_.Route(req, peer); });
  // What waits on nothing takes no slot: the page, its scripts and the quick
  // calls must not be refused while slow calls hold every worker.
  if (THttpAnswer* answer = std::get_if<THttpAnswer>(&routed)) {
    // Without takeStream the stream is allowed; when it returns false, BusyPage replaces the
    // answer.
    if (StartsStream(req, *answer) && place.takeStream && !place.takeStream()) *answer = BusyPage();
    done(Settle(req, std::move(*answer), started, nullptr));
    return;
  }
  if (TWaitingAnswer* waiting = std::get_if<TWaitingAnswer>(&routed)) {
    RunOnWorker(req, std::move(waiting->make), std::nullopt, 0, std::move(done), started);
    return;
  }
  // Route gives one of three alternatives; this is the last.
  TRestCall& call = std::get<TRestCall>(routed);
  if (!call.Waits()) {
    THttpAnswer answer = Guarded([&]() -> THttpAnswer { return module_.Run(call); });
    done(Settle(req, std::move(answer), started, &call));
    return;
  }
  // The answer it makes counts against the budget while it is made.
  const std::size_t making = budget_ ? module_.ExpectedAnswerBytes(call) : 0;
  RunOnWorker(req, nullptr, std::move(call), making, std::move(done), started);
}

void TRequestDispatch::RunOnWorker(const THttpRequest& req, std::function<THttpAnswer()> make,
                                   std::optional<TRestCall> call, std::size_t making, TDone done,
                                   THttpMetrics::TClock::time_point started) {
  // Used only on paths where call has not yet been moved into the worker's task.
  const TRestCall* counted = call ? &*call : nullptr;
  // The increment claims the slot before the comparison, so two threads cannot both take the last
  // one. With a maximum of 4 and three busy, fetch_add returns 3 and the slot is taken; the next
  // request sees 4, undoes its increment and gets 500.
  if (slots_.fetch_add(1) >= maxDispatching_) {
    slots_.fetch_sub(1);
    THttpResponse refused =
        MakeResponse(THttpStatus::internal_server_error, std::string(kPoolExhausted));
    if (metrics_) metrics_->CountRefusedAtBound();
    done(Settle(req, std::move(refused), started, counted));
    return;
  }
  // The budget is asked only after a slot is held; a refusal gives the slot back.
  if (making > 0 && !MakeRoom(making)) {
    slots_.fetch_sub(1);
    done(Settle(req, BusyPage(), started, counted));
    return;
  }
  {
    // Posting under stopMutex_ orders it with Refuse: once stopped_ is set nothing more reaches
    // workers_, so Join in Stop waits only for work already posted.
    MutexLock lock(stopMutex_);
    if (!stopped_) {
      // req is held by reference; Start's contract keeps it alive until done runs.
      workers_.Post([this, &req, make = std::move(make), call = std::move(call), done, started,
                     making] {
        THttpAnswer answer = Guarded([&]() -> THttpAnswer {
          if (call) return module_.Run(*call);
          return make();
        });
        // Budget room is returned once the answer exists, before it is sent.
        if (making > 0) budget_->Made(making);
        // Before the answer goes out, so that the client's next request finds the slot free.
        slots_.fetch_sub(1);
        // The top of a worker thread: a failure here ends the request's connection, not the thread.
        try {
          done(Settle(req, std::move(answer), started, call ? &*call : nullptr));
        } catch (const std::exception& e) {
          Log().Folded(TLogLevel::Error, "HTTP worker: a request ended by a failure: ", e.what());
        } catch (...) {
          Log().Folded(TLogLevel::Error,
                       "HTTP worker: a request ended by a failure: ", kUnknownFailure);
        }
      });
      return;
    }
  }
  // Stopped: the slot and budget room taken above are given back, and the request gets 503.
  slots_.fetch_sub(1);
  if (making > 0) budget_->Made(making);
  done(Settle(req, StandardErrorPage(THttpStatus::service_unavailable), started, counted));
}

bool TRequestDispatch::MakeRoom(std::size_t bytes) {
  std::size_t cut = 0;
  // A cut reported by Make is counted and logged whether or not room was granted.
  const bool room = budget_->Make(bytes, cut);
  if (cut > 0) {
    if (metrics_) metrics_->CountCut(THttpMetrics::TCut::Budget, cut);
    LogBudgetCuts(budget_->Max());
  }
  if (!room) {
    if (metrics_) metrics_->CountCallRefusedAtBudget();
    Log().Folded(TLogLevel::Warning, "HTTP: the answers being made fill the answer budget of ",
                 budget_->Max() / (1024 * 1024), " MB: a REST call refused (503)");
  }
  return room;
}

void TRequestDispatch::Stop() {
  // Setting stopped_ first keeps new work from being posted while Join waits.
  Refuse();
  workers_.Join();
}

void TRequestDispatch::Refuse() {
  MutexLock lock(stopMutex_);
  stopped_ = true;
}

// With no request to copy, this closes the connection and sets the fields Finish would set. It is
// counted with CountRefusal, not CountAnswer.
THttpResponse TRequestDispatch::Refusal(THttpStatus status) {
  THttpResponse res = StandardErrorPage(status);
  res.set(http::field::content_type, ToBeast(kDefaultContentType));
  res.set(http::field::date, dates_.Now());
  MarkNoSniff(res);
  res.keep_alive(false);
  res.prepare_payload();
  if (metrics_) metrics_->CountRefusal(res);
  return res;
}

THttpResponse TRequestDispatch::NoRoom() {
  // As Refusal, which counts it, with the wait.
  THttpResponse res = Refusal(THttpStatus::service_unavailable);
  res.set(http::field::retry_after, ToBeast(kBusyRetryAfter));
  return res;
}

THttpAnswer TRequestDispatch::Settle(const THttpRequest& req, THttpAnswer answer,
                                     THttpMetrics::TClock::time_point started,
                                     const TRestCall* call) {
  if (!metrics_)
    return Finish(req, std::move(answer), dates_, compressedFiles_, compressedAnswers_);
  // The route is taken before Finish, which moves and may compress the answer.
  const THttpMetrics::TRoute route = THttpMetrics::RouteOf(req, answer, call);
  answer = Finish(req, std::move(answer), dates_, compressedFiles_, compressedAnswers_);
  metrics_->CountAnswer(route, answer, started);
  return answer;
}

}  // namespace hvd
