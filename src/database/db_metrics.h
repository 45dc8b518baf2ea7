// What database access counts for the operators' metrics page: operations
// and failures by step (connect: a login; query: running a query up to its
// first row; fetch: each further row), the time of the query step, and the
// pool's connections in use and dropped after a failure.
//
// Threads: any thread counts and reads. No lock: atomics.
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <string_view>

#include "support/metric_types.h"

namespace hvd {

class TDBMetrics {
 public:
  enum class TStep { Connect, Query, Fetch };
  static constexpr std::array<std::string_view, 3> kStepLabels = {"connect", "query", "fetch"};

  void Done(TStep step, bool failed) noexcept {
    const auto i = static_cast<std::size_t>(step);
    operations_[i].Add();
    if (failed) failures_[i].Add();
  }
  void QueryTook(std::chrono::nanoseconds took) noexcept { queryTime_.Observe(took); }
  void Leased(std::int64_t n) noexcept { inUse_.Add(n); }
  void Dropped() noexcept { dropped_.Add(); }

  std::uint64_t Operations(TStep step) const noexcept {
    return operations_[static_cast<std::size_t>(step)].Value();
  }
  std::uint64_t Failures(TStep step) const noexcept {
    return failures_[static_cast<std::size_t>(step)].Value();
  }
  const TMetricHistogram& QueryTime() const noexcept { return queryTime_; }
  std::int64_t InUse() const noexcept { return inUse_.Value(); }
  std::uint64_t DroppedCount() const noexcept { return dropped_.Value(); }

 private:
  std::array<TMetricCounter, 3> operations_;
  std::array<TMetricCounter, 3> failures_;
  TMetricHistogram queryTime_;
  TMetricGauge inUse_;
  TMetricCounter dropped_;
};

}  // namespace hvd
