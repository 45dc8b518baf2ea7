// The REST session table: names, expiry by inactivity, the bound on live sessions.
#include <regex>
#include <set>

#include <gtest/gtest.h>

#include "http/rest_sessions.h"
#include "fake_service_host.h"

namespace hvd {
namespace {

using namespace std::chrono_literals;

class RestSessionsTest : public ::testing::Test {
 protected:
  TRestSessionTable MakeTable(TRestSessionLimits limits = {}) {
    return TRestSessionTable(host_, limits, [this] { return now_; });
  }

  test::TFakeServiceHost host_;
  TRestSessionTable::TClock::time_point now_{};
};

TEST_F(RestSessionsTest, IssuesDistinctNamesOfThreeNumbersAndFullExpiry) {
  TRestSessionTable table = MakeTable();
  const std::regex form(R"((\d{1,6})\.(\d{1,6})\.(\d{1,6}))");
  std::set<std::string> names;
  for (int i = 0; i < 200; ++i) {
    const auto session = table.Create();
    EXPECT_TRUE(std::regex_match(session.name, form)) << session.name;
    EXPECT_EQ(session.expiresIn, 1'200'000ms);
    EXPECT_NE(session.methods, nullptr);
    names.insert(session.name);
  }
  EXPECT_EQ(names.size(), 200u);
}

TEST_F(RestSessionsTest, SessionEndsAfterTimeoutSinceLastActivity) {
  TRestSessionTable table = MakeTable();
  const std::string name = table.Create().name;
  EXPECT_FALSE(table.Touch("0.0.0")) << "a name never issued";

  now_ += 1'199'999ms;
  ASSERT_TRUE(table.Touch(name)) << "still live one millisecond before the time-out";
  now_ += 1'199'999ms;
  ASSERT_TRUE(table.Touch(name)) << "activity restarts the time-out";
  now_ += 1'200'000ms;
  EXPECT_FALSE(table.Touch(name));
  EXPECT_EQ(table.Count(), 0u);
}

TEST_F(RestSessionsTest, FullTableDropsTheLeastRecentlyActiveSession) {
  TRestSessionTable table = MakeTable({.timeout = 1'200'000ms, .maxSessions = 3});
  const std::string a = table.Create().name;
  now_ += 1ms;
  const std::string b = table.Create().name;
  now_ += 1ms;
  const std::string c = table.Create().name;
  now_ += 1ms;
  ASSERT_TRUE(table.Touch(a));  // b is now the least recently active
  table.Create();
  EXPECT_EQ(table.Count(), 3u);
  EXPECT_TRUE(table.Touch(a));
  EXPECT_FALSE(table.Touch(b));
  EXPECT_TRUE(table.Touch(c));
}

// Sessionless traffic makes a session per request that never comes back; it
// must not push out a browser's live session.
TEST_F(RestSessionsTest, FullTableEvictsOneShotSessionsBeforeOnesThatCameBack) {
  TRestSessionTable table = MakeTable({.timeout = 1'200'000ms, .maxSessions = 3});
  const std::string browser = table.Create().name;
  now_ += 1ms;
  ASSERT_TRUE(table.Touch(browser));  // came back: the oldest activity in the table from here on
  now_ += 1ms;
  std::vector<std::string> oneShots;
  for (int i = 0; i < 50; ++i, now_ += 1s) oneShots.push_back(table.Create().name);
  EXPECT_EQ(table.Count(), 3u);
  EXPECT_TRUE(table.Touch(browser)) << "evicted while one-shot sessions remained";
  EXPECT_FALSE(table.Touch(oneShots[47])) << "the oldest one-shot goes first";
  EXPECT_TRUE(table.Touch(oneShots[48]));  // now both came back: the least recently active goes
  now_ += 1ms;
  ASSERT_TRUE(table.Touch(oneShots[49]));
  now_ += 1ms;
  table.Create();
  EXPECT_FALSE(table.Touch(browser));
  EXPECT_TRUE(table.Touch(oneShots[48]));
  EXPECT_TRUE(table.Touch(oneShots[49]));

  now_ += 1'200'000ms;  // a session that came back still ends after its time-out
  EXPECT_EQ(table.Count(), 0u);
}

TEST_F(RestSessionsTest, TerminateAllEndsEverySessionButNotCallsInProgress) {
  TRestSessionTable table = MakeTable();
  const auto session = table.Create();
  table.TerminateAll();
  EXPECT_FALSE(table.Touch(session.name));
  EXPECT_EQ(session.methods->EchoString("still callable"), "still callable");
}

}  // namespace
}  // namespace hvd
