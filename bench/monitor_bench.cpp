// The RC thread's costs: the apply pass over all 1,024 LCs (goal: well under
// 100 us) and one full poll (request, 104,288-byte answer, apply) against
// halvard-rcsim on 127.0.0.1.
#include <benchmark/benchmark.h>

#include <memory>
#include <random>
#include <sstream>
#include <thread>

#include "monitor/rc_thread.h"
#include "sim_rc.h"

namespace hvd {
namespace {

// 1,024 LCs of types 1 and 2, every tenth a duplicate of its neighbour.
void FillRegistry(TLCRegistry& registry) {
  for (int lcNo = 1; lcNo <= kSnapshotLCCount; ++lcNo) {
    TLCInfo info;
    info.lcNo = lcNo;
    info.lcType = 1 + lcNo % 2;
    registry.TEST_SetLCInfo(lcNo, info);
    if (lcNo % 10 == 0) registry.TEST_SetDuplicate(lcNo, lcNo - 1);
  }
}

void BM_ApplyPass(benchmark::State& state) {
  TDBInfo noDatabase;
  TLCRegistry registry(&noDatabase);
  FillRegistry(registry);
  auto snapshot = std::make_unique<TRCSnapshot>();
  std::mt19937 random(7);
  auto* bytes = reinterpret_cast<std::uint8_t*>(snapshot.get());
  for (std::size_t i = 0; i < sizeof *snapshot; ++i) bytes[i] = static_cast<std::uint8_t>(random());
  for (auto _ : state) registry.ApplySnapshot(*snapshot);
}
BENCHMARK(BM_ApplyPass)->Unit(benchmark::kMicrosecond);

// One iteration is one poll of the real thread (period 0): the plan of LC 1
// changes with every answer the simulator serves.
void BM_FullPoll(benchmark::State& state) {
  std::ostringstream scenario;
  for (int lcNo = 1; lcNo <= kSnapshotLCCount; ++lcNo)
    scenario << lcNo << ' ' << 1 + lcNo % 2 << " 1 1,2,3,4,5,6,7\n";
  test::SimRC sim(scenario.str(), {});
  TDBInfo noDatabase;
  const auto shared = std::make_shared<TLCRegistry>(&noDatabase);
  TLCRegistry& registry = *shared;
  FillRegistry(registry);
  TRCInfo rc;
  rc.Host = "127.0.0.1";
  rc.MonitoringPort = sim.Port();
  rc.MonitoringPeriod = 0;
  rc.MonitoringRetryPeriod = 1000;
  TRCThread thread(rc, shared);
  int last = registry.PlanInfoOf(1).value_or(0);
  for (auto _ : state) {
    int now = last;
    while (now == last) {
      std::this_thread::sleep_for(std::chrono::microseconds(20));
      now = registry.PlanInfoOf(1).value_or(0);
    }
    last = now;
  }
  thread.Terminate();
  thread.WaitFor();
}
BENCHMARK(BM_FullPoll)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace
}  // namespace hvd
