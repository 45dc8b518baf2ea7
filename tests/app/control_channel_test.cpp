#include "app/control_channel.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/command_queue.h"
#include "app/control_request.h"
#include "test_paths.h"

namespace hvd {
namespace {

using nlohmann::json;

// A test client: connects to the control socket, writes bytes, reads lines.
class Client {
 public:
  explicit Client(const std::filesystem::path& socket) {
    fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strcpy(address.sun_path, socket.c_str());
    connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    const timeval timeout{10, 0};  // a lost reply fails the test instead of hanging it
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
  }
  ~Client() { ::close(fd_); }
  bool connected() const { return connected_; }

  void Send(const std::string& bytes) { ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL); }

  // The next line without its line end; empty when the server closed the connection.
  std::string ReadLine() {
    for (;;) {
      if (const auto end = buffer_.find('\n'); end != std::string::npos) {
        std::string line = buffer_.substr(0, end);
        buffer_.erase(0, end + 1);
        return line;
      }
      char chunk[4096];
      const ssize_t n = ::read(fd_, chunk, sizeof chunk);
      if (n <= 0) return {};
      buffer_.append(chunk, static_cast<std::size_t>(n));
    }
  }

  json Request(const std::string& command) {
    Send(json{{"Command", command}}.dump() + "\n");
    return json::parse(ReadLine());
  }

 private:
  int fd_ = -1;
  bool connected_ = false;
  std::string buffer_;
};

std::vector<TAppCommand> Drain(TCommandQueue& queue) {
  std::vector<TAppCommand> taken;
  while (auto command = queue.TryTake()) taken.push_back(*command);
  return taken;
}

class ControlChannelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ::setenv("HALVARD_RUNTIME_DIR", runtime_.path().c_str(), 1);
    socket_ = runtime_.path() / "Halvard.sock";
  }
  void TearDown() override { ::unsetenv("HALVARD_RUNTIME_DIR"); }

  // A channel answering with HandleControlRequest into queue_.
  std::unique_ptr<TControlChannel> MakeChannel() {
    auto channel = std::make_unique<TControlChannel>();
    channel->SetRequestHandler([this](const json& request) { return HandleControlRequest(request, queue_); });
    channel->SetServerName(std::string(kControlServerName));
    return channel;
  }

  test::TempDir runtime_;
  std::filesystem::path socket_;
  TCommandQueue queue_;
};

TEST_F(ControlChannelTest, AnswersSeveralRequestsOnOneConnectionInOrder) {
  auto channel = MakeChannel();
  channel->Start();
  Client client(socket_);
  ASSERT_TRUE(client.connected());
  // One write carrying four requests, the last with a CR LF line end.
  client.Send("{\"Command\":\"ReloadLCInfo\"}\n{\"Command\":\"Restart\"}\nnot json at all\n{\"Command\":\"reloadlcinfo\"}\r\n");
  const auto first = json::parse(client.ReadLine());
  const auto second = json::parse(client.ReadLine());
  const auto third = json::parse(client.ReadLine());
  const auto fourth = json::parse(client.ReadLine());
  EXPECT_EQ(first["Command"], "ReloadLCInfo");
  EXPECT_EQ(second["Command"], "Restart");
  EXPECT_FALSE(third.contains("Command"));  // a line that is no JSON object: a request without "Command"
  EXPECT_TRUE(third.contains("CurrentTime"));
  EXPECT_EQ(fourth["Command"], "reloadlcinfo");
  for (const auto& reply : {first, second, third, fourth}) EXPECT_EQ(reply["Result"], "ok");
  EXPECT_EQ(Drain(queue_), std::vector<TAppCommand>{TAppCommand::ReloadLCInfo});
}

TEST_F(ControlChannelTest, ServesManyClientsAtOnce) {
  auto channel = MakeChannel();
  channel->Start();
  constexpr int kClients = 12;  // more than the worker pool
  constexpr int kRequests = 20;
  std::vector<std::thread> clients;
  std::atomic<int> okReplies{0};
  for (int c = 0; c < kClients; ++c) {
    clients.emplace_back([&] {
      Client client(socket_);
      for (int r = 0; r < kRequests; ++r)
        if (client.Request("Reconnect")["Result"] == "ok") ++okReplies;
    });
  }
  for (auto& t : clients) t.join();
  EXPECT_EQ(okReplies, kClients * kRequests);
  EXPECT_EQ(Drain(queue_).size(), static_cast<std::size_t>(kClients * kRequests));
}

