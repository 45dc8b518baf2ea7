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

}  // namespace
}  // namespace hvd
