// Reloads, the apply pass and readers at once: no reader ever sees a
// half-built registry, and nothing races (also run under ThreadSanitizer).
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <sstream>
#include <thread>
#include <vector>

#include "monitor/rc_thread.h"
#include "sim_rc.h"
#include "test_database.h"

namespace hvd {
namespace {

using namespace std::chrono_literals;

constexpr int kLCs = 300;

TEST(MonitorConcurrency, ReloadsApplyPassesAndReadersNeverMeetHalfWay) {
  test::TestDatabase database;
  database.Exec(
      "INSERT INTO SCS_M_INTLC (INT_LCNO, INT_REGFLAG, INT_LCTYPE, INT_NAME, MAIN_LCNO) "
      "SELECT seq, IF(seq % 10 = 0, 0, 1), 1 + seq % 2, CONCAT('LC ', seq), IF(seq % 10 = 0, seq - "
      "1, 0) "
      "FROM seq_1_to_300");
  database.Exec(
      "INSERT INTO SCS_M_INTPHASE (INT_LCNO, INT_PLANCLSS, INT_PHASENO, INT_RING, INT_FLOWNUMBER) "
      "SELECT seq, 1, 1, 1, 5 FROM seq_1_to_300");
  TDBInfo dbInfo = database.MariaDBInfo();
  const auto shared = std::make_shared<TLCRegistry>(&dbInfo);
  TLCRegistry& registry = *shared;
  ASSERT_EQ(registry.Count(), kLCs);

  std::ostringstream scenario;
  for (int lcNo = 1; lcNo <= kLCs; ++lcNo) scenario << lcNo << ' ' << 1 + lcNo % 2 << " 1 1,2,3\n";
  test::SimRC sim(scenario.str(), {});

  TRCInfo rc;
  rc.Host = "127.0.0.1";
  rc.MonitoringPort = sim.Port();
  rc.MonitoringPeriod = 0;  // polls back to back
  rc.MonitoringRetryPeriod = 100;
  auto thread = std::make_unique<TRCThread>(rc, shared);

  std::atomic<bool> stop{false};
  std::atomic<int> reloads{0}, reads{0}, torn{0};
  std::vector<std::thread> workers;
  for (int i = 0; i < 2; ++i)
    workers.emplace_back([&] {
      while (!stop) {
        EXPECT_NO_THROW(registry.LoadData());
        ++reloads;
      }
    });
  for (int i = 0; i < 2; ++i)
    workers.emplace_back([&, i] {
      for (int lcNo = 1 + i; !stop; lcNo = lcNo % kLCs + 1) {
        const auto info = registry.TEST_Snapshot(lcNo);
        const auto plan = registry.PlanInfoOf(lcNo);
        if (registry.Count() != kLCs || !info || info->lcNo != lcNo || !plan ||
            info->movements.TEST_Filled() != 1 || registry.TEST_DuplicateList().size() != kLCs / 10)
          ++torn;
        ++reads;
      }
    });
  // Until each side has done enough to have met the others, however this
  // machine shares its time among them.
  const auto enough = [&] { return reloads >= 5 && reads >= 1000 && sim.Lines().size() > 10; };
  for (int i = 0; i < 6000 && !enough(); ++i) std::this_thread::sleep_for(10ms);
  stop = true;
  for (auto& worker : workers) worker.join();
  thread->Terminate();
  thread->WaitFor();

  EXPECT_EQ(torn, 0);
  EXPECT_GE(reloads, 5);
  EXPECT_GE(reads, 1000);
  EXPECT_GT(sim.Lines().size(), 10u);  // the RC was polled throughout
  EXPECT_EQ(registry.Count(), kLCs);
}

}  // namespace
}  // namespace hvd
