// TRequestDispatch: the web module pool. A REST call that waits on the
// database or the RC runs on a worker thread of its own, at most
// `maxDispatching` at once; one more is answered 500 at once. The rest (the
// default page, static files, the quick operations, refusals) answer at once
// on the I/O thread that read the request and take no slot. One instance per
// activation of the listener.
//
// Threads: I/O threads call Start; `workers_` (maxDispatching threads) run the
// REST calls; the owner calls Stop. slots_ counts calls on the workers;
// stopMutex_ orders handing work to the workers before their end.
#pragma once

#include <atomic>
#include <cstddef>
#include <functional>
#include <mutex>

#include "http/answer_compression.h"
#include "http/http_date.h"
#include "http/http_message.h"
#include "http/web_module.h"
#include "http/worker_pool.h"

namespace hvd {

class TRequestDispatch {
 public:
  using TDone = std::function<void(THttpAnswer)>;

  // Starts the workers; throws (std::runtime_error) when they cannot all start.
  TRequestDispatch(TWebModule& module, std::size_t maxDispatching);
  // Stops first.
  ~TRequestDispatch();
  TRequestDispatch(const TRequestDispatch&) = delete;
  TRequestDispatch& operator=(const TRequestDispatch&) = delete;

  // Answers `req`, which came from `peer`, through `done`, at once or later
  // from a worker thread. The answer is finished: content type, date, length and
  // keep-alive are settled. `req` must stay alive until `done` has been called.
  void Start(const THttpRequest& req, const TPeerAddress& peer, TDone done);

  // Waits until every request in dispatch has been answered, then ends the
  // worker threads. A request that reaches Start afterwards, as the listener
  // closes, is answered 503 at once.
  void Stop();

  // The listener's own answer to a request it refused (unreadable, too large,
  // too slow): the standard error page, after which the connection closes.
  THttpResponse Refusal(THttpStatus status);

 private:
  THttpAnswer Run(const THttpRequest& req, const TPeerAddress& peer);

  TWebModule& module_;
  THttpDateCache dates_;
  TCompressedFiles compressedFiles_;
  const std::size_t maxDispatching_;
  std::atomic<std::size_t> slots_{0};
  std::mutex stopMutex_;
  bool stopped_ = false;  // guarded by stopMutex_: work handed over later would never run
  TWorkerPool workers_;
};

}  // namespace hvd
