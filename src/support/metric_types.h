// Counters, gauges and latency histograms for the operators' metrics page.
// Counting takes no lock (relaxed atomics): any thread may count at any time;
// the page reads the values when it is written, each value whole, the set of
// them not as one instant.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace hvd {

class TMetricCounter {
 public:
  void Add(std::uint64_t n = 1) noexcept { value_.fetch_add(n, std::memory_order_relaxed); }
  std::uint64_t Value() const noexcept { return value_.load(std::memory_order_relaxed); }

 private:
  std::atomic<std::uint64_t> value_{0};
};

class TMetricGauge {
 public:
  void Set(std::int64_t value) noexcept { value_.store(value, std::memory_order_relaxed); }
  void Add(std::int64_t n) noexcept { value_.fetch_add(n, std::memory_order_relaxed); }
  std::int64_t Value() const noexcept { return value_.load(std::memory_order_relaxed); }

 private:
  std::atomic<std::int64_t> value_{0};
};

// Upper bounds, in seconds, of the latency buckets from 1 ms to 30 s.
inline constexpr double kLatencyBuckets[] = {0.001, 0.0025, 0.005, 0.01, 0.025, 0.05, 0.1,
                                             0.25,  0.5,    1,     2.5,  5,     10,   30};

class TMetricHistogram {
 public:
  // `bounds`: ascending upper bounds in seconds; one more bucket holds the rest.
  explicit TMetricHistogram(std::span<const double> bounds = kLatencyBuckets);
  TMetricHistogram(const TMetricHistogram&) = delete;
  TMetricHistogram& operator=(const TMetricHistogram&) = delete;

  void Observe(std::chrono::nanoseconds duration) noexcept;

  struct TSnapshot {
    std::vector<std::uint64_t> cumulative;  // per bound, then the total (+Inf)
    double sumSeconds = 0;
  };
  TSnapshot Read() const;
  std::span<const double> Bounds() const { return bounds_; }

 private:
  std::vector<double> bounds_;
  std::vector<std::int64_t> boundsNs_;
  std::unique_ptr<std::atomic<std::uint64_t>[]> counts_;  // per bucket, not cumulative
  std::atomic<std::uint64_t> sumNs_{0};
};

}  // namespace hvd
