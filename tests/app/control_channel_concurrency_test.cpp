// The channel's threads under load and at shutdown (also run under ThreadSanitizer).
#include <atomic>
#include <chrono>
#include <thread>

#include "control_channel_fixture.h"

namespace hvd::test {
namespace {

TEST_F(ControlChannelTest, ServesManyClientsAtOnce) {
  auto channel = MakeChannel();
  channel->Start();
  constexpr int kClients = 12;  // more than the worker pool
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
  EXPECT_EQ(Drain(queue_).size(), static_cast<std::size_t>(kClients * kRequests));
}

TEST_F(ControlChannelTest, StopWithClientsConnectedReturnsPromptly) {
  auto channel = MakeChannel();
  channel->Start();
  ControlClient idle(socket_);
  ControlClient halfway(socket_);
  halfway.Send("{\"Command\":\"Rel");  // a request cut in the middle
  ControlClient answered(socket_);
  EXPECT_EQ(answered.Request("Restart")["Result"], "ok");

  const auto begin = std::chrono::steady_clock::now();
  channel->Stop();
  EXPECT_LT(std::chrono::steady_clock::now() - begin, std::chrono::seconds(5));  // generous: joins, no time-outs
  EXPECT_EQ(idle.ReadLine(), "");  // dropped
  EXPECT_EQ(halfway.ReadLine(), "");
  EXPECT_TRUE(Drain(queue_).empty());
}

}  // namespace
}  // namespace hvd::test
