// The RC thread against halvard-rcsim: polling, rejections, retry, stopping.
#include <gtest/gtest.h>

#include <memory>

#include "free_port.h"
#include "monitor/rc_thread.h"
#include "sim_rc.h"

namespace hvd {
namespace {

using namespace std::chrono_literals;
using test::SimRC;
using test::SimRecordLine;

constexpr int kRequest = 2;
constexpr int kClose = 1;

// LC 3 (type 2) reports firmware id 0x1234 and plans 1, 2, 1, ...; LC 5 is type 1.
constexpr const char* kScenario =
    "3 2 1 1,2 0000000000000000000000000000000000341200000000000000000000\n"
    "5 1\n";

// An RC thread with its settings and registry.
struct Monitor {
  Monitor(int port, int periodMs, int retryMs, TEndianType order) : registry(&db) {
    rc.Host = "127.0.0.1";
    rc.MonitoringPort = port;
    rc.MonitoringPeriod = periodMs;
    rc.MonitoringRetryPeriod = retryMs;
    rc.EndianType = order;
    for (int lcNo : {3, 5}) {
      TLCInfo info;
      info.lc_type = lcNo == 3 ? 2 : 1;
      info.opr_stat_prev = -1;
      registry.SetLCInfo(lcNo, info);
    }
    thread = std::make_unique<TRCThread>(&rc, &registry);
  }
  void Stop() {
    thread->Terminate();
    thread->WaitFor();
  }

  TDBInfo db;
  TRCInfo rc;
  TLCInfoDic registry;
  std::unique_ptr<TRCThread> thread;
};

class HealthyRC : public ::testing::TestWithParam<TEndianType> {};

TEST_P(HealthyRC, PolledOncePerPeriodOverOneConnectionUntilStopped) {
  const bool big = GetParam() == TEndianType::etBigEndian;
  SimRC sim(kScenario, {big ? "--big-endian" : "--little-endian"});
  Monitor monitor(sim.Port(), 200, 5000, GetParam());
  ASSERT_TRUE(sim.WaitForLines(4, 10s));
  monitor.Stop();

  const auto lines = sim.Lines();
  ASSERT_GE(lines.size(), 5u);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(lines[i].connection, 1);
    const bool last = i + 1 == lines.size();
    EXPECT_EQ(lines[i].command, last ? kClose : kRequest);
    EXPECT_EQ(lines[i].code, lines[i].command);
    EXPECT_EQ(lines[i].argument, last ? 0 : 3);
    if (i > 0 && !last) {
      EXPECT_GE(lines[i].ms - lines[i - 1].ms, 195);  // a full period between polls
    }
  }
  const auto lc3 = monitor.registry.Snapshot(3);
  EXPECT_TRUE(lc3->mntr_ok);
  EXPECT_EQ(lc3->fwModuleID, 0x1234);
  EXPECT_TRUE(lc3->planInfo == 1 || lc3->planInfo == 2) << lc3->planInfo;
  EXPECT_EQ(lc3->opr_stat, 1);
  EXPECT_EQ(lc3->opr_stat_prev, 1);
  EXPECT_TRUE(monitor.registry.Snapshot(5)->mntr_ok);

