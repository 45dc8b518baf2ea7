// What the RC thread counts for the operators' metrics page and the
// readiness check: polls, failed polls, whether the last poll answered, when
// the last snapshot was applied and how long applying took. Outlives the RC
// threads that count into it (one after another: Reconnect and Restart
// replace the thread, the figures run on).
//
// Threads: the RC thread counts; any thread reads. No lock: atomics.
#pragma once

#include <atomic>
#include <chrono>
#include <optional>

#include "support/metric_types.h"

namespace hvd {

class TRCMetrics {
 public:
  using TClock = std::chrono::system_clock;

  // After each poll: `applied` when a snapshot was applied.
  void PollDone(bool applied) noexcept {
    polls_.Add();
    if (!applied) failedPolls_.Add();
    if (applied)
      lastApplied_.store(TClock::now().time_since_epoch().count(), std::memory_order_relaxed);
    reachable_.store(applied ? kYes : kNo, std::memory_order_relaxed);
  }
  void ApplyTook(std::chrono::nanoseconds took) noexcept { applyTime_.Observe(took); }
  // A new RC thread (or none) from now on: reachability is unknown again.
  void Restarted() noexcept { reachable_.store(kUnknown, std::memory_order_relaxed); }

  // Nothing until a poll has ended since the last restart.
  std::optional<bool> Reachable() const noexcept {
    const int state = reachable_.load(std::memory_order_relaxed);
    if (state == kUnknown) return std::nullopt;
    return state == kYes;
  }
  // Nothing before the first applied snapshot.
  std::optional<TClock::time_point> LastApplied() const noexcept {
    const TClock::rep at = lastApplied_.load(std::memory_order_relaxed);
    if (at == 0) return std::nullopt;
    return TClock::time_point{TClock::duration{at}};
  }
  std::uint64_t Polls() const noexcept { return polls_.Value(); }
  std::uint64_t FailedPolls() const noexcept { return failedPolls_.Value(); }
  const TMetricHistogram& ApplyTime() const noexcept { return applyTime_; }

 private:
  static constexpr int kUnknown = -1, kNo = 0, kYes = 1;
  TMetricCounter polls_;
  TMetricCounter failedPolls_;
  TMetricHistogram applyTime_;
  std::atomic<TClock::rep> lastApplied_{0};
  std::atomic<int> reachable_{kUnknown};
};

}  // namespace hvd
