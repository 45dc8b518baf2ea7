// The REST session table: names, expiry by inactivity, the bounds on live
// sessions (the whole table, one address's share).
#include <regex>
#include <set>

#include <gtest/gtest.h>

#include "fake_service_host.h"
#include "http/rest_sessions.h"

namespace hvd {
namespace {

using namespace std::chrono_literals;

class RestSessionsTest : public ::testing::Test {
 protected:
  TRestSessionTable MakeTable(TRestSessionLimits limits = {}) {
    return TRestSessionTable(host_, limits, [this] { return now_; });
  }

  // A session for a client address of its own.
  TRestSessionTable::TSession CreateApart(TRestSessionTable& table) {
    return table.Create("192.0.2." + std::to_string(++clients_));
  }

  test::TFakeServiceHost host_;
  TRestSessionTable::TClock::time_point now_{};
  int clients_ = 0;
};

TEST_F(RestSessionsTest, IssuesDistinctNamesOfThreeNumbersAndFullExpiry) {
  TRestSessionTable table = MakeTable();
  const std::regex form(R"((\d{1,6})\.(\d{1,6})\.(\d{1,6}))");
  std::set<std::string> names;
  for (int i = 0; i < 200; ++i) {
    const auto session = CreateApart(table);
    EXPECT_TRUE(std::regex_match(session.name, form)) << session.name;
    EXPECT_EQ(session.expiresIn, 1'200'000ms);
    EXPECT_NE(session.methods, nullptr);
    names.insert(session.name);
  }
  EXPECT_EQ(names.size(), 200u);
}

TEST_F(RestSessionsTest, SessionEndsAfterTimeoutSinceLastActivity) {
  TRestSessionTable table = MakeTable();
  const std::string name = CreateApart(table).name;
  EXPECT_FALSE(table.Touch("0.0.0")) << "a name never issued";

  now_ += 1'199'999ms;
  ASSERT_TRUE(table.Touch(name)) << "still live one millisecond before the time-out";
  now_ += 1'199'999ms;
  ASSERT_TRUE(table.Touch(name)) << "activity restarts the time-out";
  now_ += 1'200'000ms;
  EXPECT_FALSE(table.Touch(name));
  EXPECT_EQ(table.Count(), 0u);
  EXPECT_EQ(table.Evicted(), 0u) << "an expiry is no eviction";
}

TEST_F(RestSessionsTest, FullTableDropsTheLeastRecentlyActiveSession) {
  TRestSessionTable table = MakeTable({.timeout = 1'200'000ms, .maxSessions = 3});
  const std::string a = CreateApart(table).name;
  now_ += 1ms;
  const std::string b = CreateApart(table).name;
  now_ += 1ms;
  const std::string c = CreateApart(table).name;
  now_ += 1ms;
  ASSERT_TRUE(table.Touch(a));  // b is now the least recently active
  CreateApart(table);
  EXPECT_EQ(table.Count(), 3u);
  EXPECT_EQ(table.Evicted(), 1u);
  EXPECT_TRUE(table.Touch(a));
  EXPECT_FALSE(table.Touch(b));
  EXPECT_TRUE(table.Touch(c));
}

// Sessionless traffic makes a session per request that never comes back; it
// must not push out a browser's live session.
TEST_F(RestSessionsTest, FullTableEvictsOneShotSessionsBeforeOnesThatCameBack) {
  TRestSessionTable table = MakeTable({.timeout = 1'200'000ms, .maxSessions = 3});
  const std::string browser = CreateApart(table).name;
  now_ += 1ms;
  ASSERT_TRUE(table.Touch(browser));  // came back: the oldest activity in the table from here on
  now_ += 1ms;
  std::vector<std::string> oneShots;
  for (int i = 0; i < 50; ++i, now_ += 1s) oneShots.push_back(CreateApart(table).name);
  EXPECT_EQ(table.Count(), 3u);
  EXPECT_TRUE(table.Touch(browser)) << "evicted while one-shot sessions remained";
  EXPECT_FALSE(table.Touch(oneShots[47])) << "the oldest one-shot goes first";
  EXPECT_TRUE(table.Touch(oneShots[48]));  // now both came back: the least recently active goes
  now_ += 1ms;
  ASSERT_TRUE(table.Touch(oneShots[49]));
  now_ += 1ms;
  CreateApart(table);
  EXPECT_FALSE(table.Touch(browser));
  EXPECT_TRUE(table.Touch(oneShots[48]));
  EXPECT_TRUE(table.Touch(oneShots[49]));

  now_ += 1'200'000ms;  // a session that came back still ends after its time-out
  EXPECT_EQ(table.Count(), 0u);
}

// One address holds a tenth of the table: at its share, its own sessions make
// room (those never named again first), never another address's.
TEST_F(RestSessionsTest, AnAddressAtItsShareEndsOnlyItsOwnSessions) {
  TRestSessionTable table = MakeTable({.timeout = 1'200'000ms, .maxSessions = 30});
  const std::string other = table.Create("b").name;
  const std::string kept = table.Create("a").name;
  now_ += 1ms;
  ASSERT_TRUE(table.Touch(kept));
  std::vector<std::string> oneShots;
  for (int i = 0; i < 40; ++i, now_ += 1ms) oneShots.push_back(table.Create("a").name);
  EXPECT_EQ(table.Count(), 4u) << "b's one and a's three";
  EXPECT_EQ(table.Evicted(), 38u) << "a's share was full for all but two";
  EXPECT_TRUE(table.Touch(kept)) << "a session that came back ended while one-shot ones remained";
  EXPECT_FALSE(table.Touch(oneShots[37])) << "the oldest one-shot goes first";
  EXPECT_TRUE(table.Touch(oneShots[38]));

  for (int i = 0; i < 40; ++i, now_ += 1ms) ASSERT_TRUE(table.Touch(table.Create("a").name));
  EXPECT_FALSE(table.Touch(kept)) << "outlived its own address's newer sessions";
  EXPECT_TRUE(table.Touch(other)) << "pushed out by another address";
  EXPECT_EQ(table.Count(), 4u);
}

TEST_F(RestSessionsTest, TerminateAllEndsEverySessionButNotCallsInProgress) {
  TRestSessionTable table = MakeTable();
  const auto session = CreateApart(table);
  table.TerminateAll();
  EXPECT_FALSE(table.Touch(session.name));
  EXPECT_EQ(session.methods->EchoString("still callable"), "still callable");
}

}  // namespace
}  // namespace hvd
