// THttpMetrics: what the listener counts for the operators' metrics page:
// answers by route (each REST operation, static files, the default page, the
// listener's refusals, ...) and status code, their latency and bytes, the
// REST calls refused at the dispatch bound, and the connections accepted,
// evicted and timed out. One per listener, present only while metrics are on.
//
// Threads: the I/O and worker threads count (no lock: atomics); the page is
// written on any thread.
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <memory>
#include <string_view>
#include <vector>

#include "http/http_message.h"
#include "http/rest_call.h"
#include "support/metric_types.h"
#include "support/prometheus_text.h"

namespace hvd {

class THttpMetrics {
 public:
  using TClock = std::chrono::steady_clock;
  // Which route answered: an index into the route labels.
  using TRoute = std::size_t;
  enum class TTimeout { Request, Idle, Write };
  // Why a connection got no ordinary place, or an event stream none.
  enum class TPlaceRefusal { ClientShare, StreamShare, Full };
  // Why an answer was cut off while its client read it.
  enum class TCut { MinRate, Budget };

  THttpMetrics();
  THttpMetrics(const THttpMetrics&) = delete;
  THttpMetrics& operator=(const THttpMetrics&) = delete;

  // The route that gave `answer` (not yet finished) to `req`; `call` is the
  // REST call that `req` was read into, if any.
  static TRoute RouteOf(const THttpRequest& req, const THttpAnswer& answer, const TRestCall* call);

  // One finished answer of `route`, dispatched at `started`.
  void CountAnswer(TRoute route, const THttpAnswer& answer, TClock::time_point started) noexcept;
  // One of the listener's own refusals (unreadable, too large, too slow: 408 counts as a time-out
  // too).
  void CountRefusal(const THttpResponse& refusal) noexcept;
  void CountRefusedAtBound() noexcept { refusedAtBound_.Add(); }
  void CountCallRefusedAtBudget() noexcept { refusedAtBudget_.Add(); }
  void CountAccepted() noexcept { accepted_.Add(); }
  void CountTimeout(TTimeout kind) noexcept { timeouts_[static_cast<std::size_t>(kind)].Add(); }
  void CountPlaceRefused(TPlaceRefusal why) noexcept {
    placeRefusals_[static_cast<std::size_t>(why)].Add();
  }
  void CountCut(TCut why, std::uint64_t answers = 1) noexcept {
    cuts_[static_cast<std::size_t>(why)].Add(answers);
  }

  // What the listener's other parts count, read when the page is written.
  struct TListenerFigures {
    std::size_t openConnections = 0;
    std::uint64_t evictedAtBound = 0;  // connections
    std::size_t restSessions = 0;
    std::uint64_t restSessionsEvicted = 0;
    std::size_t answerBytesWaiting = 0;  // TAnswerBudget::Held
    std::size_t answerBudget = 0;
  };
  // The listener's families.
  void Write(TPrometheusText& page, const TListenerFigures& figures) const;

 private:
  static constexpr std::size_t kStatusCodes = 600;
  void Count(TRoute route, unsigned status, std::uint64_t bytes,
             std::chrono::nanoseconds took) noexcept;

  struct TRouteCounts {
    std::array<TMetricCounter, kStatusCodes> byStatus;
    TMetricHistogram latency;
  };
  std::vector<std::unique_ptr<TRouteCounts>> routes_;
  TMetricCounter bytes_;
  TMetricCounter refusedAtBound_;
  TMetricCounter refusedAtBudget_;
  TMetricCounter accepted_;
  std::array<TMetricCounter, 3> timeouts_;
  std::array<TMetricCounter, 3> placeRefusals_;
  std::array<TMetricCounter, 2> cuts_;
};

}  // namespace hvd
