// What database access counts for the operators' metrics page: steps and
// their failures by operation (the one a pooled connection was leased for)
// and step (connect: a login; query: running a query up to its first row;
// fetch: each further row), the time of the query step, and the pool's
// connections in use and dropped after a failure.
//
// Threads: any thread counts and reads. No lock: atomics.
#pragma once

#include <algorithm>
#include <array>
#include <chrono>
#include <cstddef>
#include <string_view>
#include <vector>

#include "support/metric_types.h"

namespace hvd {

class TDBMetrics {
 public:
  enum class TStep { Connect, Query, Fetch };
  static constexpr std::array<std::string_view, 3> kStepLabels = {"connect", "query", "fetch"};
  // The label of the steps of no named operation.
  static constexpr std::string_view kNoOperation = "none";

  // Counts by each of `operations` (names that outlive this) and by none.
  explicit TDBMetrics(std::vector<std::string_view> operations = {})
      : operations_(std::move(operations)), counts_(operations_.size() + 1) {}

  // Where the steps of `operation` count: an index below OperationCount().
  std::size_t OperationIndex(std::string_view operation) const noexcept {
    return static_cast<std::size_t>(std::find(operations_.begin(), operations_.end(), operation) -
                                    operations_.begin());
  }
  // The named operations and none.
  std::size_t OperationCount() const noexcept { return counts_.size(); }
  std::string_view OperationLabel(std::size_t operation) const noexcept {
    return operation < operations_.size() ? operations_[operation] : kNoOperation;
  }

  void Done(std::size_t operation, TStep step, bool failed) noexcept {
    TStepCounts& counts = counts_[operation];
    const auto i = static_cast<std::size_t>(step);
    counts.done[i].Add();
    if (failed) counts.failed[i].Add();
  }
  void QueryTook(std::chrono::nanoseconds took) noexcept { queryTime_.Observe(took); }
  void Leased(std::int64_t n) noexcept { inUse_.Add(n); }
  void Dropped() noexcept { dropped_.Add(); }

  std::uint64_t Operations(std::size_t operation, TStep step) const noexcept {
    return counts_[operation].done[static_cast<std::size_t>(step)].Value();
  }
  std::uint64_t Failures(std::size_t operation, TStep step) const noexcept {
    return counts_[operation].failed[static_cast<std::size_t>(step)].Value();
  }
  const TMetricHistogram& QueryTime() const noexcept { return queryTime_; }
  std::int64_t InUse() const noexcept { return inUse_.Value(); }
  std::uint64_t DroppedCount() const noexcept { return dropped_.Value(); }

 private:
  struct TStepCounts {
    std::array<TMetricCounter, 3> done;
    std::array<TMetricCounter, 3> failed;
  };
  const std::vector<std::string_view> operations_;
  std::vector<TStepCounts> counts_;  // by operation index; never resized
  TMetricHistogram queryTime_;
  TMetricGauge inUse_;
  TMetricCounter dropped_;
};

}  // namespace hvd
