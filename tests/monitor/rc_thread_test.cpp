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
  Monitor(int port, int periodMs, int retryMs, TEndianType order,
          std::chrono::milliseconds readTimeout = TRCInfo{}.ReadTimeout)
      : registry(std::make_shared<TLCRegistry>(&db)) {
    rc.Host = "127.0.0.1";
    rc.MonitoringPort = port;
    rc.MonitoringPeriod = periodMs;
    rc.MonitoringRetryPeriod = retryMs;
    rc.EndianType = order;
    rc.ReadTimeout = readTimeout;
    for (int lcNo : {3, 5}) {
      TLCInfo info;
      info.lcType = lcNo == 3 ? 2 : 1;
      info.previousOperationStatus = -1;
      registry->TEST_SetLCInfo(lcNo, info);
    }
    thread = std::make_unique<TRCThread>(rc, registry);
  }
  void Stop() {
    thread->Terminate();
    thread->WaitFor();
  }

  TDBInfo db;
  TRCInfo rc;
  std::shared_ptr<TLCRegistry> registry;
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
  const auto lc3 = monitor.registry->TEST_Snapshot(3);
  EXPECT_TRUE(lc3->monitored);
  EXPECT_EQ(lc3->fwModuleId, 0x1234);
  EXPECT_TRUE(lc3->planInfo == 1 || lc3->planInfo == 2) << lc3->planInfo;
  EXPECT_EQ(lc3->operationStatus, 1);
  EXPECT_EQ(lc3->previousOperationStatus, 1);
  EXPECT_TRUE(monitor.registry->TEST_Snapshot(5)->monitored);

  sim.Process().Signal(SIGTERM);
  EXPECT_EQ(sim.Process().Wait(5s), 0);
}

INSTANTIATE_TEST_SUITE_P(BothOrders, HealthyRC,
                         ::testing::Values(TEndianType::etBigEndian, TEndianType::etLittleEndian),
                         [](const auto& info) {
                           return info.param == TEndianType::etBigEndian ? "BigEndian"
                                                                         : "LittleEndian";
                         });

// A misbehaving RC: the poll is rejected (close notice, disconnect) and the next
// attempt comes on a new connection after the retry period. An answer that is
// wrong at its header is rejected at once: the read time-out is then longer
// than the test's wait. One that stops coming is rejected at the read
// time-out, made short here.
struct RejectCase {
  const char* mode;
  bool closeNoticeSeen;   // false when the RC itself has closed the connection
  bool atTheReadTimeOut;  // the RC stops answering: rejected once the read time-out has passed
};

void PrintTo(const RejectCase& c, std::ostream* out) { *out << c.mode; }

class MisbehavingRC : public ::testing::TestWithParam<RejectCase> {};

TEST_P(MisbehavingRC, PollIsRejectedAndRetriedAfterTheRetryPeriod) {
  const RejectCase& c = GetParam();
  SimRC sim(kScenario, {"--misbehave", c.mode});
  constexpr int kRetryMs = 1500;
  constexpr auto kShortRead = 1000ms;
  constexpr auto kWait = 60s;
  Monitor monitor(sim.Port(), 100, kRetryMs, TEndianType::etBigEndian,
                  c.atTheReadTimeOut ? kShortRead : 2 * kWait);
  const std::size_t perAttempt = c.closeNoticeSeen ? 2 : 1;
  ASSERT_TRUE(sim.WaitForLines(perAttempt + 1, kWait));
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
    // The simulator notes a message when it reads it: allow it to be late by 200 ms.
    if (c.atTheReadTimeOut) {
      EXPECT_GE(notice.ms - first.ms, kShortRead.count() - 200);
    }
    EXPECT_GE(second.ms - notice.ms, kRetryMs - 200);
  }
  EXPECT_GE(second.ms - first.ms, kRetryMs);
  EXPECT_FALSE(
      monitor.registry->TEST_Snapshot(3)->monitored);  // nothing applied from a rejected answer
}

INSTANTIATE_TEST_SUITE_P(
    Modes, MisbehavingRC,
    ::testing::Values(RejectCase{"wrong-code", true, false}, RejectCase{"body-0", true, false},
                      RejectCase{"body-1000", true, false}, RejectCase{"body-2g", true, false},
                      RejectCase{"drop-mid-header", false, false}, RejectCase{"silent", true, true},
                      // the snapshot cut short: announced whole, 1,000 bytes sent, then nothing
                      // until the read time-out
                      RejectCase{"short-body", true, true}),
    [](const auto& info) {
      std::string name = info.param.mode;
      std::erase(name, '-');
      return name;
    });

TEST(RCThread, TerminateDuringAWaitEndsPromptlyWithTheCloseNotice) {
  SimRC sim(kScenario, {});
  constexpr int kPeriodMs = 600'000;  // far beyond the test: only the wake-up ends the wait
  Monitor monitor(sim.Port(), kPeriodMs, kPeriodMs, TEndianType::etBigEndian);
  // The first snapshot applied: the thread is in its wait, or about to be.
  for (int i = 0; i < 1000 && !monitor.registry->TEST_Snapshot(3)->monitored; ++i)
    std::this_thread::sleep_for(10ms);
  ASSERT_TRUE(monitor.registry->TEST_Snapshot(3)->monitored);
  const auto start = std::chrono::steady_clock::now();
  monitor.Stop();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(kPeriodMs / 10));
  ASSERT_TRUE(sim.WaitForLines(2, 5s));
  EXPECT_EQ(sim.Lines().back().command, kClose);
  EXPECT_TRUE(monitor.registry->TEST_Snapshot(3)->monitored);
}

TEST(RCThread, UnreachableRCIsRetriedUntilItAnswers) {
  test::RefusingPort rc;
  Monitor monitor(rc.Port(), 100, 100, TEndianType::etBigEndian);
  std::this_thread::sleep_for(1s);  // refused, attempt after attempt
  rc.Listen();
  EXPECT_TRUE(rc.Accepts(10s)) << "no attempt after the RC refused";
  monitor.Stop();
  EXPECT_FALSE(monitor.registry->TEST_Snapshot(3)->monitored);
}

}  // namespace
}  // namespace hvd
