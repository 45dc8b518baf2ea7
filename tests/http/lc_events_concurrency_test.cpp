// The LC event stream GET /api/lc/events over real sockets: what a client
// reads first, the changes after each snapshot, catching up after a
// reconnect (also while events come and clients go), clients that do not
// read, that vanish or that send what no stream reads.
#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <thread>
#include <vector>

#include "event_stream_client.h"
#include "fake_service_host.h"
#include "http/http_server.h"
#include "http_client.h"
#include "monitor/lc_registry.h"

namespace hvd {
namespace {

using namespace std::chrono_literals;
using test::TEventStreamClient;
using test::TSseEvent;

// The number of an event id "<run>-<number>"; 0 for none.
std::uint64_t NumberOf(const std::string& id) {
  const std::size_t dash = id.find('-');
  return dash == std::string::npos ? 0 : std::stoull(id.substr(dash + 1));
}

class LCEventsTest : public ::testing::Test {
 protected:
  static constexpr int kLCs = 1000;

  LCEventsTest() : registry_(&db_), server_(host_, 0, {}, {}, {}, &board_) {
    for (int lcNo = 1; lcNo <= kLCs; ++lcNo) {
      TLCInfo info;
      info.lcNo = lcNo;
      info.name = "A crossing with a name of some length, number " + std::to_string(lcNo);
      info.lcType = 2;
      info.monitored = true;
      info.latitude = "37.5";
      info.longitude = "127.0";
      registry_.TEST_SetLCInfo(lcNo, info);
    }
    board_.Reload(registry_);
    board_.SetRCConfigured(true, registry_);
    board_.PollDone(true, registry_);
    server_.Activate();
  }

  // A snapshot that turns the communication fault of `lcNos` to `on`.
  void Snapshot(const std::vector<int>& lcNos, bool on) {
    for (int lcNo : lcNos) {
      TLCInfo info = *registry_.TEST_Snapshot(lcNo);
      info.commFail = on;
      registry_.TEST_SetLCInfo(lcNo, info);
    }
    board_.PollDone(true, registry_);
  }
  std::vector<int> All() const {
    std::vector<int> all;
    for (int lcNo = 1; lcNo <= kLCs; ++lcNo) all.push_back(lcNo);
    return all;
  }
  // Waits until the server holds `count` streams; false after 10 s.
  bool StreamsBecome(std::size_t count) {
    for (int i = 0; i < 1000 && server_.TEST_EventStreamCount() != count; ++i)
      std::this_thread::sleep_for(10ms);
    return server_.TEST_EventStreamCount() == count;
  }

