/*
 * Builds a Prometheus text page in the single string `text_`. Family writes a family's HELP and
 * TYPE lines, and Sample or Histogram then add that family's sample lines. Every sample line
 * starts in Start, which writes the name and any open label list. Sample closes the brace only
 * when labels were given. Histogram always closes it, since it asks Start to leave room for its
 * `le` label. Text reads the page and Take moves it out.
 */
#include "support/prometheus_text.h"

#include <charconv>
#include <cmath>

namespace hvd {

namespace {

// Help texts escape the backslash and the line feed; label values the double quote too.
void AppendEscaped(std::string& out, std::string_view text, bool quote) {
  // Help texts pass quote=false, so a double quote in them is kept as it is; a label value `a"b`
  // becomes `a\"b`.
  for (const char c : text) {
    if (c == '\\') {
      out += "\\\\";
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '"' && quote) {
      out += "\\\"";
    } else {
      out += c;
    }
  }
}

template <class T>
void AppendNumber(std::string& out, T value) {
  // 32 bytes hold the shortest round-trip form of any double and any 64-bit integer, so to_chars
  // has room here and `ec` is not looked at.
  char digits[32];
  const auto [end, ec] = std::to_chars(digits, digits + sizeof digits, value);
  out.append(digits, end);
}

}  // namespace

void TPrometheusText::Family(std::string_view name, std::string_view type, std::string_view help) {
  text_ += "# HELP ";
  text_ += name;
  text_ += ' ';
  AppendEscaped(text_, help, false);
  text_ += "\n# TYPE ";
  text_ += name;
  text_ += ' ';
  text_ += type;
  text_ += '\n';
}

void TPrometheusText::Start(std::string_view name, TLabels labels, bool more) {
  text_ += name;
  // With no labels and no `le` to follow, the name stands alone and Sample writes only a space
  // before the value.
  if (labels.size() == 0 && !more) return;
  text_ += '{';
  bool first = true;
  for (const auto& [label, value] : labels) {
    if (!first) text_ += ',';
    first = false;
    text_ += label;
    text_ += "=\"";
    AppendEscaped(text_, value, true);
    text_ += '"';
  }
  // The comma goes in only after a label, so an unlabelled histogram bucket reads
  // `name_bucket{le="..."}`.
  if (more && labels.size() > 0) text_ += ',';
}

void TPrometheusText::AppendValue(double value) {
  if (std::isnan(value)) {
    text_ += "NaN";
  } else if (std::isinf(value)) {
    text_ += value > 0 ? "+Inf" : "-Inf";
  } else {
    AppendNumber(text_, value);
  }
}

void TPrometheusText::Sample(std::string_view name, TLabels labels, double value) {
  Start(name, labels, false);
  text_ += labels.size() > 0 ? "} " : " ";
  AppendValue(value);
  text_ += '\n';
}

void TPrometheusText::Sample(std::string_view name, TLabels labels, std::uint64_t value) {
  Start(name, labels, false);
  text_ += labels.size() > 0 ? "} " : " ";
  AppendNumber(text_, value);
  text_ += '\n';
}

void TPrometheusText::Sample(std::string_view name, TLabels labels, std::int64_t value) {
  Start(name, labels, false);
  text_ += labels.size() > 0 ? "} " : " ";
  AppendNumber(text_, value);
  text_ += '\n';
}

void TPrometheusText::Histogram(std::string_view name, TLabels labels,
                                const TMetricHistogram& histogram) {
  // One Read, so the bucket, sum and count lines all come from the same snapshot.
  const TMetricHistogram::TSnapshot snapshot = histogram.Read();
  const std::string bucket = std::string(name) + "_bucket";
  const auto bounds = histogram.Bounds();
  for (std::size_t i = 0; i < snapshot.cumulative.size(); ++i) {
    Start(bucket, labels, true);
    text_ += "le=\"";
    if (i < bounds.size())
      AppendValue(bounds[i]);
    else
      text_ += "+Inf";
    text_ += "\"} ";
    AppendNumber(text_, snapshot.cumulative[i]);
    text_ += '\n';
  }
  Sample(std::string(name) + "_sum", labels, snapshot.sumSeconds);
  // The count is the last cumulative value, the +Inf bucket.
  Sample(std::string(name) + "_count", labels, snapshot.cumulative.back());
}

}  // namespace hvd
