/*
 * Bucket counts are kept per bucket and taken without a lock; Read sums them into the cumulative
 * series the metrics page prints.
 */
#include "support/metric_types.h"

#include <algorithm>
#include <cmath>

namespace hvd {

TMetricHistogram::TMetricHistogram(std::span<const double> bounds)
    : bounds_(bounds.begin(), bounds.end()),
      counts_(std::make_unique<std::atomic<std::uint64_t>[]>(bounds.size() + 1)) {
  // Bounds become whole nanoseconds once, so Observe compares integers: 0.0025 gives 2500000.
  for (const double bound : bounds_) boundsNs_.push_back(std::llround(bound * 1e9));
  for (std::size_t i = 0; i <= bounds_.size(); ++i) counts_[i].store(0, std::memory_order_relaxed);
}

void TMetricHistogram::Observe(std::chrono::nanoseconds duration) noexcept {
  const std::int64_t ns = std::max<std::int64_t>(0, duration.count());
  // lower_bound takes the first bound not below the duration, so exactly 1 ms counts under 0.001;
  // beyond the last bound lands in the extra bucket.
  const auto bucket = std::lower_bound(boundsNs_.begin(), boundsNs_.end(), ns) - boundsNs_.begin();
  counts_[static_cast<std::size_t>(bucket)].fetch_add(1, std::memory_order_relaxed);
  sumNs_.fetch_add(static_cast<std::uint64_t>(ns), std::memory_order_relaxed);
}

TMetricHistogram::TSnapshot TMetricHistogram::Read() const {
  TSnapshot snapshot;
  std::uint64_t total = 0;
  for (std::size_t i = 0; i <= bounds_.size(); ++i) {
    total += counts_[i].load(std::memory_order_relaxed);
    // A running total, so the last entry counts every observation.
    snapshot.cumulative.push_back(total);
  }
  snapshot.sumSeconds = static_cast<double>(sumNs_.load(std::memory_order_relaxed)) / 1e9;
  return snapshot;
}

}  // namespace hvd
