// The metrics page's writer: escapes, number forms and histograms as the
// exposition format reads them, checked by the format's own rules.
#include <gtest/gtest.h>

#include "exposition_check.h"
#include "support/prometheus_text.h"

namespace hvd {
namespace {

using namespace std::chrono_literals;

TEST(PrometheusText, LabelsAndHelpAreEscapedAndNumbersKeepTheirForm) {
  TPrometheusText page;
  page.Family("t_total", "counter", "a \\ help\nover two lines");
  // Label values escape quote, backslash and line feed, while HELP escapes only backslash and line
  // feed. The largest uint64 must appear with all of its digits.
  page.Sample("t_total", {{"path", R"(a"b\c)"}, {"line", "x\ny"}},
              std::uint64_t{18446744073709551615u});
  page.Family("t_gauge", "gauge", "plain");
  // A sample without labels is written with no braces, and infinity is written as +Inf.
  page.Sample("t_gauge", {}, std::int64_t{-3});
  page.Sample("t_gauge", {{"k", "half"}}, 0.5);
  page.Sample("t_gauge", {{"k", "inf"}}, 1.0 / 0.0);
  const std::string expected =
      "# HELP t_total a \\\\ help\\nover two lines\n"
      "# TYPE t_total counter\n"
      "t_total{path=\"a\\\"b\\\\c\",line=\"x\\ny\"} 18446744073709551615\n"
      "# HELP t_gauge plain\n"
      "# TYPE t_gauge gauge\n"
      "t_gauge -3\n"
      "t_gauge{k=\"half\"} 0.5\n"
      "t_gauge{k=\"inf\"} +Inf\n";
  EXPECT_EQ(page.Text(), expected);
  // Beyond matching the exact text, the page must pass the format checker with no problems.
  const auto checked = test::CheckExposition(page.Text());
  EXPECT_TRUE(checked.problems.empty()) << ::testing::PrintToString(checked.problems);
}

TEST(PrometheusText, AHistogramHasCumulativeBucketsUpToInfAndItsSumAndCount) {
  TMetricHistogram latency;
  // 40000000 us is 40 s, so together with 0.5, 1 and 2 ms the sum is 40.0035 s.
  for (const std::chrono::nanoseconds took : {500us, 1000us, 2000us, 40000000us})
    latency.Observe(took);
  TPrometheusText page;
  page.Family("t_seconds", "histogram", "latency");
  page.Histogram("t_seconds", {{"route", "x"}}, latency);
  // The second call adds a label-free series under the family declared once above.
  page.Histogram("t_seconds", {}, latency);
  const auto checked = test::CheckExposition(page.Text());
  EXPECT_TRUE(checked.problems.empty())
      << ::testing::PrintToString(checked.problems) << page.Text();
  // Bucket counts are cumulative. The 0.5 and 1 ms observations fall at or under 0.001, 2 ms joins
  // at 0.0025, and 40 s reaches only +Inf, which must equal the count.
  const struct {
    const char* series;
    double value;
  } rows[] = {
      {"t_seconds_bucket{route=\"x\",le=\"0.001\"}", 2},  // 1 ms falls in its own bound
      {"t_seconds_bucket{route=\"x\",le=\"0.0025\"}", 3},
      {"t_seconds_bucket{route=\"x\",le=\"30\"}", 3},
      {"t_seconds_bucket{route=\"x\",le=\"+Inf\"}", 4},
      {"t_seconds_count{route=\"x\"}", 4},
      {"t_seconds_bucket{le=\"+Inf\"}", 4},
  };
  for (const auto& row : rows) EXPECT_EQ(checked.values.at(row.series), row.value) << row.series;
  // A tolerance is used because the sum is built from floating-point observations.
  EXPECT_NEAR(checked.values.at("t_seconds_sum{route=\"x\"}"), 40.0035, 1e-9);
}

// The checker itself must catch what it is there for.
TEST(PrometheusText, TheFormatCheckRefusesBrokenPages) {
  // Each page breaks exactly one rule, so a checker that accepts any of them fails this test.
  const struct {
    const char* fault;
    const char* page;
  } cases[] = {
      {"sample without TYPE", "a 1\n"},
      {"family split", "# TYPE a gauge\na 1\n# TYPE b gauge\nb 1\na{x=\"1\"} 2\n"},
      {"unescaped quote", "# TYPE a gauge\na{x=\"\"\"} 1\n"},
      {"bad value", "# TYPE a gauge\na one\n"},
      {"series twice", "# TYPE a gauge\na 1\na 2\n"},
      {"no final line feed", "# TYPE a gauge\na 1"},
      {"+Inf differs from count",
       "# TYPE h histogram\nh_bucket{le=\"1\"} 1\nh_bucket{le=\"+Inf\"} 2\nh_sum 1\nh_count 3\n"},
      {"buckets not cumulative",
       "# TYPE h histogram\nh_bucket{le=\"1\"} 2\nh_bucket{le=\"+Inf\"} 1\nh_sum 1\nh_count 1\n"},
  };
  for (const auto& c : cases)
    EXPECT_FALSE(test::CheckExposition(c.page).problems.empty()) << c.fault;
}

}  // namespace
}  // namespace hvd
