// TPrometheusText: writes the metrics page in Prometheus's text exposition
// format, version 0.0.4: per family a HELP and a TYPE line, then its samples,
// one per line ("name{label="value",...} value"). Label values and help texts
// are escaped as the format asks; names are the caller's constants.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>

#include "support/metric_types.h"

namespace hvd {

inline constexpr std::string_view kPrometheusContentType =
    "text/plain; version=0.0.4; charset=utf-8";

class TPrometheusText {
 public:
  using TLabels = std::initializer_list<std::pair<std::string_view, std::string_view>>;

  // Starts a family; `type` is "counter", "gauge", "histogram" or "untyped".
  void Family(std::string_view name, std::string_view type, std::string_view help);

  void Sample(std::string_view name, TLabels labels, double value);
  void Sample(std::string_view name, TLabels labels, std::uint64_t value);
  void Sample(std::string_view name, TLabels labels, std::int64_t value);

  // The _bucket, _sum and _count samples of `histogram` under `labels`.
  void Histogram(std::string_view name, TLabels labels, const TMetricHistogram& histogram);

  const std::string& Text() const { return text_; }
  std::string Take() { return std::move(text_); }

 private:
  // "name{labels" without the closing brace (none when there are no labels
  // and no `le` follows).
  void Start(std::string_view name, TLabels labels, bool more);
  void AppendValue(double value);

  std::string text_;
};

}  // namespace hvd
