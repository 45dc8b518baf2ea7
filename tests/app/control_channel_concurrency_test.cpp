// The channel under load from threads, with idle clients and at shutdown (also
// run under ThreadSanitizer).
#include <atomic>
#include <chrono>
#include <thread>

#include "control_channel_fixture.h"

namespace hvd::test {
namespace {

TEST_F(ControlChannelTest, ServesManyClientsAtOnce) {
  auto channel = MakeChannel();
  channel->Start();
  constexpr int kClients = 12;  // their requests interleave on the channel's one thread
  constexpr int kRequests = 20;
  std::vector<std::thread> clients;
  std::atomic<int> okReplies{0};
  for (int c = 0; c < kClients; ++c) {
    clients.emplace_back([&] {
      ControlClient client(socket_);
      for (int r = 0; r < kRequests; ++r)
        if (client.Request("Reconnect")["Result"] == "ok") ++okReplies;
    });
  }
  for (auto& t : clients) t.join();
  EXPECT_EQ(okReplies, kClients * kRequests);
  EXPECT_EQ(Drain(queue_),
            std::vector<TAppCommand>{TAppCommand::Reconnect});  // waiting once, not 240 times
}

TEST_F(ControlChannelTest, StopWithClientsConnectedReturnsPromptly) {
  using namespace std::chrono_literals;
  // An idle time-out far beyond the test: Stop must not wait for it.
  auto channel = MakeChannel(1h);
  channel->Start();
  ControlClient idle(socket_);
  ControlClient halfway(socket_);
  halfway.Send("{\"Command\":\"Rel");  // a request cut in the middle
  ControlClient answered(socket_);
  EXPECT_EQ(answered.Request("Restart")["Result"], "error");

  const auto begin = std::chrono::steady_clock::now();
  channel->Stop();
  EXPECT_LT(std::chrono::steady_clock::now() - begin, 10min);
  EXPECT_EQ(idle.ReadLine(), "");  // dropped
  EXPECT_EQ(halfway.ReadLine(), "");
  EXPECT_TRUE(Drain(queue_).empty());
}

TEST_F(ControlChannelTest, IdleClientsAreDroppedSoThatLaterOnesGetIn) {
  using namespace std::chrono_literals;
  auto channel = MakeChannel(500ms);
  channel->Start();
  ControlClient active(socket_);
  ControlClient dripping(socket_);  // bytes, but never a whole request in time
  std::vector<std::unique_ptr<ControlClient>> silent;
  while (silent.size() + 2 < TControlChannel::kMaxClients)
    silent.push_back(std::make_unique<ControlClient>(socket_));

  const std::string request = R"({"Command":"Restart"})";
  // 1.2 s: more than twice the idle time-out. Should this machine stall the
  // test for half the time-out, the active client may rightly be dropped too,
  // and is asked no more.
  auto lastReply = std::chrono::steady_clock::now();
  bool activeAsks = true;
  for (std::size_t i = 0; i < 12; ++i) {
    activeAsks = activeAsks && std::chrono::steady_clock::now() - lastReply < 250ms;
    if (activeAsks) {
      EXPECT_EQ(active.Request("Restart")["Result"], "error") << "a client that keeps asking stays";
    }
    lastReply = std::chrono::steady_clock::now();
    dripping.Send(request.substr(i, 1));
    std::this_thread::sleep_for(100ms);
  }
  dripping.Send(request.substr(12) + "\n");
  EXPECT_EQ(dripping.ReadLine(), "") << "dropped before its request was whole";

  ControlClient late(socket_);
  late.Send(request + "\n");
  const std::string reply = late.ReadLine();
  ASSERT_NE(reply, "") << "the table is still full of silent clients";
  EXPECT_EQ(json::parse(reply)["Result"], "error");
}

}  // namespace
}  // namespace hvd::test