TEST_F(ControlChannelTest, SocketIsOwnerOnlyAndRemovedOnStop) {
  auto channel = MakeChannel();
  channel->Start();
  struct stat status {};
  ASSERT_EQ(::stat(socket_.c_str(), &status), 0);
  EXPECT_TRUE(S_ISSOCK(status.st_mode));
  EXPECT_EQ(status.st_mode & 0777, 0600u);
  ASSERT_EQ(::stat(runtime_.path().c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 0777, 0700u);
  channel->Stop();
  EXPECT_FALSE(std::filesystem::exists(socket_));
  EXPECT_FALSE(Client(socket_).connected());
}

TEST_F(ControlChannelTest, ReplacesStaleSocketButNotALiveOne) {
  {  // a socket file left behind by a crashed run: bound, never unlinked
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strcpy(address.sun_path, socket_.c_str());
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ::close(fd);
  }
  ASSERT_TRUE(std::filesystem::exists(socket_));
  auto live = MakeChannel();
  ASSERT_NO_THROW(live->Start());
  EXPECT_EQ(Client(socket_).Request("AppClose")["Result"], "ok");

  auto intruder = MakeChannel();
  EXPECT_THROW(intruder->Start(), std::runtime_error);
  intruder.reset();  // must not remove the live server's socket
  EXPECT_EQ(Client(socket_).Request("Reconnect")["Result"], "ok");
}

TEST_F(ControlChannelTest, StartNeedsAHandler) {
  TControlChannel channel;
  channel.SetServerName(std::string(kControlServerName));
  EXPECT_THROW(channel.Start(), std::runtime_error);
  EXPECT_FALSE(std::filesystem::exists(socket_));
}

TEST_F(ControlChannelTest, OverlongLineDropsOnlyThatClient) {
  auto channel = MakeChannel();
  channel->Start();
  Client flooder(socket_);
  Client neighbour(socket_);
  flooder.Send(std::string(TControlChannel::kMaxLineBytes + 8192, 'x'));
  EXPECT_EQ(flooder.ReadLine(), "");  // closed without a reply
  EXPECT_EQ(neighbour.Request("Restart")["Result"], "ok");
}

TEST_F(ControlChannelTest, StopWithClientsConnectedReturnsPromptly) {
  auto channel = MakeChannel();
  channel->Start();
  Client idle(socket_);
  Client halfway(socket_);
  halfway.Send("{\"Command\":\"Rel");  // a request cut in the middle
  Client answered(socket_);
  EXPECT_EQ(answered.Request("Restart")["Result"], "ok");

  const auto begin = std::chrono::steady_clock::now();
  channel->Stop();
  EXPECT_LT(std::chrono::steady_clock::now() - begin, std::chrono::seconds(5));  // generous: joins, no time-outs
  EXPECT_EQ(idle.ReadLine(), "");  // dropped
  EXPECT_EQ(halfway.ReadLine(), "");
  EXPECT_TRUE(Drain(queue_).empty());
}

// halvard-ctl against a live channel, and without one.
TEST_F(ControlChannelTest, CtlToolSendsCommandAndReportsUnreachableServer) {
  const auto tool = test::BinaryDir() / "halvard-ctl";
  ASSERT_TRUE(std::filesystem::exists(tool)) << "build the halvard-ctl target";
  auto run = [&](const std::string& args, std::string& out) {
    out.clear();
    FILE* pipe = ::popen((tool.string() + " " + args + " 2>/dev/null").c_str(), "r");
    char chunk[512];
    while (std::fgets(chunk, sizeof chunk, pipe)) out += chunk;
    return WEXITSTATUS(::pclose(pipe));
  };
  std::string out;
  EXPECT_NE(run("reload", out), 0);  // nothing listens yet
  EXPECT_EQ(out, "");

  auto channel = MakeChannel();
  channel->Start();
  EXPECT_EQ(run("reload", out), 0);
  EXPECT_EQ(json::parse(out)["Command"], "ReloadLCInfo");
  EXPECT_EQ(run("--socket " + socket_.string() + " close", out), 0);
  EXPECT_EQ(run("--raw 'Say \"hi\"'", out), 0);
  EXPECT_EQ(json::parse(out)["Command"], "Say \"hi\"");
  EXPECT_EQ(run("frobnicate", out), 2);
  EXPECT_EQ(Drain(queue_), (std::vector<TAppCommand>{TAppCommand::ReloadLCInfo, TAppCommand::AppClose}));
}

}  // namespace
}  // namespace hvd
