// The operators' paths over a real socket: /health, /ready with the parts the
// application names, /metrics in the exposition format with counters that
// follow the traffic, and /metrics switched off.
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "exposition_check.h"
#include "fake_service_host.h"
#include "http/http_server.h"
#include "http_client.h"
#include "test_paths.h"

namespace hvd {
namespace {

using test::Fetch;

// An echo call with one argument. Its answer body, {"result":["abc"]}, is 18 bytes long, and that
// figure is the 18 in the content-byte total below.
constexpr std::string_view kEcho = "/datasnap/rest/TServerMethods/EchoString/abc";
// The body served for the root and for any path no other route takes. Its length enters the
// content-byte total, and with metrics switched off /metrics returns exactly this text.
constexpr std::string_view kDefaultPageText =
    "<html><head><title>DataSnap Server</title></head><body>DataSnap Server</body></html>";

// The application's side, as the test sets it.
struct TFakeOpsStatus : TOpsStatus {
  // NotReady hands back this list as it stands. The test changes it between two /ready requests
  // and gets a different answer, so the server asks again on each request.
  std::vector<TNotReady> failing;
  std::vector<TNotReady> NotReady() override { return failing; }
  // Adds one gauge family. The scrape must find it beside the listener's own families, with value
  // 1.
  void WriteMetrics(TPrometheusText& page) override {
    page.Family("app_up", "gauge", "the application's family");
    page.Sample("app_up", {}, std::uint64_t{1});
  }
};

// Fetches /metrics and checks the status, the exposition content type and the page's syntax. A
// failed check prints the problems with the whole body. The parsed page is still returned so the
// caller's comparisons run.
test::TExposition Scrape(std::uint16_t port) {
  const auto res = Fetch(port, "GET", "/metrics");
  EXPECT_EQ(res.result_int(), 200u);
  EXPECT_EQ(res[boost::beast::http::field::content_type],
            "text/plain; version=0.0.4; charset=utf-8");
  auto checked = test::CheckExposition(res.body());
  EXPECT_TRUE(checked.problems.empty()) << ::testing::PrintToString(checked.problems) << res.body();
  return checked;
}

// A series missing from the page reads as 0. A counter that first appears after the traffic
// therefore shows its whole count as growth.
double Value(const test::TExposition& page, const std::string& series) {
  const auto found = page.values.find(series);
  return found == page.values.end() ? 0 : found->second;
}

TEST(OpsRoutes, HealthAndReadySayWhatIsFailingInJson) {
  test::TFakeServiceHost host;
  TFakeOpsStatus status;
  THttpServer server(host, 0, {}, {}, {}, nullptr, TOpsOptions{.status = &status});
  server.Activate();
  const auto health = Fetch(server.BoundPort(), "GET", "/health");
  EXPECT_EQ(health.result_int(), 200u);
  EXPECT_EQ(health.body(), "ok\n");

  const auto ready = Fetch(server.BoundPort(), "GET", "/ready");
  EXPECT_EQ(ready.result_int(), 200u);
  EXPECT_EQ(ready.body(), R"({"ready":true})");

  // Two failing parts, kept in this order. The second reason holds quotes, which must come back
  // intact after JSON escaping.
  status.failing = {{"database", "no answer for 12 s"}, {"rc", "said \"no\""}};
  const auto notReady = Fetch(server.BoundPort(), "GET", "/ready");
  EXPECT_EQ(notReady.result_int(), 503u);
  EXPECT_EQ(notReady[boost::beast::http::field::content_type], "application/json");
  const auto body = nlohmann::json::parse(notReady.body());
  EXPECT_EQ(body["ready"], false);
  ASSERT_EQ(body["failing"].size(), 2u);
  EXPECT_EQ(body["failing"][0]["part"], "database");
  EXPECT_EQ(body["failing"][1]["reason"], "said \"no\"");

  // Only GET is accepted on /health.
  EXPECT_EQ(Fetch(server.BoundPort(), "POST", "/health").result_int(), 405u);
}

TEST(OpsRoutes, TheMetricsPageKeepsTheFormatAndItsCountersFollowTheTraffic) {
  // app.js holds the 12-byte text written below. A successful fetch of it adds the 12 in the
  // content-byte total.
  test::TempDir dir;
  { std::ofstream(dir.path() / "app.js") << "var app = 1;"; }
  test::TFakeServiceHost host;
  TFakeOpsStatus status;
  // One session per client: each sessionless REST call evicts the one before.
  THttpServer server(host, 0, {}, {.maxSessions = 1},
                     TWebFileRoot{dir.path(), dir.path() / "halvard"}, nullptr,
                     TOpsOptions{.status = &status});
  server.Activate();
  const std::uint16_t port = server.BoundPort();
  // This scrape is served before its own request is counted. That is why the metrics 200 row below
  // grows by exactly this one scrape.
  const auto before = Scrape(port);
  EXPECT_EQ(Value(before, "app_up"), 1) << "the application's families follow the listener's";

  for (int i = 0; i < 3; ++i) EXPECT_EQ(Fetch(port, "GET", kEcho).body(), R"({"result":["abc"]})");
  // An unknown operation is counted under a shared REST route name, not its own name, with code
  // 500.
  Fetch(port, "GET", "/datasnap/rest/TServerMethods/NoSuchOperation");
  Fetch(port, "GET", "/datasnap/rest/TServerMethods/EchoString/a/b");  // one argument too many
  // A malformed box is still counted as the Node route with code 200.
  Fetch(port, "GET", "/datasnap/rest/TServerMethods/Node/notabox");    // on a worker, no database
  // Root, a missing file and a present file: counted as the default page 200, static_file 404 and
  // static_file 200.
  Fetch(port, "GET", "/");
  Fetch(port, "GET", "/missing.js");
  Fetch(port, "GET", "/app.js");
  const auto after = Scrape(port);

  // Growth is checked as a lower bound with EXPECT_GE. Answers outside the listed ones, such as
  // error bodies, may add more. Accepted connections: the nine fetches above plus the second
  // scrape make 10, since each Fetch opens its own connection.
  const struct {
    std::string series;
    double growth;
  } rows[] = {
      {R"(hvd_http_requests_total{route="EchoString",code="200"})", 3},
      {R"(hvd_http_request_duration_seconds_count{route="EchoString"})", 3},
      {R"(hvd_http_requests_total{route="rest_other",code="500"})", 1},
      {R"(hvd_http_requests_total{route="EchoString",code="500"})", 1},
      {R"(hvd_http_requests_total{route="Node",code="200"})", 1},
      {R"(hvd_http_requests_total{route="default_page",code="200"})", 1},
      {R"(hvd_http_requests_total{route="static_file",code="404"})", 1},
      {R"(hvd_http_requests_total{route="static_file",code="200"})", 1},
      {R"(hvd_http_requests_total{route="metrics",code="200"})", 1},  // the first scrape
      {"hvd_http_connections_accepted_total", 10},
      {"hvd_http_response_content_bytes_total", 3 * 18 + kDefaultPageText.size() + 12},
  };
  for (const auto& row : rows)
    EXPECT_GE(Value(after, row.series) - Value(before, row.series), row.growth) << row.series;
  EXPECT_EQ(Value(after, "hvd_http_dispatch_refused_total"), 0);
  // maxSessions is 1, so the table never holds more than one session.
  EXPECT_EQ(Value(after, "hvd_rest_sessions"), 1);
  // Six REST calls name no session, so each one is issued a new session. Three are echo calls; the
  // others are NoSuchOperation, the extra-argument call and Node. The first call fills the one
  // slot, and each of the other five evicts the one before: 5 evictions.
  EXPECT_EQ(Value(after, "hvd_rest_sessions_evicted_total"), 5) << "six sessionless calls";
}

// With metrics off, /metrics is no route of its own and falls through to the default page. No
// status object is given either, so /ready finds nothing failing.
TEST(OpsRoutes, MetricsOffCountsNothingAndLeavesThePathToTheDefaultPage) {
  test::TFakeServiceHost host;
  THttpServer server(host, 0, {}, {}, {}, nullptr, TOpsOptions{.metrics = false});
  server.Activate();
  const auto page = Fetch(server.BoundPort(), "GET", "/metrics");
  EXPECT_EQ(page.result_int(), 200u);
  EXPECT_EQ(page.body(), kDefaultPageText);
  EXPECT_EQ(Fetch(server.BoundPort(), "GET", "/ready").body(), R"({"ready":true})")
      << "no status: nothing fails";
}

}  // namespace
}  // namespace hvd
