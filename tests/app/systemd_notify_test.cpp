// The notices to systemd, read from a notify socket of the test's own: READY
// with the status line once start-up is done, the watchdog heartbeat that a
// stuck HTTP I/O thread stops and that comes back when it moves again, and
// STOPPING on close.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <future>
#include <string>
#include <thread>

#include "app/application.h"
#include "app/server_view.h"
#include "http/http_server.h"
#include "test_paths.h"

namespace hvd {
namespace {

using namespace std::chrono_literals;

struct QuietView : TServerView {
  void ShowSettings(const std::string&, std::int32_t, bool) override {}
  void ShowVersion(std::string_view) override {}
  void ShowStatus(TServerStatus, bool) override {}
  void ShowFailure(std::string_view) override {}
};

// A datagram socket where systemd's would be.
class NotifySocket {
 public:
  explicit NotifySocket(const std::filesystem::path& path)
      : fd_(::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0)) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
      throw std::runtime_error("bind");
  }
  ~NotifySocket() { ::close(fd_); }

  // The next notice, or "" when none comes within `wait`.
  std::string Next(std::chrono::milliseconds wait) {
    timeval timeout{static_cast<time_t>(wait.count() / 1000),
                    static_cast<suseconds_t>(wait.count() % 1000 * 1000)};
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    char buffer[4096];
    const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
    return n > 0 ? std::string(buffer, static_cast<std::size_t>(n)) : std::string();
  }
  // Waits up to `wait` for a notice containing `text`.
  bool WaitFor(std::string_view text, std::chrono::milliseconds wait) {
    const auto end = std::chrono::steady_clock::now() + wait;
    while (std::chrono::steady_clock::now() < end)
      if (Next(100ms).find(text) != std::string::npos) return true;
    return false;
  }
  // Counts the notices containing `text` that have arrived, and drops them all.
  int Drain(std::string_view text) {
    int count = 0;
    for (std::string notice; !(notice = Next(10ms)).empty();)
      if (notice.find(text) != std::string::npos) ++count;
    return count;
  }

 private:
  int fd_;
};

TEST(SystemdNotify, ReadyThenAHeartbeatThatAStuckIoThreadStopsThenStopping) {
  test::TempDir dir;
  // MariaDB on a port nobody listens on: start-up goes on without it.
  std::ofstream(dir.path() / "Velmora.ini")
      << "[DBMS]\nDBMS_TYPE=MARIADB\n[MARIADB]\nPORT=1\n[COM-ENV]\nAPP_CTRL_PORT=0\n";
  NotifySocket notices(dir.path() / "notify");

  QuietView view;
  TApplication app(dir.path(), view,
                   {.runtimeDir = dir.path() / "run",
                    .portFile = dir.path() / "port",  // port 0: the system's choice, reported
                    .cipherKey = {.hexKey = "4876642d4170702d5365727665722d31"},
                    // A heartbeat every 200 ms.
                    .systemd = {.notifySocket = dir.path() / "notify", .watchdog = 400ms}});
  app.Create();
  auto loop =
      std::async(std::launch::async, [&] { app.Run(); });  // READY=1 comes from the main loop
  const std::string ready = notices.Next(5000ms);
  EXPECT_NE(ready.find("READY=1"), std::string::npos) << ready;
  EXPECT_NE(
      ready.find("STATUS=running, port " + std::to_string(app.TEST_HttpServer()->BoundPort()) +
                 ", RC not configured, 0 LCs"),
      std::string::npos)
      << ready;
  EXPECT_TRUE(notices.WaitFor("WATCHDOG=1", 3000ms));

  std::promise<void> unblock;
  app.TEST_HttpServer()->TEST_RunOnIoThread(
      [moved = unblock.get_future().share()] { moved.wait(); });
  // Beats are sent and withheld on one thread, in order: once one has been
  // withheld, every notice sent before it has arrived; none may follow it
  // while the I/O thread stays stuck.
  const auto withheld = [&app](std::uint64_t count) {
    const auto end = std::chrono::steady_clock::now() + 5s;
    while (app.TEST_Systemd().TEST_BeatsWithheld() < count) {
      if (std::chrono::steady_clock::now() > end) return false;
      std::this_thread::sleep_for(10ms);
    }
    return true;
  };
  ASSERT_TRUE(withheld(1)) << "a stuck I/O thread stops the heartbeat";
  notices.Drain("WATCHDOG=1");
  ASSERT_TRUE(withheld(3));
  EXPECT_EQ(notices.Drain("WATCHDOG=1"), 0) << "no heartbeat while the I/O thread is stuck";
  unblock.set_value();
  EXPECT_TRUE(notices.WaitFor("WATCHDOG=1", 3000ms)) << "and it comes back once the thread moves";

  app.Commands().Post(TAppCommand::AppClose);
  EXPECT_TRUE(notices.WaitFor("STOPPING=1", 5000ms));
  loop.get();
}

}  // namespace
}  // namespace hvd
