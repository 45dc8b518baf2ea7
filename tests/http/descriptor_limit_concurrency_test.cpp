// The listener under a low open-file limit: the connection bound follows the
// limit the process got, and when accepts fail for want of descriptors, idle
// connections make room and the failure is logged. The server runs in a child
// process of its own, so that the limit and the descriptors the test's clients
// take do not share one table.
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "fake_service_host.h"
#include "http/http_server.h"
#include "test_paths.h"

namespace hvd {
namespace {

using namespace std::chrono_literals;

// A server in a child process whose open-file limit (soft and hard) is
// `descriptors`, of which `held` more are taken once it listens (as database
// connections would); its standard error goes to a file. Ends with the object.
class TServerInChild {
 public:
  explicit TServerInChild(rlim_t descriptors, int held = 0) {
    int toParent[2], toChild[2];
    if (::pipe(toParent) != 0 || ::pipe(toChild) != 0) throw std::runtime_error("pipe");
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(toParent[0]);
      ::close(toChild[1]);
      RunChild(descriptors, held, toParent[1], toChild[0]);
    }
    ::close(toParent[1]);
    ::close(toChild[0]);
    stop_ = toChild[1];
    std::uint16_t port = 0;
    if (::read(toParent[0], &port, sizeof port) != sizeof port) port = 0;
    ::close(toParent[0]);
    port_ = port;
  }
  ~TServerInChild() {
    ::close(stop_);
    int status = 0;
    ::waitpid(pid_, &status, 0);
  }
  TServerInChild(const TServerInChild&) = delete;
  TServerInChild& operator=(const TServerInChild&) = delete;

  std::uint16_t Port() const { return port_; }
  std::string Log() const {
    std::ostringstream text;
    text << std::ifstream(log_.path() / "stderr").rdbuf();
    return text.str();
  }

 private:
  [[noreturn]] void RunChild(rlim_t descriptors, int held, int report, int stop) {
    const int log = ::open((log_.path() / "stderr").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ::dup2(log, STDERR_FILENO);
    ::close(log);
    const rlimit limit{descriptors, descriptors};
    std::uint16_t port = 0;
    if (::setrlimit(RLIMIT_NOFILE, &limit) == 0) {
      test::TFakeServiceHost host;
      THttpServer server(host, 0);
      server.Activate();
      for (int i = 0; i < held; ++i) ::dup(STDERR_FILENO);
      port = server.BoundPort();
      (void)!::write(report, &port, sizeof port);
      char byte;
      while (::read(stop, &byte, 1) > 0) {
      }
      server.Deactivate();
    } else {
      (void)!::write(report, &port, sizeof port);
    }
    ::_exit(0);
  }

  test::TempDir log_;
  pid_t pid_ = -1;
  int stop_ = -1;
  std::uint16_t port_ = 0;
};

int Connect(std::uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// The status line of the answer to one request on a connection of its own,
// or empty when none comes within `limit`.
std::string StatusLine(std::uint16_t port, std::chrono::milliseconds limit) {
  const int fd = Connect(port);
  if (fd < 0) return {};
  const std::string request =
      "GET /datasnap/rest/TServerMethods/EchoString/a HTTP/1.1\r\nHost: x\r\n\r\n";
  (void)!::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
  pollfd readable{fd, POLLIN, 0};
  std::string answer;
  if (::poll(&readable, 1, static_cast<int>(limit.count())) == 1) {
    char text[256];
    const ssize_t n = ::read(fd, text, sizeof text);
    if (n > 0) answer.assign(text, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return answer.substr(0, answer.find("\r\n"));
}

// Generous: each newcomer waits in the backlog behind the idle connections
// while the server makes room for a few of them every 100 ms, which on a
// loaded machine takes seconds.
constexpr std::chrono::milliseconds kAnswered = 30s;

// Opens `count` connections that never send a byte.
std::vector<int> IdleConnections(std::uint16_t port, int count) {
  std::vector<int> idle;
  for (int i = 0; i < count; ++i) {
    if (const int fd = Connect(port); fd >= 0) idle.push_back(fd);
  }
  std::this_thread::sleep_for(300ms);  // accepted (or not) by now
  return idle;
}

std::size_t LinesWith(const std::string& log, std::string_view text) {
  std::istringstream lines(log);
  std::size_t count = 0;
  for (std::string line; std::getline(lines, line);) count += line.find(text) != std::string::npos;
  return count;
}

TEST(ConnectionBoundTest, FollowsTheDescriptorLimitLeavingRoomForTheRest) {
  struct TCase {
    std::size_t configured;
    std::uint64_t limit;
    std::size_t reserved, bound;
  };
  for (const auto& c : std::vector<TCase>{
           {10'000, 1'048'576, 64, 10'000},  // room enough: the configured bound
           {10'000, RLIM_INFINITY, 64, 10'000},
           {10'000, 1'024, 64, 480},  // a file answer holds a second descriptor
           {10'000, 64, 64, 16},      // a tiny limit: half of it kept for the rest
           {10'000, 3, 64, 1},        // never nothing at all
           {100, 1'024, 64, 100},
       }) {
    EXPECT_EQ(ConnectionBound(c.configured, c.limit, c.reserved), c.bound)
        << c.configured << " " << c.limit << " " << c.reserved;
  }
}

// With 64 descriptors, idle connections beyond what fits used to stall every
// newcomer in the backlog until their idle time-out.
TEST(DescriptorLimitTest, IdleConnectionsBeyondALowLimitLockNobodyOut) {
  TServerInChild server(64);
  ASSERT_NE(server.Port(), 0) << server.Log();
  const std::vector<int> idle = IdleConnections(server.Port(), 80);
  EXPECT_EQ(StatusLine(server.Port(), kAnswered), "HTTP/1.1 200 OK") << server.Log();
  EXPECT_EQ(StatusLine(server.Port(), kAnswered), "HTTP/1.1 200 OK");
  EXPECT_EQ(LinesWith(server.Log(), "leaves room for 16 connections"), 1u) << server.Log();
  for (const int fd : idle) ::close(fd);
}

// Descriptors run out before the bound is reached (the rest took more than
// was kept for it): the failed accept closes idle connections, and is logged
// once.
TEST(DescriptorLimitTest, AFailedAcceptClosesIdleConnectionsAndIsLoggedOnce) {
#if defined(__SANITIZE_ADDRESS__)
  // UBSan's type checks open a pipe to see whether memory is readable; with no
  // descriptor left they report a sound object as invalid and end the server.
  GTEST_SKIP() << "the sanitizer needs descriptors of its own, which this test takes away";
#endif
  TServerInChild server(64, 40);
  ASSERT_NE(server.Port(), 0) << server.Log();
  const std::vector<int> idle = IdleConnections(server.Port(), 80);
  for (int i = 0; i < 3; ++i)
    EXPECT_EQ(StatusLine(server.Port(), kAnswered), "HTTP/1.1 200 OK") << i << server.Log();
  const std::string log = server.Log();
  EXPECT_EQ(LinesWith(log, "Too many open files"), 1u) << log;
  EXPECT_EQ(LinesWith(log, "ERROR Could not accept a connection"), 1u) << log;
  for (const int fd : idle) ::close(fd);
}

}  // namespace
}  // namespace hvd
