#include <sys/stat.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <stdexcept>
#include <thread>
#include <vector>

#include "control_channel_fixture.h"

namespace hvd::test {
namespace {

TEST_F(ControlChannelTest, AnswersSeveralRequestsOnOneConnectionInOrder) {
  auto channel = MakeChannel();
  channel->Start();
  ControlClient client(socket_);
  ASSERT_TRUE(client.connected());
  // One write carrying four requests, the last with a CR LF line end.
  client.Send(
      "{\"Command\":\"ReloadLCInfo\"}\n{\"Command\":\"Restart\"}\nnot json at "
      "all\n{\"Command\":\"reloadlcinfo\"}\r\n");
  const auto first = json::parse(client.ReadLine());
  const auto second = json::parse(client.ReadLine());
  const auto third = json::parse(client.ReadLine());
  const auto fourth = json::parse(client.ReadLine());
  EXPECT_EQ(first["Command"], "ReloadLCInfo");
  EXPECT_EQ(second["Command"], "Restart");
  EXPECT_FALSE(third.contains("Command"));
  EXPECT_EQ(third["Error"], "the request is not JSON");
  EXPECT_EQ(fourth["Command"], "reloadlcinfo");
  EXPECT_EQ(first["Result"], "ok");
  for (const auto& reply : {second, third, fourth}) EXPECT_EQ(reply["Result"], "error") << reply;
  EXPECT_EQ(Drain(queue_), std::vector<TAppCommand>{TAppCommand::ReloadLCInfo});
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
  EXPECT_FALSE(ControlClient(socket_).connected());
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
  EXPECT_EQ(ControlClient(socket_).Request("AppClose")["Result"], "ok");

  auto intruder = MakeChannel();
  EXPECT_THROW(intruder->Start(), std::runtime_error);
  intruder.reset();  // must not remove the live server's socket
  EXPECT_EQ(ControlClient(socket_).Request("Reconnect")["Result"], "ok");
}

TEST_F(ControlChannelTest, StartNeedsAHandler) {
  TControlChannel channel;
  channel.SetSocketPath(socket_);
  EXPECT_THROW(channel.Start(), std::runtime_error);
  EXPECT_FALSE(std::filesystem::exists(socket_));
}

// A failure nobody foresaw inside a request is a log line and a dropped client,
// never the end of the process or of the channel.
TEST_F(ControlChannelTest, FailingRequestIsLoggedAndDropsOnlyItsClient) {
  TControlChannel channel;
  channel.SetRequestHandler([](const json& request) -> std::string {
    if (request.value("Command", "") == "Fail") throw std::length_error("field value too large");
    return R"({"Result":"ok"})";
  });
  channel.SetSocketPath(socket_);
  channel.Start();
  testing::internal::CaptureStderr();
  ControlClient failing(socket_);
  failing.Send("{\"Command\":\"Fail\"}\n");
  EXPECT_EQ(failing.ReadLine(), "");  // closed without a reply
  const std::string log = testing::internal::GetCapturedStderr();
  EXPECT_NE(
      log.find(
          " ERROR control channel: a request failed, its client is dropped: field value too large"),
      std::string::npos)
      << log;
  EXPECT_EQ(ControlClient(socket_).Request("Reconnect")["Result"], "ok");
}

TEST_F(ControlChannelTest, OverlongLineDropsOnlyThatClient) {
  auto channel = MakeChannel();
  channel->Start();
  ControlClient flooder(socket_);
  ControlClient neighbour(socket_);
  flooder.Send(std::string(TControlChannel::kMaxLineBytes + 8192, 'x'));
  EXPECT_EQ(flooder.ReadLine(), "");  // closed without a reply
  EXPECT_EQ(neighbour.Request("Restart")["Result"], "error");
}

// A client that asks and never reads its replies holds nobody else up, and
// loses its place once a reply has waited for it for the send time-out.
TEST_F(ControlChannelTest, ClientThatNeverReadsHoldsNobodyUp) {
  auto channel = MakeChannel(TControlChannel::kIdleTimeout, std::chrono::milliseconds(300));
  channel->Start();
  ControlClient hog(socket_);
  ControlClient neighbour(socket_);
  constexpr int kRequests = 4000;  // replies far beyond what the socket buffers hold
  std::string requests;
  for (int i = 0; i < kRequests; ++i) requests += "{\"Command\":\"Restart\"}\n";
  hog.Send(requests);
  EXPECT_EQ(neighbour.Request("Restart")["Result"], "error");
  ASSERT_TRUE(hog.WaitForHangUp(std::chrono::seconds(10))) << "never dropped";
  int replies = 0;
  while (!hog.ReadLine().empty()) ++replies;
  EXPECT_LT(replies, kRequests) << "never dropped";
  EXPECT_EQ(neighbour.Request("Reconnect")["Result"], "ok");
}

// Held connections that keep sending junk once filled every place and locked
// out every real command: a new client now takes the longest-held place.
TEST_F(ControlChannelTest, ANewClientAtTheBoundTakesThePlaceHeldLongest) {
  auto channel = MakeChannel();
  channel->Start();
  std::vector<std::unique_ptr<ControlClient>> clients;
  for (std::size_t i = 0; i < TControlChannel::kMaxClients; ++i) {
    clients.push_back(std::make_unique<ControlClient>(socket_));
    ASSERT_EQ(clients.back()->Request("Junk")["Result"], "error") << i;  // each one admitted
  }
  ControlClient command(socket_);
  EXPECT_EQ(command.Request("ReloadLCInfo")["Result"], "ok") << "locked out by held connections";
  EXPECT_TRUE(clients.front()->ClosedByServer()) << "the longest-held place was not taken";
  EXPECT_EQ(clients.back()->Request("Junk")["Result"], "error") << "a newer client lost its place";
}

// halvard-ctl against a live channel, and without one.
TEST_F(ControlChannelTest, CtlToolSendsCommandAndReportsUnreachableServer) {
  const auto tool = BinaryDir() / "halvard-ctl";
  ASSERT_TRUE(std::filesystem::exists(tool)) << "build the halvard-ctl target";
  auto run = [&](const std::string& args, std::string& out) {
    out.clear();
    // The tool finds the channel's socket in the runtime folder its environment names.
    const std::string command = "HALVARD_RUNTIME_DIR=" + runtime_.path().string() + " " +
                                tool.string() + " " + args + " 2>/dev/null";
    FILE* pipe = ::popen(command.c_str(), "r");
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
  EXPECT_EQ(run("--raw 'Say \"hi\"'", out), 3) << "a refused command counts as success";
  EXPECT_EQ(json::parse(out)["Command"], "Say \"hi\"");
  EXPECT_EQ(run("frobnicate", out), 2);
  EXPECT_EQ(Drain(queue_),
            (std::vector<TAppCommand>{TAppCommand::AppClose, TAppCommand::ReloadLCInfo}));
}

}  // namespace
}  // namespace hvd::test
