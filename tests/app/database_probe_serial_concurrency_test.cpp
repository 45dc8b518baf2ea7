// The readiness probe: it checks on its own thread, so neither start-up nor
// the close waits for a database that stopped answering. Run alone: the
// freeze stalls every other user of the throwaway server.
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <thread>

#include "app/database_probe.h"
#include "test_database.h"

namespace hvd {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// What NotAnswering says once it stops saying "not checked yet", or that.
std::optional<std::string> FirstVerdict(TDatabaseProbe& probe, std::chrono::seconds limit) {
  std::optional<std::string> reason = probe.NotAnswering();
  for (const auto end = Clock::now() + limit; reason == "not checked yet" && Clock::now() < end;) {
    std::this_thread::sleep_for(20ms);
    reason = probe.NotAnswering();
  }
  return reason;
}

TEST(DatabaseProbe, AnswersForAWorkingDatabaseAndNamesOnlyTheCodeOfAFailure) {
  test::TestDatabase database(false);
  TDatabaseProbe working(database.MariaDBInfo(), 10s);
  working.Start();
  EXPECT_EQ(FirstVerdict(working, 30s), std::nullopt);

  TDatabaseProbe unreachable(test::UnreachableMariaDB(), 10s);
  unreachable.Start();
  const auto reason = FirstVerdict(unreachable, 30s);
  ASSERT_TRUE(reason);
  EXPECT_TRUE(reason->starts_with("the last check failed: database error ")) << *reason;
}

TEST(DatabaseProbe, NeitherStartNorTheEndWaitsForAFrozenDatabase) {
  test::TestDatabase database(false);
  TDBInfo db = database.MariaDBInfo();
  db.ConnectTimeoutMs = 60'000;  // far beyond the bound below
  db.QueryTimeout = 60;
  test::FrozenDatabaseServer frozen(90s);
  const auto started = Clock::now();
  {
    TDatabaseProbe probe(db, 60s);
    probe.Start();
    std::this_thread::sleep_for(300ms);  // its first check is under way, waiting
    EXPECT_EQ(probe.NotAnswering(), "not checked yet");
  }
  EXPECT_LT(Clock::now() - started, 10s);
}

}  // namespace
}  // namespace hvd
