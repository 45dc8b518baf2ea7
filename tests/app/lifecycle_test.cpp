// The server process as a whole: start with no more configuration than port 0
// (the default port may be taken by a server started by hand; the server
// reports the port it got), the single instance, the signals that carry
// commands, and the start-up failures.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "free_port.h"
#include "halvard_process.h"
#include "http_client.h"
#include "sim_rc.h"

namespace hvd {
namespace {

using namespace std::chrono_literals;
using test::HalvardApp;

// Room for the program and its libraries, not for the stacks of all its threads.
constexpr int kAddressSpaceKb = 100'000;

std::string PortOnly(int port) { return "[COM-ENV]\nAPP_CTRL_PORT=" + std::to_string(port) + "\n"; }

TEST(LifecycleTest, StartsWithDefaultsAndEndsOnSigterm) {
  test::SimRC rc("3 2\n", {});
  HalvardApp app;
  app.WriteIni(PortOnly(0) + "RC_IP=127.0.0.1\nRC_MNTR_PORT=" + std::to_string(rc.Port()) + "\n");
  auto server = app.Start();
  ASSERT_TRUE(server->WaitForOutput("가동중, 포트 : 0", 20s))
      << server->Stdout() << server->Stderr();
  const auto port = app.WaitForPort(*server, 20s);
  ASSERT_TRUE(port) << server->Stderr();
  EXPECT_EQ(test::Fetch(static_cast<std::uint16_t>(*port), "GET",
                        "/datasnap/rest/TServerMethods/EchoString/up")
                .body(),
            R"({"result":["up"]})");

  // A second copy ends at once with the guard's debug text; the first keeps serving.
  auto second = app.Start();
  EXPECT_EQ(second->Wait(10s), 3);
  EXPECT_NE(second->Stderr().find("Named Mutex already exist. skip Application Init.."),
            std::string::npos);

  // Reload and reconnect never end the server. They run in turn, so the RC
  // asked on a second connection shows that both have run.
  ASSERT_TRUE(rc.WaitForLines(1, 20s));
  server->Signal(SIGHUP);
  server->Signal(SIGUSR1);
  const auto secondConnection = [&] {
    const auto lines = rc.Lines();
    return !lines.empty() && lines.back().connection == 2;
  };
  for (int i = 0; i < 1500 && !secondConnection(); ++i) std::this_thread::sleep_for(20ms);
  EXPECT_TRUE(secondConnection()) << server->Stderr();
  EXPECT_TRUE(server->Running());

  server->Signal(SIGTERM);
  EXPECT_EQ(server->Wait(20s), 0) << server->Stderr();
  EXPECT_FALSE(std::filesystem::exists(app.runtimeDir() / "Halvard.sock"));

  // The lock went with the process: the next start succeeds.
  auto third = app.Start();
  ASSERT_TRUE(app.WaitForPort(*third, 20s)) << third->Stderr();
  third->Signal(SIGINT);
  EXPECT_EQ(third->Wait(20s), 0);
}

TEST(LifecycleTest, StartUpFailuresAreReportedAndEndTheProcess) {
  test::PortHolder other;  // something else holds a port
  ASSERT_TRUE(other.Held());

  // Each on a port of its own, should the failure come only after the bind.
  const std::pair<std::string, std::string> cases[] = {
      {PortOnly(other.Port()), "Could not bind socket. Address and port are already in use."},
      {PortOnly(0) + "[L10N]\nLANGUAGE=French\n",
       "Language name shall be included in LangNames property!"},
      {PortOnly(0) + "[DBMS]\nDBMS_TYPE=MARIADB\n[MARIADB]\nUSER_PW=not-enciphered\n",
       "[MARIADB] USER_PW"},
  };
  for (const auto& [ini, failure] : cases) {
    SCOPED_TRACE(ini);
    HalvardApp app;
    app.WriteIni(ini);
    auto server = app.Start();
    EXPECT_EQ(server->Wait(30s), 1);
    EXPECT_NE(server->Stderr().find(failure), std::string::npos) << server->Stderr();
  }

  // A port file that cannot be written stops start-up: whoever waits for it is told.
  HalvardApp app;
  app.WriteIni(PortOnly(0));
  auto server = app.Start({{"HALVARD_PORT_FILE", (app.appDir() / "missing" / "port").string()}});
  EXPECT_EQ(server->Wait(30s), 1);
  EXPECT_NE(server->Stderr().find("cannot write the port file"), std::string::npos)
      << server->Stderr();
}

// The lock's fault keeps its fixed text and says its cause on the next line.
TEST(LifecycleTest, ALockThatCannotBeTakenSaysWhyOnTheNextLine) {
  HalvardApp app;
  app.WriteIni(PortOnly(0));
  const std::filesystem::path notAFolder = app.appDir() / "Velmora.ini";
  std::filesystem::create_directory(app.runtimeDir() / "Halvard.lock");
  struct TCase {
    const char* fault;
    std::map<std::string, std::string> environment;
    std::vector<std::string> cause;
  };
  const std::vector<TCase> cases = {
      {"lock file that cannot be opened", {}, {"Halvard.lock", "Is a directory"}},
      {"runtime folder that is a file",
       {{"HALVARD_RUNTIME_DIR", notAFolder.string()}},
       {notAFolder.string()}},
  };
  for (const auto& c : cases) {
    auto server = app.Start(c.environment);
    EXPECT_EQ(server->Wait(30s), 2) << c.fault;
    const std::string log = server->Stderr();
    const auto fault = log.find("Named Mutex create fault.\n");
    ASSERT_NE(fault, std::string::npos) << c.fault << "\n" << log;
    const auto next = log.find('\n', fault) + 1;
    const std::string line = log.substr(next, log.find('\n', next) - next);
    for (const auto& part : c.cause)
      EXPECT_NE(line.find(part), std::string::npos) << c.fault << "\n" << log;
  }
}

// A start-up that cannot have its threads (here: no address space for their
// stacks) ends with status 1 and says what failed; it must not wait for ever
// on the threads it did start, holding the lock and deaf to SIGTERM.
TEST(LifecycleTest, StartUpWithoutRoomForItsThreadsEndsWithStatus1) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "an address-space limit leaves a sanitizer no room for its shadow memory";
#endif
  HalvardApp app;
  app.WriteIni(PortOnly(0));
  test::ChildProcess server(
      "/bin/sh",
      {"-c", "ulimit -v " + std::to_string(kAddressSpaceKb) + " && exec \"$0\"",
       (app.appDir() / "halvard").string()},
      app.appDir(), app.Environment());
  const auto status = server.Wait(30s);
  if (!status) server.Signal(SIGKILL);
  ASSERT_TRUE(status.has_value()) << "start-up hangs\n" << server.Stderr();
  EXPECT_EQ(*status, 1) << server.Stderr();
  const std::string log = server.Stderr();
  EXPECT_NE(log.find("start-up failed: "), std::string::npos) << log;
  EXPECT_TRUE(log.find("thread") != std::string::npos || log.find("memory") != std::string::npos)
      << log;
}

}  // namespace
}  // namespace hvd