  test::TFakeServiceHost host_;
  TDBInfo db_;
  TLCRegistry registry_;
  TLCStatusBoard board_;
  THttpServer server_;
};

TEST_F(LCEventsTest, FirstTheRCStateThenOnlyTheChangesOfEachSnapshot) {
  for (int version : {11, 10}) {
    SCOPED_TRACE(version);
    TEventStreamClient client(server_.BoundPort(), "", version);
    const auto& header = client.Header();
    EXPECT_NE(header.find("200 OK"), std::string::npos) << header;
    EXPECT_NE(header.find("Content-Type: text/event-stream"), std::string::npos) << header;
    const auto hello = client.Next();
    ASSERT_TRUE(hello);
    EXPECT_EQ(hello->type, "rc");
    EXPECT_EQ(hello->data.substr(0, 36), R"({"configured":true,"reachable":true,)");
    EXPECT_FALSE(client.Next(300ms)) << "nothing else until a change";
    ASSERT_TRUE(StreamsBecome(1));

    Snapshot({7}, true);
    const auto change = client.Next();
    ASSERT_TRUE(change);
    EXPECT_EQ(change->type, "lc");
    EXPECT_NE(change->data.find(R"("lcNo":7,)"), std::string::npos);
    EXPECT_NE(change->data.find(R"("state":"comm-lost")"), std::string::npos);
    EXPECT_EQ(change->data.find(R"("lcNo":8,)"), std::string::npos);
    Snapshot({7}, false);
    ASSERT_TRUE(client.Next());
  }
  EXPECT_TRUE(StreamsBecome(0));
}

TEST_F(LCEventsTest, AReturningClientGetsWhatItMissedOrAReset) {
  std::string last;
  {
    TEventStreamClient client(server_.BoundPort());
    last = client.Next()->id;
  }
  Snapshot({3}, true);
  Snapshot({4}, true);
  TEventStreamClient back(server_.BoundPort(), last);
  EXPECT_EQ(back.Next()->type, "rc");
  EXPECT_NE(back.Next()->data.find(R"("lcNo":3,)"), std::string::npos);
  EXPECT_NE(back.Next()->data.find(R"("lcNo":4,)"), std::string::npos);
  EXPECT_FALSE(back.Next(200ms));

  TEventStreamClient stranger(server_.BoundPort(), "feedbeef-12");
  stranger.Next();
  const auto reset = stranger.Next();
  ASSERT_TRUE(reset);
  EXPECT_EQ(reset->type, "reset");
}

TEST_F(LCEventsTest, AClientThatLeavesRightAfterTheGreetingMissesNothing) {
  std::string last;
  {
    TEventStreamClient client(server_.BoundPort());
    last = client.Next()->id;
  }
  Snapshot({3}, true);
  Snapshot({4}, true);
  {  // back, and gone again before reading what it missed
    TEventStreamClient back(server_.BoundPort(), last);
    const auto hello = back.Next();
    ASSERT_TRUE(hello);
    ASSERT_EQ(hello->type, "rc");
    if (!hello->id.empty()) last = hello->id;  // what a browser names next time
  }
  TEventStreamClient again(server_.BoundPort(), last);
  ASSERT_EQ(again.Next()->type, "rc");
  const auto missed = again.Next();
  ASSERT_TRUE(missed) << "the changes of LC 3 and 4 were lost without a reset";
  if (missed->type != "reset") {
    EXPECT_NE(missed->data.find(R"("lcNo":3,)"), std::string::npos) << missed->data;
    EXPECT_NE(again.Next()->data.find(R"("lcNo":4,)"), std::string::npos);
  }
}

TEST_F(LCEventsTest, AReplayBeyondTheStreamsBoundEndsWithAResetAndTheStreamGoesOn) {
  std::string last;
  {
    TEventStreamClient client(server_.BoundPort());
    last = client.Next()->id;
  }
  // Each snapshot changes all 1,000 LCs (some 300 KB an event): together
  // more than a stream may queue, fewer than the board holds.
  bool on = true;
  for (int i = 0; i < 6; ++i, on = !on) Snapshot(All(), on);
  const auto held = board_.Greeting(last);
  ASSERT_NE(held.events.back()->type, "reset") << "all of them are still held";
  std::size_t bytes = 0;
  for (const auto& event : held.events) bytes += event->data.size();
  ASSERT_GT(bytes, TEventStreamLimits{}.maxQueuedBytes);

  TEventStreamClient back(server_.BoundPort(), last);
  EXPECT_EQ(back.Next()->type, "rc");
  std::optional<TSseEvent> reset;
  ASSERT_NO_THROW(reset = back.Next()) << "closed with the client at the newest id";
  ASSERT_TRUE(reset);
  EXPECT_EQ(reset->type, "reset");
  EXPECT_EQ(NumberOf(reset->id), held.newest) << "after it, the client has all up to the newest";
  Snapshot({1}, on);
  const auto after = back.Next();
  ASSERT_TRUE(after) << "the stream goes on after the reset";
  EXPECT_EQ(after->type, "lc");
  EXPECT_EQ(NumberOf(after->id), held.newest + 1);
}

// Clients that leave after 1, 2, 3 or 4 events (right after the greeting
// too) and come back with the last id they got, while events are published:
// each sees every event from its first greeting on. The events are fewer and
// smaller than the board holds and a stream queues, so none needs a reset.
TEST_F(LCEventsTest, ClientsThatComeAndGoWithTheirLastIdMissNoEvent) {
  constexpr int kClients = 6;
  constexpr int kEvents = 200;
  static_assert(kEvents < TLCStatusBoard::kHeldEvents);
  struct TClientRecord {
    std::uint64_t start = 0;  // the number its first greeting carried
    std::set<std::uint64_t> seen;
    int resets = 0, visits = 0;
    bool gaveUp = false;
  };
  std::vector<TClientRecord> records(kClients);
  std::atomic<std::uint64_t> lastPublished{0};  // set once all are published
  std::atomic<int> greeted{0};
  std::vector<std::thread> clients;
  for (int c = 0; c < kClients; ++c) {
    clients.emplace_back([&, c] {
      TClientRecord& record = records[static_cast<std::size_t>(c)];
      const auto giveUp = std::chrono::steady_clock::now() + 120s;  // only when events are lost
      std::string last;  // the Last-Event-ID a browser would send
      std::uint64_t lastNumber = 0;
      for (int visit = 0;; ++visit) {
        record.visits = visit + 1;
        if (std::chrono::steady_clock::now() > giveUp) {
          record.gaveUp = true;
          return;
        }
        TEventStreamClient client(server_.BoundPort(), last);
        for (int read = 0; read <= visit % 4; ++read) {
          const std::uint64_t end = lastPublished;
          if (end != 0 && lastNumber >= end) return;
          std::optional<TSseEvent> event;
          try {
            event = client.Next(200ms);
          } catch (const std::runtime_error&) {
            break;  // closed: comes back
          }
          if (!event) break;  // nothing yet: comes back all the same
          if (!event->id.empty()) {
            last = event->id;
            lastNumber = NumberOf(last);
          }
          if (record.start == 0) {
            record.start = lastNumber;
            ++greeted;
          }
          if (event->type == "lc") record.seen.insert(lastNumber);
          if (event->type == "reset") ++record.resets;
        }
      }
    });
  }
  while (greeted < kClients) std::this_thread::sleep_for(1ms);
  for (int i = 0; i < kEvents; ++i) {
    Snapshot({1 + i % 50}, i / 50 % 2 == 0);  // one LC's change: one small event
    std::this_thread::sleep_for(1ms);         // while the clients come and go
  }
  lastPublished = NumberOf(board_.Greeting("").events[0]->id);
  for (auto& client : clients) client.join();

  for (int c = 0; c < kClients; ++c) {
    SCOPED_TRACE("client " + std::to_string(c));
    const TClientRecord& record = records[static_cast<std::size_t>(c)];
    EXPECT_FALSE(record.gaveUp);
    EXPECT_EQ(record.resets, 0);
    EXPECT_GT(record.visits, 1);
    std::vector<std::uint64_t> missed;
    for (std::uint64_t n = record.start + 1; n <= lastPublished; ++n)
      if (!record.seen.count(n)) missed.push_back(n);
    EXPECT_TRUE(missed.empty()) << missed.size() << " events missed, the first " << missed[0];
  }
}

// Nothing is read after a stream's request: what a client sends ends it.
TEST_F(LCEventsTest, AClientThatSendsAnythingAfterItsRequestIsClosed) {
  const std::pair<const char*, std::string> cases[] = {
      {"an upload", std::string(64 * 1024, 'x')},
      {"a request behind it", "GET /www/index.html HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"},
  };
  for (const auto& [what, bytes] : cases) {
    SCOPED_TRACE(what);
    TEventStreamClient client(server_.BoundPort());
    ASSERT_TRUE(client.Next());
    ASSERT_TRUE(StreamsBecome(1));
    boost::system::error_code ignored;  // the server may close before all is sent
    boost::asio::write(client.Socket(), boost::asio::buffer(bytes), ignored);
    EXPECT_TRUE(client.ClosedByServer(10s)) << "what the client sent was read and dropped";
    EXPECT_TRUE(StreamsBecome(0));
  }
  // A request that comes with the stream's, in one write: read with it, never answered.
  test::TTestClient pipelined(server_.BoundPort());
  pipelined.SendRaw(
      "GET /api/lc/events HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"
      "GET /www/index.html HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
  const auto header = pipelined.Read(true);
  EXPECT_EQ(header.result_int(), 200u);
  EXPECT_TRUE(pipelined.ClosedByServer(10s)) << "a stream began with a request behind it";
  EXPECT_TRUE(StreamsBecome(0));
}

TEST_F(LCEventsTest, AClientThatNeverReadsIsClosedAndTheOthersKeepUp) {
  TEventStreamClient stuck(server_.BoundPort());
  ASSERT_TRUE(stuck.Next());  // then never read again
  TEventStreamClient reader(server_.BoundPort());
  ASSERT_TRUE(reader.Next());
  ASSERT_TRUE(StreamsBecome(2));
  // Every snapshot changes all 1,000 LCs (some 200 KB an event) until the
  // stuck client's socket buffers and its queue are full.
  bool on = true;
  for (int i = 0; i < 200 && server_.TEST_EventStreamCount() == 2; ++i, on = !on) {
    Snapshot(All(), on);
    const auto event = reader.Next();
    ASSERT_TRUE(event) << "the reader waits behind the stuck client";
    ASSERT_EQ(event->type, "lc");
  }
  EXPECT_TRUE(StreamsBecome(1)) << "the stuck client is closed";
  EXPECT_EQ(server_.TEST_ConnectionCount(), 1u);
  Snapshot({1}, on);
  EXPECT_TRUE(reader.Next());
}

TEST_F(LCEventsTest, AThousandClientsThatConnectAndVanishLeaveNothingBehind) {
  {
    std::vector<std::unique_ptr<TEventStreamClient>> clients;
    for (int i = 0; i < 1000; ++i)
      clients.push_back(std::make_unique<TEventStreamClient>(server_.BoundPort()));
    for (std::size_t i = 0; i < clients.size(); i += 100) ASSERT_TRUE(clients[i]->Next());
    ASSERT_TRUE(StreamsBecome(1000));
    Snapshot({9}, true);  // fanned out while they go
  }                       // all vanish at once
  EXPECT_TRUE(StreamsBecome(0));
  for (int i = 0; i < 500 && server_.TEST_ConnectionCount() != 0; ++i)
    std::this_thread::sleep_for(10ms);
  EXPECT_EQ(server_.TEST_ConnectionCount(), 0u);

  TEventStreamClient after(server_.BoundPort());
  ASSERT_TRUE(after.Next());
  Snapshot({9}, false);
  EXPECT_TRUE(after.Next());
}

TEST_F(LCEventsTest, StreamsOutliveTheIdleTimeOutAndCloseWithTheServer) {
  test::TFakeServiceHost host;
  THttpServerLimits limits;
  limits.idleTimeout = 200ms;
  THttpServer server(host, 0, limits, {}, {}, &board_);
  server.Activate();
  TEventStreamClient client(server.BoundPort());
  ASSERT_TRUE(client.Next());
  EXPECT_FALSE(client.ClosedByServer(600ms)) << "a stream is not idle";
  EXPECT_EQ(server.TEST_ConnectionCount(), 1u) << "it counts toward the connection bound";
  server.Deactivate();
  EXPECT_TRUE(client.ClosedByServer(5s));
}

// One stream on a loopback socket pair, run on the test's own thread.
TEST(EventStreamTest, ACommentLineAtEveryHeartbeatAndTheEndWhenTheClientGoes) {
  namespace net = boost::asio;
  for (const bool chunked : {false, true}) {
    SCOPED_TRACE(chunked);
    net::io_context io;
    net::ip::tcp::acceptor acceptor(io, {net::ip::make_address("127.0.0.1"), 0});
    net::ip::tcp::socket client(io);
    client.connect(acceptor.local_endpoint());
    auto socket = std::make_shared<net::ip::tcp::socket>(acceptor.accept());
    int ended = 0;
    TEventStreamLimits limits;
    limits.heartbeat = 40ms;
    auto stream = std::make_shared<TEventStream>(TStreamHandOver{*socket, socket, chunked}, limits,
                                                 [&](TEventStream*) { ++ended; });
    stream->Start({FrameOf(TLCStatusEvent{0, "r-1", "rc", "{}"})}, 0);
    stream.reset();  // it lives on its own operations
    socket.reset();
    io.run_for(150ms);
    std::string got(4096, '\0');
    got.resize(client.read_some(net::buffer(got)));
    const std::string hello =
        chunked ? "1c\r\nid: r-1\nevent: rc\ndata: {}\n\n\r\n" : "id: r-1\nevent: rc\ndata: {}\n\n";
    const std::string beat = chunked ? "3\r\n:\n\n\r\n" : ":\n\n";
    ASSERT_EQ(got.substr(0, hello.size()), hello);
    EXPECT_GE((got.size() - hello.size()) / beat.size(), 2u) << got;
    EXPECT_EQ(got.substr(hello.size(), beat.size()), beat);
    client.close();
    io.run_for(100ms);
    EXPECT_EQ(ended, 1);
  }
}

}  // namespace
}  // namespace hvd
