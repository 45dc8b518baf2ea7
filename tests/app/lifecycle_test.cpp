// The server process as a whole: start with no more configuration than a free
// port (the default port may be taken by a server started by hand), the single
// instance, the signals that carry commands, and the start-up failures.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "free_port.h"
#include "halvard_process.h"

namespace hvd {
namespace {

using namespace std::chrono_literals;
using test::FreePort;
using test::HalvardApp;

// Room for the program and its libraries, not for the stacks of all its threads.
constexpr int kAddressSpaceKb = 100'000;

std::string PortOnly(int port) { return "[COM-ENV]\nAPP_CTRL_PORT=" + std::to_string(port) + "\n"; }

TEST(LifecycleTest, StartsWithDefaultsAndEndsOnSigterm) {
  HalvardApp app;
  const int port = FreePort();
  app.WriteIni(PortOnly(port));
  auto server = app.Start();
  ASSERT_TRUE(server->WaitForOutput("포트 : " + std::to_string(port), 20s)) << server->Stdout() << server->Stderr();
  EXPECT_NE(server->Stdout().find("가동중"), std::string::npos);

  // A second copy ends at once with the guard's debug text; the first keeps serving.
  auto second = app.Start();
  EXPECT_EQ(second->Wait(10s), 3);
  EXPECT_NE(second->Stderr().find("Named Mutex already exist. skip Application Init.."), std::string::npos);

  // Reload and reconnect never end the server.
  server->Signal(SIGHUP);
  server->Signal(SIGUSR1);
  std::this_thread::sleep_for(300ms);
  EXPECT_TRUE(server->Running());

  server->Signal(SIGTERM);
  EXPECT_EQ(server->Wait(20s), 0) << server->Stderr();
  EXPECT_FALSE(std::filesystem::exists(app.runtimeDir() / "Halvard.sock"));

  // The lock went with the process: the next start succeeds.
  auto third = app.Start();
  ASSERT_TRUE(third->WaitForOutput(std::to_string(port), 20s)) << third->Stderr();
  third->Signal(SIGINT);
  EXPECT_EQ(third->Wait(20s), 0);
}

TEST(LifecycleTest, StartUpFailuresAreReportedAndEndTheProcess) {
  const int taken = FreePort();
  test::PortHolder other(taken);  // something else holds the port
  ASSERT_TRUE(other.Held());

  // Each on a free port of its own, should the failure come only after the bind.
  const std::pair<std::string, std::string> cases[] = {
      {PortOnly(taken), "Could not bind socket. Address and port are already in use."},
      {PortOnly(FreePort()) + "[L10N]\nLANGUAGE=French\n", "Language name shall be included in LangNames property!"},
      {PortOnly(FreePort()) + "[DBMS]\nDBMS_TYPE=MARIADB\n[MARIADB]\nUSER_PW=not-enciphered\n",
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
}

// A start-up that cannot have its threads (here: no address space for their
// stacks) ends with status 1 and says what failed; it must not wait for ever
// on the threads it did start, holding the lock and deaf to SIGTERM.
TEST(LifecycleTest, StartUpWithoutRoomForItsThreadsEndsWithStatus1) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "an address-space limit leaves a sanitizer no room for its shadow memory";
#endif
  HalvardApp app;
  app.WriteIni(PortOnly(FreePort()));
  test::ChildProcess server("/bin/sh", {"-c", "ulimit -v " + std::to_string(kAddressSpaceKb) + " && exec \"$0\"",
                                        (app.appDir() / "halvard").string()},
                            app.appDir(), app.Environment());
  const auto status = server.Wait(30s);
  if (!status) server.Signal(SIGKILL);
  ASSERT_TRUE(status.has_value()) << "start-up hangs\n" << server.Stderr();
  EXPECT_EQ(*status, 1) << server.Stderr();
  const std::string log = server.Stderr();
  EXPECT_NE(log.find("start-up failed: "), std::string::npos) << log;
  EXPECT_TRUE(log.find("thread") != std::string::npos || log.find("memory") != std::string::npos) << log;
}

}  // namespace
}  // namespace hvd
