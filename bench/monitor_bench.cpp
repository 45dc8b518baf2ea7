// The RC thread's costs: the apply pass over all 1,024 LCs (goal: well under
// 100 us) and one full poll (request, 104,288-byte answer, apply) against
// halvard-rcsim on 127.0.0.1.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <thread>

#include <unistd.h>

#include "monitor/rc_thread.h"

namespace hvd {
namespace {

// 1,024 LCs of types 1 and 2, every tenth a duplicate of its neighbour.
void FillRegistry(TLCInfoDic& registry) {
  for (int lcNo = 1; lcNo <= kSnapshotLCCount; ++lcNo) {
    TLCInfo info;
    info.tcdv_id = lcNo;
    info.lc_type = 1 + lcNo % 2;
    registry.SetLCInfo(lcNo, info);
    if (lcNo % 10 == 0) registry.SetDuplicate(lcNo, lcNo - 1);
  }
}

void BM_ApplyPass(benchmark::State& state) {
  TDBInfo noDatabase;
  TLCInfoDic registry(&noDatabase);
  FillRegistry(registry);
  auto snapshot = std::make_unique<TVelmoraState>();
  std::mt19937 random(7);
  auto* bytes = reinterpret_cast<std::uint8_t*>(snapshot.get());
  for (std::size_t i = 0; i < sizeof *snapshot; ++i) bytes[i] = static_cast<std::uint8_t>(random());
  for (auto _ : state) registry.ApplySnapshot(*snapshot);
}
BENCHMARK(BM_ApplyPass)->Unit(benchmark::kMicrosecond);

// The simulator, stopped by closing its stdin.
class Simulator {
 public:
  Simulator() {
    const auto dir = std::filesystem::temp_directory_path();
    scenario_ = dir / ("monitor_bench_scenario." + std::to_string(::getpid()));
    portFile_ = dir / ("monitor_bench_port." + std::to_string(::getpid()));
    std::ofstream scenario(scenario_);
    for (int lcNo = 1; lcNo <= kSnapshotLCCount; ++lcNo) scenario << lcNo << ' ' << 1 + lcNo % 2 << " 1 1,2,3,4,5,6,7\n";
    scenario.close();
    // bench programs live in <build>/bench, the tools in <build>.
    const auto program = std::filesystem::read_symlink("/proc/self/exe").parent_path().parent_path() / "halvard-rcsim";
    const std::string command = program.string() + " --port 0 --scenario " + scenario_.string() + " >" + portFile_.string();
    pipe_ = ::popen(command.c_str(), "w");
    for (int i = 0; i < 100 && port_ == 0; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      std::ifstream(portFile_) >> port_;
    }
  }
  ~Simulator() {
    if (pipe_ != nullptr) ::pclose(pipe_);
    std::filesystem::remove(scenario_);
    std::filesystem::remove(portFile_);
  }
  int Port() const { return port_; }

 private:
  std::filesystem::path scenario_, portFile_;
  FILE* pipe_ = nullptr;
  int port_ = 0;
};

// One iteration is one poll of the real thread (period 0): the plan of LC 1
// changes with every answer the simulator serves.
void BM_FullPoll(benchmark::State& state) {
  Simulator sim;
  if (sim.Port() == 0) {
    state.SkipWithError("halvard-rcsim did not start");
    return;
  }
  TDBInfo noDatabase;
  TLCInfoDic registry(&noDatabase);
  FillRegistry(registry);
  TRCInfo rc;
  rc.Host = "127.0.0.1";
  rc.MonitoringPort = sim.Port();
  rc.MonitoringPeriod = 0;
  rc.MonitoringRetryPeriod = 1000;
  auto snapshot = std::make_unique<TVelmoraState>();
  TRCThread thread(&rc, snapshot.get(), &registry, "");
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
