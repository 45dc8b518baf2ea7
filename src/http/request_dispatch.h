// TRequestDispatch: hands each request to the web module and chooses its
// thread. A REST call that waits on the database or the RC, and any other
// answer that waits on the database, runs on a worker thread of its own, at
// most `maxDispatching` at once; one more is answered 500 at once. The rest
// (the default page, static files, the quick operations, refusals) answer at
// once on the I/O thread that read the request and take no slot. One
// instance per activation of the listener.
//
// Threads: I/O threads call Start; `workers_` (maxDispatching threads) run the
// REST calls; the owner calls Stop. slots_ counts calls on the workers;
// stopMutex_ orders handing work to the workers before their end.
#pragma once

#include <atomic>
#include <cstddef>
#include <functional>
#include <optional>

#include "http/answer_budget.h"
#include "http/answer_compression.h"
#include "http/http_date.h"
#include "http/http_message.h"
#include "http/http_metrics.h"
#include "http/web_module.h"
#include "http/worker_pool.h"
#include "support/thread_safety.h"

namespace hvd {

// What the connection that read a request lets the dispatch give it.
struct TRequestPlace {
  // The connection holds a reserved place (the table or its client's share
  // was full): only /health and /ready are answered, anything else 503.
  bool reserved = false;
  // Asked, within Start, before a GET is answered with an event stream:
  // false refuses the stream 503 (its client holds its share of them). None:
  // always.
  std::function<bool()> takeStream;
};

class TRequestDispatch {
 public:
  using TDone = std::function<void(THttpAnswer)>;

  // Starts the workers; throws (std::runtime_error) when they cannot all start.
  // Answers are counted in `metrics` when given, and the answers the workers
  // make in `budget` (a call it has no room for is refused 503); both must
  // outlive the dispatch.
  TRequestDispatch(TWebModule& module, std::size_t maxDispatching, THttpMetrics* metrics = nullptr,
                   TAnswerBudget* budget = nullptr);
  // Stops first.
  ~TRequestDispatch();
  TRequestDispatch(const TRequestDispatch&) = delete;
  TRequestDispatch& operator=(const TRequestDispatch&) = delete;

  // Answers `req`, which came from `peer` on a connection that lets it have
  // `place`, through `done`, at once or later from a worker thread. The
  // answer is finished: content type, date, length and keep-alive are
  // settled. `req` must stay alive until `done` has been called.
  void Start(const THttpRequest& req, const TPeerAddress& peer, TDone done,
             const TRequestPlace& place = {}) EXCLUDES(stopMutex_);

  // Waits until every request in dispatch has been answered, then ends the
  // worker threads. A request that reaches Start afterwards, as the listener
  // closes, is answered 503 at once.
  void Stop() EXCLUDES(stopMutex_);

  // From now on, answers as Stop does, but returns at once: the calls on the
  // workers run on, and their answers find their sockets closed.
  void Refuse() EXCLUDES(stopMutex_);

  // REST calls on the workers now.
  std::size_t Busy() const { return slots_.load(); }

  // The listener's own answer to a request it refused (unreadable, too large,
  // too slow): the standard error page, after which the connection closes.
  THttpResponse Refusal(THttpStatus status);
  // The refusal of a request that its client's share or a full table leaves
  // no room for: 503 with Retry-After.
  THttpResponse NoRoom();

  // Where answers are counted; null while metrics are off.
  THttpMetrics* Metrics() const { return metrics_; }

 private:
  // Makes an answer on a worker, when a slot is free: `call`'s when there is
  // one, else `make`'s; the answer, about `making` bytes, counts against the
  // budget while it is made.
  void RunOnWorker(const THttpRequest& req, std::function<THttpAnswer()> make,
                   std::optional<TRestCall> call, std::size_t making, TDone done,
                   THttpMetrics::TClock::time_point started) EXCLUDES(stopMutex_);
  // Counts a call that makes an answer of about `bytes` against the budget;
  // false (counted, logged) when there is no room for it.
  bool MakeRoom(std::size_t bytes);
  // Finish, then the metrics count the answer (dispatched at `started`; of
  // `call` when `req` was read into one), when on.
  THttpAnswer Settle(const THttpRequest& req, THttpAnswer answer,
                     THttpMetrics::TClock::time_point started, const TRestCall* call);

  TWebModule& module_;
  THttpDateCache dates_;
  TCompressedFiles compressedFiles_;
  TCompressedAnswers compressedAnswers_;
  const std::size_t maxDispatching_;
  THttpMetrics* const metrics_;  // null: metrics off
  TAnswerBudget* const budget_;  // null: none
  std::atomic<std::size_t> slots_{0};
  Mutex stopMutex_;
  bool stopped_ GUARDED_BY(stopMutex_) = false;  // work handed over later would never run
  TWorkerPool workers_;
};

}  // namespace hvd
