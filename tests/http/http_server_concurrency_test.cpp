// The listener under load and through its lifecycle: the dispatch bound,
// refused oversized requests, the connection bound, idle and slow clients,
// binding, restart and shutdown with connections open or requests in flight.
#include <fstream>
#include <future>
#include <stdexcept>
#include <thread>

#include <gtest/gtest.h>

#include "chosen_port.h"
#include "fake_service_host.h"
#include "http/http_server.h"
#include "http_client.h"
#include "test_paths.h"

namespace hvd {
namespace {

using namespace std::chrono_literals;
using test::Fetch;

constexpr std::string_view kReload = "/datasnap/rest/TServerMethods/ReloadLCInfo";
constexpr std::string_view kEcho = "/datasnap/rest/TServerMethods/EchoString/a";

class HttpServerTest : public ::testing::Test {
 protected:
  test::TFakeServiceHost host_;
  boost::asio::io_context io_;
};

// Only the calls that wait on others take one of the 32 places; what the I/O
// thread answers at once (the page, files, quick operations, refusals) is
// served while slow calls hold them all.
TEST_F(HttpServerTest, ACallBeyondThe32WaitingIsRefusedWhileQuickAnswersGoOn) {
  test::TempDir dir;
  { std::ofstream(dir.path() / "app.js") << "var app = 1;"; }
  THttpServer server(host_, 0, {}, {}, TWebFileRoot{dir.path(), dir.path() / "halvard"});
  server.Activate();
  host_.Hold();
  std::vector<std::future<THttpResponse>> held;
  for (int i = 0; i < 32; ++i)
    held.push_back(
        std::async(std::launch::async, [&] { return Fetch(server.BoundPort(), "GET", kReload); }));
  host_.WaitForReloads(32);

  const THttpResponse refused = Fetch(server.BoundPort(), "GET", kReload);
  EXPECT_EQ(refused.result_int(), 500u);
  EXPECT_EQ(refused.body(),
            "Maximum number of concurrent connections exceeded.  Please try again later");
  const struct {
    std::string_view target;
    unsigned status;
  } quick[] = {{kEcho, 200},          {"/", 200},       {"/app.js", 200}, {"/missing.js", 404},
               {"/datasnapX/y", 404}, {"/health", 200}, {"/ready", 200},  {"/metrics", 200}};
  for (const auto& [target, status] : quick)
    EXPECT_EQ(Fetch(server.BoundPort(), "GET", target).result_int(), status) << target;

  host_.Release();
  for (auto& answer : held) EXPECT_EQ(answer.get().body(), R"({"result":["{\"LCTotal\": 7}"]})");
  EXPECT_EQ(Fetch(server.BoundPort(), "GET", kReload).result_int(), 200u)
      << "the slots are given back";
}

TEST_F(HttpServerTest, OversizedRequestsAreRefusedAndTheServerGoesOn) {
  THttpServer server(host_, 0);
  server.Activate();
  const std::string path = std::string(kEcho);
  {
    test::TTestClient client(server.BoundPort());
    const THttpResponse res = client.Request("GET", path, {{"X-Filler", std::string(9000, 'x')}});
    EXPECT_EQ(res.result_int(), 431u);
    EXPECT_TRUE(client.ClosedByServer());
  }
  {
    test::TTestClient client(server.BoundPort());
    client.SendRaw("POST " + path + " HTTP/1.1\r\nHost: x\r\nContent-Length: 70000\r\n\r\n");
    EXPECT_EQ(client.Read().result_int(), 413u);
  }
  {
    test::TTestClient client(server.BoundPort());
    client.SendRaw("GET " + path + " HTTP/1.1\r\nHost: x\r\nBad header line\r\n\r\n");
    EXPECT_EQ(client.Read().result_int(), 400u);
  }
  EXPECT_EQ(
      Fetch(server.BoundPort(), "POST", path + "?x", {}, std::string(60000, 'b')).result_int(),
      500u)
      << "a body within the bound is read (POST answers the error envelope)";
  EXPECT_EQ(Fetch(server.BoundPort(), "GET", path).result_int(), 200u);
}

TEST_F(HttpServerTest, TakenPortFailsWithTheBindTextAndLeavesTheServerInactive) {
  THttpServer first(host_, 0);
  first.Activate();
  THttpServer second(host_, first.BoundPort());
  try {
    second.Activate();
    FAIL() << "bound a port that is in use";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "Could not bind socket. Address and port are already in use.");
  }
  EXPECT_FALSE(second.Active());
}

