// The log from many threads at once: lines stay whole and no repeat is lost
// (run under ThreadSanitizer too).
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "support/log.h"

namespace hvd {
namespace {

TEST(LogConcurrency, ThreadsFoldOneFailureWithoutLosingACount) {
  constexpr int kThreads = 8;
  constexpr int kEach = 500;
  std::vector<std::string> lines;  // written under the log's lock
  {
    // A clock that stands still: however long this machine takes, no minute passes.
    const auto start = std::chrono::system_clock::now();
    TLog log(
        TLogLevel::Info, [&](std::string_view line) { lines.emplace_back(line); },
        [start] { return start; });
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
      threads.emplace_back([&log, t] {
        for (int i = 0; i < kEach; ++i) {
          log.Folded(TLogLevel::Error, "database: NodeList failed at connect");
          if (i % 100 == 0) log.Info("thread ", t, " at ", i);
        }
      });
    for (auto& thread : threads) thread.join();
  }
  long long failures = 0;
  int failureLines = 0;
  for (const std::string& line : lines) {
    ASSERT_TRUE(line.ends_with('\n') && line.find('\n') == line.size() - 1) << line;
    if (line.find("ERROR database: NodeList failed at connect") == std::string::npos) continue;
    ++failureLines;
    const auto repeated = line.find("(repeated ");
    failures += repeated == std::string::npos ? 1 : std::stoll(line.substr(repeated + 10));
  }
  EXPECT_EQ(failures, kThreads * kEach);
  // The INFO lines between them leave the fold alone, and the clock stands
  // still: the first line and the count at the end, whatever the interleaving.
  EXPECT_LE(failureLines, 2);
}

}  // namespace
}  // namespace hvd
