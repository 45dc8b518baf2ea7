// The listener under load and through its lifecycle: the dispatch bound,
// refused oversized requests, binding, restart and shutdown with connections
// open or requests in flight.
#include <future>
#include <stdexcept>
#include <thread>

#include <gtest/gtest.h>

#include "http/http_server.h"
#include "http_test_support.h"

namespace hvd {
namespace {

using namespace std::chrono_literals;
using test::Fetch;

constexpr std::string_view kReload = "/datasnap/rest/TServerMethods/ReloadLCInfo";
constexpr std::string_view kEcho = "/datasnap/rest/TServerMethods/EchoString/a";

// A port that was free a moment ago.
std::uint16_t FreePort() {
  boost::asio::io_context io;
  boost::asio::ip::tcp::acceptor probe(io, {boost::asio::ip::tcp::v4(), 0});
  return probe.local_endpoint().port();
}

class HttpServerTest : public ::testing::Test {
 protected:
  test::TFakeServiceHost host_;
};

TEST_F(HttpServerTest, RequestBeyondThe32InDispatchIsRefusedUntilOneEnds) {
  THttpServer server(host_, 0);
  server.Activate();
  host_.Hold();
  std::vector<std::future<THttpResponse>> held;
  for (int i = 0; i < 32; ++i)
    held.push_back(std::async(std::launch::async, [&] { return Fetch(server.BoundPort(), "GET", kReload); }));
  host_.WaitForReloads(32);

  const THttpResponse refused = Fetch(server.BoundPort(), "GET", kEcho);
  EXPECT_EQ(refused.result_int(), 500u);
  EXPECT_EQ(refused.body(), "Maximum number of concurrent connections exceeded.  Please try again later");

  host_.Release();
  for (auto& answer : held) EXPECT_EQ(answer.get().body(), R"({"result":["{\"LCTotal\": 7}"]})");
  EXPECT_EQ(Fetch(server.BoundPort(), "GET", kEcho).result_int(), 200u) << "the slots are given back";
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
  EXPECT_EQ(Fetch(server.BoundPort(), "POST", path + "?x", {}, std::string(60000, 'b')).result_int(), 500u)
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
  const std::uint16_t port = FreePort();
  THttpServer server(host_, port);
  for (int run = 0; run < 2; ++run) {
    SCOPED_TRACE(run);
    server.Activate();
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
  // An idle time-out far beyond the test's own: only closing the connections lets Deactivate return.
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
  auto inFlight = std::async(std::launch::async, [&] {
    try {
      return Fetch(server.BoundPort(), "GET", kReload).result_int();
    } catch (const std::exception&) {
      return 0u;  // the answer may be cut
    }
  });
  host_.WaitForReloads(1);
  auto deactivated = std::async(std::launch::async, [&] { server.Deactivate(); });
  std::this_thread::sleep_for(50ms);  // let Deactivate reach the running request
  host_.Release();
  deactivated.get();
  EXPECT_FALSE(server.Active());
  const unsigned status = inFlight.get();
  EXPECT_TRUE(status == 200u || status == 0u) << status;
}

TEST_F(HttpServerTest, ConnectionsBeyondTheBoundAreClosedAtOnce) {
  THttpServer server(host_, 0, THttpServerLimits{.maxConnections = 2});
  server.Activate();
  test::TTestClient a(server.BoundPort());
  test::TTestClient b(server.BoundPort());
  ASSERT_EQ(a.Request("GET", kEcho).result_int(), 200u);
  ASSERT_EQ(b.Request("GET", kEcho).result_int(), 200u);
  test::TTestClient c(server.BoundPort());
  EXPECT_TRUE(c.ClosedByServer());
}

}  // namespace
}  // namespace hvd