TEST_F(HttpServerTest, ListensOnIPv6TooAndRestartsOnTheSamePort) {
  // A restart on the same port needs a port given in advance.
  std::unique_ptr<THttpServer> started;
  const auto port = static_cast<std::uint16_t>(test::StartOnChosenPort([&](int chosen) {
    started = std::make_unique<THttpServer>(host_, static_cast<std::uint16_t>(chosen));
    try {
      started->Activate();
      return true;
    } catch (const std::runtime_error& e) {
      if (std::string_view(e.what()).find("already in use") == std::string_view::npos) throw;
      return false;
    }
  }));
  THttpServer& server = *started;
  for (int run = 0; run < 2; ++run) {
    SCOPED_TRACE(run);
    if (run > 0) server.Activate();
    ASSERT_TRUE(server.Active());
    EXPECT_EQ(server.BoundPort(), port);
    EXPECT_EQ(Fetch(port, "GET", kEcho).result_int(), 200u);
    boost::asio::io_context io;
    boost::asio::ip::tcp::socket v6(io);
    boost::beast::error_code ec;
    v6.connect({boost::asio::ip::make_address("::1"), port}, ec);
    EXPECT_FALSE(ec) << ec.message();
    server.Deactivate();
    EXPECT_FALSE(server.Active());
  }
}

TEST_F(HttpServerTest, DeactivateClosesIdleKeepAliveConnectionsAtOnce) {
  // An idle time-out far beyond the test's own: only closing the connections lets Deactivate
  // return.
  THttpServer server(host_, 0, THttpServerLimits{.idleTimeout = 1h});
  server.Activate();
  std::vector<std::unique_ptr<test::TTestClient>> clients;
  for (int i = 0; i < 5; ++i) {
    clients.push_back(std::make_unique<test::TTestClient>(server.BoundPort()));
    ASSERT_EQ(clients.back()->Request("GET", kEcho).result_int(), 200u);
  }
  clients.push_back(std::make_unique<test::TTestClient>(server.BoundPort()));
  clients.back()->SendRaw("GET / HTTP/1.1\r\n");  // half a request

  server.Deactivate();
  for (auto& client : clients) EXPECT_TRUE(client->ClosedByServer());
}

TEST_F(HttpServerTest, DeactivateWaitsForARequestInFlight) {
  THttpServer server(host_, 0);
  server.Activate();
  host_.Hold();
  test::TTestClient client(server.BoundPort());
  client.SendRaw("GET " + std::string(kReload) + " HTTP/1.1\r\nHost: x\r\n\r\n");
  host_.WaitForReloads(1);
  // What Deactivate reports is whether the request was still in dispatch when it returned.
  auto deactivated = std::async(std::launch::async, [&] {
    server.Deactivate();
    return host_.ReloadsInProgress();
  });
  ASSERT_TRUE(client.ClosedByServer()) << "Deactivate never closed the connections";
  // Deactivate is past its closing step: one that does not wait returns now, still holding.
  EXPECT_EQ(deactivated.wait_for(500ms), std::future_status::timeout)
      << "returned with the request in dispatch";
  host_.Release();
  EXPECT_EQ(deactivated.get(), 0) << "returned with the request in dispatch";
  EXPECT_FALSE(server.Active());
}

TEST_F(HttpServerTest, AConnectionIdleForTheIdleTimeOutIsClosedAndABusyOneIsKept) {
  constexpr auto kIdle = 1s;
  const auto now = [] { return std::chrono::steady_clock::now(); };
  THttpServer server(host_, 0, THttpServerLimits{.idleTimeout = kIdle});
  server.Activate();
  const auto connected = now();
  test::TTestClient silent(server.BoundPort());  // connects and never sends
  auto silentClosed = std::async(std::launch::async, [&] {
    EXPECT_TRUE(silent.ClosedByServer());
    return now() - connected;
  });
  test::TTestClient busy(server.BoundPort());
  // A request every 200 ms for longer than the time-out: it counts from the
  // last request. Should this machine stall the test for half the time-out,
  // the server may rightly close it, and the rest is not asked.
  auto lastAnswer = now();
  while (now() - connected < 2 * kIdle) {
    std::this_thread::sleep_for(200ms);
    if (now() - lastAnswer > kIdle / 2) break;
    ASSERT_EQ(busy.Request("GET", kEcho).result_int(), 200u);
    lastAnswer = now();
  }
  EXPECT_GE(silentClosed.get(), kIdle) << "closed before its time-out";
  EXPECT_TRUE(busy.ClosedByServer()) << "idle after its last request";
}

