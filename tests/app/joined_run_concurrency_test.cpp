// Callers that arrive during a run share its outcome, its result or its
// failure (also run under ThreadSanitizer).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "app/joined_run.h"

namespace hvd {
namespace {

TEST(JoinedRun, CallersDuringARunShareItsResultOrItsFailure) {
  // The same join is checked once for a run that returns and once for a run that throws.
  for (const bool fails : {false, true}) {
    SCOPED_TRACE(fails ? "failing run" : "answering run");
    TJoinedRun<int> run;
    std::atomic<int> runs{0};
    constexpr int kJoiners = 7;
    std::vector<std::string> outcomes(kJoiners + 1);
    std::vector<std::thread> joiners;
    // A runtime_error's message becomes the outcome, so shared failures compare just like shared
    // results.
    const auto call = [&](std::string& outcome, auto&& work) {
      try {
        outcome = std::to_string(run.Run(work));
      } catch (const std::runtime_error& e) {
        outcome = e.what();
      }
    };
    const auto work = [&] {
      // Inside the first run, the other callers are started, then it spins until TEST_Waiting
      // shows all kJoiners are waiting on this run.
      if (++runs == 1) {  // the first run holds on until every other caller waits for it
        for (int i = 1; i <= kJoiners; ++i)
          joiners.emplace_back([&, i] { call(outcomes[i], [&] { return ++runs * 0; }); });
        while (run.TEST_Waiting() < kJoiners)
          std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
      if (fails) throw std::runtime_error("no registry");
      return 42;
    };
    int served = 0;
    try {
      // The callback receives how many callers the run served: 1 + kJoiners = 8.
      outcomes[0] = std::to_string(run.Run(work, [&](int callers) { served = callers; }));
    } catch (const std::runtime_error& e) {
      outcomes[0] = e.what();
    }
    for (auto& joiner : joiners) joiner.join();
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(served, kJoiners + 1) << "the run's one log line would miscount its callers";
    EXPECT_EQ(outcomes, std::vector<std::string>(kJoiners + 1, fails ? "no registry" : "42"));
    // Once the run is over, a later call runs its own work.
    EXPECT_EQ(run.Run([] { return 7; }), 7) << "a call after the run starts a new one";
  }
}

}  // namespace
}  // namespace hvd
