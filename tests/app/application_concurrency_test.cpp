// The application's two REST control calls under a flood (also run under
// ThreadSanitizer): calls that arrive while one is running join it.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <fstream>
#include <set>
#include <sstream>
#include <thread>

#include "app/application.h"
#include "app/server_view.h"
#include "http_client.h"
#include "reported_port.h"
#include "sim_rc.h"
#include "test_paths.h"

namespace hvd {
namespace {

using namespace std::chrono_literals;

struct SilentView : TServerView {
  void ShowSettings(const std::string&, std::int32_t, bool) override {}
  void ShowVersion(std::string_view) override {}
  void ShowStatus(TServerStatus, bool) override {}
  void ShowFailure(std::string_view) override {}
};

// A silent RC holds every poll for the whole read time-out, so each real
// Reconnect waits for it; a flood of calls must cost one such wait, not one each.
TEST(ApplicationFlood, ConcurrentReconnectsJoinTheOneInProgress) {
  test::SimRC rc("1 1\n", {"--misbehave", "silent"});
  test::TempDir dir;
  const auto portFile = dir.path() / "port";
  // No database (port 1); the RC thread retries only after the test is over.
  std::ofstream(dir.path() / "Velmora.ini")
      << "[DBMS]\nDBMS_TYPE=MARIADB\n[MARIADB]\nPORT=1\nUSER_PW=yfxAfCa5kDdz8ZhDzcUGHw==\n[COM-ENV]"
         "\nAPP_CTRL_PORT=0"
      << "\nRC_IP=127.0.0.1\nRC_MNTR_PORT=" << rc.Port()
      << "\nRC_MNTR_RETRYPERIOD=600\nRC_BIG_ENDIAN=1\n";

  SilentView view;
  TApplication app(dir.path(), view,
                   {.runtimeDir = dir.path() / "run",
                    .portFile = portFile,
                    .cipherKey = {.hexKey = "4876642d4170702d5365727665722d31"}});
  app.Create();
  const auto port = static_cast<std::uint16_t>(test::ReadReportedPort(portFile).value_or(0));
  ASSERT_TRUE(rc.WaitForLines(1, 10s));  // the first thread is now waiting for its answer

  constexpr int kCallers = 8;
  testing::internal::CaptureStderr();  // the operators' log
  std::vector<std::thread> callers;
  std::vector<std::string> answers(kCallers);
  for (int i = 0; i < kCallers; ++i)
    callers.emplace_back([&, i] {
      answers[i] = test::Fetch(port, "GET", "/datasnap/rest/TServerMethods/Reconnect").body();
    });
  for (auto& caller : callers) caller.join();
  const std::string log = testing::internal::GetCapturedStderr();
  for (const auto& answer : answers) EXPECT_EQ(answer, R"({"result":["{\"Result\": \"Done\"}"]})");
  // One line for the run, not one per caller.
  std::istringstream lines(log);
  std::vector<std::string> commandLines;
  for (std::string line; std::getline(lines, line);)
    if (line.find("command Reconnect from REST") != std::string::npos) commandLines.push_back(line);
  ASSERT_EQ(commandLines.size(), 1u) << log;
  EXPECT_TRUE(commandLines[0].ends_with(" INFO command Reconnect from REST: one run for 8 callers"))
      << log;

  // One real run: the first thread and the one that replaced it (every run
  // has ended when its callers return), each asking once.
  EXPECT_EQ(app.TEST_RCThreadsStarted(), 2u);
  // The first thread's close notice may come before the new thread's request.
  const auto asking = [&rc] {
    std::set<int> connections;
    for (const auto& line : rc.Lines())
      if (line.command == 2) connections.insert(line.connection);
    return connections.size();
  };
  const auto end = std::chrono::steady_clock::now() + 10s;
  while (asking() < 2 && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(20ms);
  EXPECT_EQ(asking(), 2u);
  EXPECT_TRUE(app.TEST_RCThreadRunning());
}

}  // namespace
}  // namespace hvd