TEST_F(HttpServerTest, AtTheBoundTheLongestIdleConnectionMakesRoomAndBusyOnesAreKept) {
  THttpServer server(host_, 0, THttpServerLimits{.maxConnections = 2});
  server.Activate();
  // The server marks a connection idle just after its answer is sent: each
  // is waited for, so that a is idle before b.
  const auto idle = [&server](std::size_t count) {
    const auto end = std::chrono::steady_clock::now() + 5s;
    while (server.TEST_IdleCount() < count && std::chrono::steady_clock::now() < end)
      std::this_thread::sleep_for(1ms);
    return server.TEST_IdleCount() == count;
  };
  test::TTestClient a(server.BoundPort());
  ASSERT_EQ(a.Request("GET", kEcho).result_int(), 200u);
  ASSERT_TRUE(idle(1));
  test::TTestClient b(server.BoundPort());
  ASSERT_EQ(b.Request("GET", kEcho).result_int(), 200u);
  ASSERT_TRUE(idle(2));

  test::TTestClient c(server.BoundPort());
  EXPECT_EQ(c.Request("GET", kEcho).result_int(), 200u) << "the newcomer is served";
  EXPECT_TRUE(a.ClosedByServer()) << "the longest-idle connection made room";
  EXPECT_EQ(b.Request("GET", kEcho).result_int(), 200u) << "the other one is kept";

  host_.Hold();  // both busy: their requests wait in dispatch
  const std::string reload = "GET " + std::string(kReload) + " HTTP/1.1\r\nHost: x\r\n\r\n";
  b.SendRaw(reload);
  c.SendRaw(reload);
  host_.WaitForReloads(2);
  test::TTestClient d(server.BoundPort());
  EXPECT_TRUE(d.ClosedByServer()) << "no idle connection to close: the newcomer is refused";
  host_.Release();
}

TEST_F(HttpServerTest, AThousandIdleConnectionsLockNobodyOut) {
  THttpServer server(host_, 0);
  server.Activate();
  boost::asio::io_context io;
  std::vector<boost::asio::ip::tcp::socket> idle;
  for (int i = 0; i < 1000; ++i) {
    idle.emplace_back(io).connect({boost::asio::ip::make_address("127.0.0.1"), server.BoundPort()});
  }
  for (int i = 0; i < 3000 && server.TEST_ConnectionCount() < 1000; ++i)
    std::this_thread::sleep_for(10ms);
  EXPECT_EQ(server.TEST_ConnectionCount(), 1000u);
  EXPECT_EQ(Fetch(server.BoundPort(), "GET", kEcho).body(), R"({"result":["a"]})");
}

// Requests written back to back in one go are answered in order, each
// exactly, the last one split across reads of the server.
TEST_F(HttpServerTest, PipelinedRequestsAreAnsweredInOrder) {
  THttpServer server(host_, 0);
  server.Activate();
  test::TTestClient client(server.BoundPort());
  constexpr int kRequests = 1000;  // about 60 KB: more than one read of the server
  const auto request = [](int i) {
    return "GET /datasnap/rest/TServerMethods/EchoString/" + std::to_string(i) +
           " HTTP/1.1\r\nHost: x\r\n\r\n";
  };
  std::string requests;
  for (int i = 0; i < kRequests - 1; ++i) requests += request(i);
  const std::string last = request(kRequests - 1);
  client.SendRaw(requests + last.substr(0, 20));
  for (int i = 0; i < kRequests - 1; ++i)
    ASSERT_EQ(client.Read().body(), "{\"result\":[\"" + std::to_string(i) + "\"]}") << i;
  client.SendRaw(last.substr(20));
  EXPECT_EQ(client.Read().body(), "{\"result\":[\"" + std::to_string(kRequests - 1) + "\"]}");
}

TEST_F(HttpServerTest, ASlowSenderIsAnswered408AtItsDeadlineWhileOthersAreServed) {
  THttpServer server(host_, 0, THttpServerLimits{.requestTimeout = 400ms});
  server.Activate();
  test::TTestClient slow(server.BoundPort());
  const std::string request = "GET " + std::string(kEcho) + " HTTP/1.1\r\nHost: x\r\nX-Drip: ";
  auto dripping = std::async(std::launch::async, [&] {
    try {
      for (int i = 0; i < 100; ++i) {  // far longer than the deadline
        slow.SendRaw(request.substr(i % request.size(), 1));
        std::this_thread::sleep_for(20ms);
      }
    } catch (const std::exception&) {  // the server closed the connection
    }
  });
  EXPECT_EQ(Fetch(server.BoundPort(), "GET", kEcho).result_int(), 200u);
  EXPECT_EQ(slow.Read().result_int(), 408u);
  EXPECT_TRUE(slow.ClosedByServer());
  dripping.get();
}

