// What /ready, the metrics page and the status line say about the RC and the
// registry: never more than what runs.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "app/server_ops.h"
#include "support/prometheus_text.h"

namespace hvd {
namespace {

bool Lists(const std::vector<TNotReady>& failing, const std::string& part,
           const std::string& reasonPart) {
  return std::any_of(failing.begin(), failing.end(), [&](const TNotReady& f) {
    return f.part == part && f.reason.find(reasonPart) != std::string::npos;
  });
}

TEST(ServerOpsTest, AnRCThatIsConfiguredButNotPolledIsNeverReported) {
  TDBPool pool;
  TLCStatusBoard board;
  TSharedAnswers shared;
  bool monitored = true;
  bool loaded = false;
  TServerOps ops({.pool = pool,
                  .sharedAnswers = shared,
                  .board = board,
                  .rcConfigured = [] { return true; },
                  .rcMonitored = [&] { return monitored; },
                  .registryLoaded = [&] { return loaded; },
                  .lcCount = [] { return 0; }});
  ops.RC().PollDone(true);
  EXPECT_TRUE(Lists(ops.NotReady(), "registry", "not been loaded"));
  EXPECT_FALSE(Lists(ops.NotReady(), "rc", ""));
  loaded = true;
  EXPECT_FALSE(Lists(ops.NotReady(), "registry", ""));

  // The last poll answered, but no thread runs any more.
  monitored = false;
  EXPECT_TRUE(Lists(ops.NotReady(), "rc", "not monitoring"));
  TPrometheusText page;
  ops.WriteMetrics(page);
  EXPECT_NE(page.Text().find("\nhvd_rc_reachable 0\n"), std::string::npos) << page.Text();
  EXPECT_NE(page.Text().find("\nhvd_rc_monitored 0\n"), std::string::npos) << page.Text();
  EXPECT_NE(ops.StatusLine(1).find("RC not monitored"), std::string::npos) << ops.StatusLine(1);
}

}  // namespace
}  // namespace hvd
