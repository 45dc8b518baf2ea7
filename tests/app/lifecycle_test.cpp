// The server process as a whole: start without configuration, the single
// instance, the signals that carry commands, and the start-up failures.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "free_port.h"
#include "halvard_process.h"

namespace hvd {
namespace {

using namespace std::chrono_literals;
using test::HalvardApp;

using test::FreePort;

TEST(LifecycleTest, StartsWithoutConfigurationOnTheDefaultPortAndEndsOnSigterm) {
  HalvardApp app;
  auto server = app.Start();
  ASSERT_TRUE(server->WaitForOutput("포트 : 12022", 20s)) << server->Stdout() << server->Stderr();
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
  ASSERT_TRUE(third->WaitForOutput("12022", 20s)) << third->Stderr();
  third->Signal(SIGINT);
  EXPECT_EQ(third->Wait(20s), 0);
}

TEST(LifecycleTest, StartUpFailuresAreReportedAndEndTheProcess) {
  const int port = FreePort();
  // Something else holds the port.
  const int blocker = ::socket(AF_INET6, SOCK_STREAM, 0);
  int off = 0;
  ::setsockopt(blocker, IPPROTO_IPV6, IPV6_V6ONLY, &off, sizeof off);
  sockaddr_in6 addr{};
  addr.sin6_family = AF_INET6;
  addr.sin6_addr = in6addr_any;
  addr.sin6_port = htons(static_cast<uint16_t>(port));
  ASSERT_EQ(::bind(blocker, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(::listen(blocker, 1), 0);

  const std::pair<std::string, std::string> cases[] = {
      {"[COM-ENV]\nAPP_CTRL_PORT=" + std::to_string(port) + "\n",
       "Could not bind socket. Address and port are already in use."},
      {"[L10N]\nLANGUAGE=French\n", "Language name shall be included in LangNames property!"},
      {"[DBMS]\nDBMS_TYPE=MARIADB\n[MARIADB]\nUSER_PW=not-enciphered\n", "[MARIADB] USER_PW"},
  };
  for (const auto& [ini, failure] : cases) {
    SCOPED_TRACE(ini);
    HalvardApp app;
    app.WriteIni(ini);
    auto server = app.Start();
    EXPECT_EQ(server->Wait(30s), 1);
    EXPECT_NE(server->Stderr().find(failure), std::string::npos) << server->Stderr();
  }
  ::close(blocker);
}

}  // namespace
}  // namespace hvd