TEST_F(HttpServerTest, ALargeAnswerToASlowReaderGoesOnWhileBytesMoveAndIsCutWhenTheyStop) {
  test::TempDir dir;
  const std::string big(8 << 20, 'x');
  { std::ofstream(dir.path() / "big.js") << big; }
  // The kernel wakes a blocked writer only when a good part of its send buffer has drained, so the
  // time-out must exceed that pause; the slow reader still takes about twice the time-out in all.
  THttpServer server(host_, 0, THttpServerLimits{.writeTimeout = 1s}, {},
                     TWebFileRoot{dir.path(), dir.path()});
  server.Activate();

  const auto connect = [&] {
    auto socket = std::make_unique<boost::asio::ip::tcp::socket>(io_);
    socket->open(boost::asio::ip::tcp::v4());
    socket->set_option(boost::asio::socket_base::receive_buffer_size(16 * 1024));
    socket->connect({boost::asio::ip::make_address("127.0.0.1"), server.BoundPort()});
    const std::string get = "GET /big.js HTTP/1.1\r\nHost: x\r\n\r\n";
    boost::asio::write(*socket, boost::asio::buffer(get));
    return socket;
  };
  // Reads everything, about 16 KB every 4 ms: the whole takes longer than the time-out, yet bytes
  // never stop.
  auto slow = connect();
  std::size_t received = 0;
  const auto start = std::chrono::steady_clock::now();
  auto lastRead = start;
  std::chrono::steady_clock::duration longestGap{};
  std::vector<char> chunk(16 * 1024);
  boost::beast::error_code ec;
  while (received < big.size() && !ec) {
    received += slow->read_some(boost::asio::buffer(chunk), ec);
    longestGap = std::max(longestGap, std::chrono::steady_clock::now() - lastRead);
    lastRead = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(4ms);
  }
  // The server sees its bytes move only when the kernel wakes it, after up to half its send
  // buffer (at most tcp_wmem's largest) has drained at the reader's pace. On a machine so busy
  // that this pause, or a stall of the reader, may reach the time-out, the cut is right too.
  std::size_t largestSendBuffer = 4 << 20;
  {
    std::ifstream("/proc/sys/net/ipv4/tcp_wmem") >> largestSendBuffer >> largestSendBuffer >>
        largestSendBuffer;
  }
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const auto serverPause =
      std::chrono::duration<double>(largestSendBuffer / 2.0 / (received / seconds));
  if (longestGap + serverPause < 1s) {
    EXPECT_GE(received, big.size()) << ec.message();
  }
  EXPECT_GT(std::chrono::steady_clock::now() - start, 1s) << "too fast to show anything";
  slow.reset();
  for (int i = 0; i < 3000 && server.TEST_ConnectionCount() > 0; ++i)
    std::this_thread::sleep_for(10ms);

  // Stops reading: the answer is cut off once nothing has moved for the
  // time-out, which the server's connection count shows.
  auto stalled = connect();
  for (int i = 0; i < 3000 && server.TEST_ConnectionCount() == 0; ++i)
    std::this_thread::sleep_for(10ms);
  for (int i = 0; i < 3000 && server.TEST_ConnectionCount() > 0; ++i)
    std::this_thread::sleep_for(10ms);
  ASSERT_EQ(server.TEST_ConnectionCount(), 0u) << "a stalled reader was never cut off";
  received = 0;
  for (;;) {
    const std::size_t n = stalled->read_some(boost::asio::buffer(chunk), ec);
    received += n;
    if (ec) break;
  }
  EXPECT_LT(received, big.size()) << "a stalled reader was never cut off";
}

TEST_F(HttpServerTest, ShutdownWithFiveHundredOpenAnd32InDispatchEndsCleanly) {
  THttpServer server(host_, 0);
  server.Activate();
  std::vector<std::unique_ptr<test::TTestClient>> open;
  for (int i = 0; i < 500; ++i)
    open.push_back(std::make_unique<test::TTestClient>(server.BoundPort()));
  host_.Hold();
  std::vector<std::future<unsigned>> held;
  for (int i = 0; i < 32; ++i) {
    held.push_back(std::async(std::launch::async, [&] {
      try {
        return Fetch(server.BoundPort(), "GET", kReload).result_int();
      } catch (const std::exception&) {
        return 0u;
      }
    }));
  }
  host_.WaitForReloads(32);
  auto deactivated = std::async(std::launch::async, [&] { server.Deactivate(); });
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(deactivated.wait_for(0ms), std::future_status::timeout)
      << "did not wait for the requests in dispatch";
  host_.Release();
  deactivated.get();
  for (auto& answer : held) {
    const unsigned status = answer.get();
    EXPECT_TRUE(status == 200u || status == 0u) << status;
  }
  for (auto& client : open) EXPECT_TRUE(client->ClosedByServer());
  EXPECT_EQ(server.TEST_ConnectionCount(), 0u);
}

}  // namespace
}  // namespace hvd