  sim.Process().Signal(SIGTERM);
  EXPECT_EQ(sim.Process().Wait(5s), 0);
}

INSTANTIATE_TEST_SUITE_P(BothOrders, HealthyRC, ::testing::Values(TEndianType::etBigEndian, TEndianType::etLittleEndian),
                         [](const auto& info) {
                           return info.param == TEndianType::etBigEndian ? "BigEndian" : "LittleEndian";
                         });

// A misbehaving RC: the poll is rejected (close notice, disconnect) and the next
// attempt comes on a new connection after the retry period.
struct RejectCase {
  const char* mode;
  bool closeNoticeSeen;   // false when the RC itself has closed the connection
  long long minRejectMs;  // from request to close notice
  long long maxRejectMs;
};

void PrintTo(const RejectCase& c, std::ostream* out) { *out << c.mode; }

class MisbehavingRC : public ::testing::TestWithParam<RejectCase> {};

TEST_P(MisbehavingRC, PollIsRejectedAndRetriedAfterTheRetryPeriod) {
  const RejectCase& c = GetParam();
  SimRC sim(kScenario, {"--misbehave", c.mode});
  constexpr int kRetryMs = 1500;
  Monitor monitor(sim.Port(), 100, kRetryMs, TEndianType::etBigEndian);
  const std::size_t perAttempt = c.closeNoticeSeen ? 2 : 1;
  ASSERT_TRUE(sim.WaitForLines(perAttempt + 1, 20s));
  const auto lines = sim.Lines();
  sim.Process().Signal(SIGTERM);  // so that a poll waiting for a silent RC ends at once
  monitor.Stop();

  const SimRecordLine& first = lines[0];
  const SimRecordLine& second = lines[perAttempt];
  EXPECT_EQ(first.command, kRequest);
  EXPECT_EQ(second.command, kRequest);
  EXPECT_EQ(first.connection, 1);
  EXPECT_EQ(second.connection, 2);
  if (c.closeNoticeSeen) {
    const SimRecordLine& notice = lines[1];
    EXPECT_EQ(notice.command, kClose);
    EXPECT_EQ(notice.connection, 1);
    // Well below the 5 s read time-out means nothing more was read after the header.
    EXPECT_GE(notice.ms - first.ms, c.minRejectMs);
    EXPECT_LE(notice.ms - first.ms, c.maxRejectMs);
    EXPECT_GE(second.ms - notice.ms, kRetryMs);
  }
  EXPECT_GE(second.ms - first.ms, kRetryMs);
  EXPECT_FALSE(monitor.registry.Snapshot(3)->mntr_ok);  // nothing applied from a rejected answer
}

INSTANTIATE_TEST_SUITE_P(
    Modes, MisbehavingRC,
    ::testing::Values(RejectCase{"wrong-code", true, 0, 2000}, RejectCase{"body-0", true, 0, 2000},
                      RejectCase{"body-1000", true, 0, 2000}, RejectCase{"body-2g", true, 0, 2000},
                      RejectCase{"drop-mid-header", false, 0, 0}, RejectCase{"silent", true, 4900, 9000},
                      // the snapshot cut short: announced whole, 1,000 bytes sent, then nothing until the read time-out
                      RejectCase{"short-body", true, 4900, 9000}),
    [](const auto& info) {
      std::string name = info.param.mode;
      std::erase(name, '-');
      return name;
    });

TEST(RCThread, TerminateDuringAWaitEndsPromptlyWithTheCloseNotice) {
  SimRC sim(kScenario, {});
  Monitor monitor(sim.Port(), 10000, 10000, TEndianType::etBigEndian);
  ASSERT_TRUE(sim.WaitForLines(1, 10s));
  std::this_thread::sleep_for(300ms);  // into the wait
  const auto start = std::chrono::steady_clock::now();
  monitor.Stop();
  EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);  // the close notice's 100 ms pause; generous for a shared machine
  ASSERT_TRUE(sim.WaitForLines(2, 5s));
  EXPECT_EQ(sim.Lines().back().command, kClose);
  EXPECT_TRUE(monitor.registry.Snapshot(3)->mntr_ok);
}

TEST(RCThread, UnreachableRCIsRetriedUntilItAnswers) {
  test::RefusingPort rc;
  Monitor monitor(rc.Port(), 100, 100, TEndianType::etBigEndian);
  std::this_thread::sleep_for(1s);  // refused, attempt after attempt
  rc.Listen();
  EXPECT_TRUE(rc.Accepts(10s)) << "no attempt after the RC refused";
  monitor.Stop();
  EXPECT_FALSE(monitor.registry.Snapshot(3)->mntr_ok);
}

}  // namespace
}  // namespace hvd
