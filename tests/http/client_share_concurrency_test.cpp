// One client's share of the connections, over real sockets from several
// loopback addresses: event streams (never idle, so never closed to make
// room) beyond a client's share are refused, a connection beyond it too when
// none of the client's own is idle, a trusted proxy's connections count
// against the clients they forward, and a table full of streams still
// answers the health and readiness probes on its reserved places. Each
// refusal is a 503 with Retry-After, counted on /metrics and logged.
#include <gtest/gtest.h>

#include <future>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "event_stream_client.h"
#include "fake_service_host.h"
#include "http/http_server.h"
#include "http_client.h"
#include "monitor/lc_status_board.h"

namespace hvd {
namespace {

using namespace std::chrono_literals;
using test::TEventStreamClient;
using test::TTestClient;
namespace http = boost::beast::http;

constexpr std::string_view kEcho = "/datasnap/rest/TServerMethods/EchoString/a";
constexpr std::string_view kReload = "/datasnap/rest/TServerMethods/ReloadLCInfo";

// The value of the sample `series` (name and labels, as written) on a
// metrics page; -1 when the page has none.
long long SampleOf(const std::string& page, std::string_view series) {
  std::istringstream lines(page);
  for (std::string line; std::getline(lines, line);) {
    if (line.size() > series.size() && line.compare(0, series.size(), series) == 0 &&
        line[series.size()] == ' ')
      return std::stoll(line.substr(series.size() + 1));
  }
  return -1;
}

// The status of the answer to GET `target` on `client`'s connection, with
// Retry-After as a refusal for want of room carries it; 0 when the
// connection was dropped unanswered.
unsigned StatusOf(TTestClient& client, std::string_view target) {
  try {
    const auto res = client.Request("GET", target);
    if (res.result_int() == 503) {
      EXPECT_EQ(ToStd(res[http::field::retry_after]), "10");
    }
    return res.result_int();
  } catch (const std::exception&) {
    return 0;
  }
}

class ClientShareTest : public ::testing::Test {
 protected:
  void Serve(THttpServerLimits limits) {
    server_ = std::make_unique<THttpServer>(host_, 0, limits, TRestSessionLimits{}, TWebFileRoot{},
                                            &board_);
    server_->Activate();
  }
  std::uint16_t Port() const { return server_->BoundPort(); }

  // A stream from `from` whose header has come; its status line.
  std::string OpenStream(std::vector<std::unique_ptr<TEventStreamClient>>& streams,
                         std::string_view from) {
    streams.push_back(std::make_unique<TEventStreamClient>(Port(), "", 11, from));
    const std::string& header = streams.back()->Header();
    return header.substr(0, header.find("\r\n"));
  }
  // Waits until the server holds `count` streams; false after 10 s.
  bool StreamsBecome(std::size_t count) {
    for (int i = 0; i < 1000 && server_->TEST_EventStreamCount() != count; ++i)
      std::this_thread::sleep_for(10ms);
    return server_->TEST_EventStreamCount() == count;
  }
  long long Metric(std::string_view series, std::string_view from = "127.0.0.2") {
    return SampleOf(TTestClient(Port(), from).Request("GET", "/metrics").body(), series);
  }

  test::TFakeServiceHost host_;
  TLCStatusBoard board_;
  std::unique_ptr<THttpServer> server_;
};

TEST(ClientSharesTest, FollowTheBoundUnlessSetAndStreamsStayWithinConnections) {
  struct TCase {
    const char* what;
    std::size_t connections, streams, bound;
    TClientShares shares;
  };
  for (const auto& c : std::vector<TCase>{
           {"none set: any number", 0, 0, 10'000, {0, 0}},
           {"a tenth of the bound, a quarter of that for streams",
            kShareOfTheBound,
            kShareOfTheBound,
            10'000,
            {1'000, 250}},
           {"open-file limit 20,000", kShareOfTheBound, kShareOfTheBound, 9'964, {996, 249}},
           {"open-file limit 1,024: the least shares",
            kShareOfTheBound,
            kShareOfTheBound,
            476,
            {64, 16}},
           {"set: as set", 100, 10, 10'000, {100, 10}},
           {"streams beyond the connections: the connections'", 100, 500, 10'000, {100, 100}},
           {"streams not set under a connection share: the connections'",
            100,
            0,
            10'000,
            {100, 100}},
       }) {
    THttpServerLimits limits;
    limits.clientConnections = c.connections;
    limits.clientStreams = c.streams;
    const TClientShares shares = ClientSharesFor(limits, c.bound);
    EXPECT_EQ(shares.connections, c.shares.connections) << c.what;
    EXPECT_EQ(shares.streams, c.shares.streams) << c.what;
  }
}

// The finding: one client's streams took every place, and every newcomer,
// /health included, was dropped without a word in the log.
TEST_F(ClientShareTest, StreamsUpToTheShareLeaveHealthAnsweringForAnotherAddress) {
  Serve({.maxConnections = 100, .clientConnections = 12, .clientStreams = 8});
  ::testing::internal::CaptureStderr();
  std::vector<std::unique_ptr<TEventStreamClient>> streams;
  for (int i = 0; i < 8; ++i) ASSERT_EQ(OpenStream(streams, "127.0.0.1"), "HTTP/1.1 200 OK") << i;
  ASSERT_TRUE(StreamsBecome(8));

  const std::string refused = OpenStream(streams, "127.0.0.1");
  EXPECT_EQ(refused, "HTTP/1.1 503 Service Unavailable");
  EXPECT_NE(streams.back()->Header().find("Retry-After: 10\r\n"), std::string::npos)
      << streams.back()->Header();
  EXPECT_TRUE(StreamsBecome(8));

  const auto health = TTestClient(Port(), "127.0.0.2").Request("GET", "/health");
  EXPECT_EQ(health.result_int(), 200u);
  EXPECT_EQ(health.body(), "ok\n");
  EXPECT_EQ(TTestClient(Port(), "127.0.0.1").Request("GET", kEcho).result_int(), 200u)
      << "the client's other connections are within its share";
  EXPECT_EQ(Metric(R"(hvd_http_connections_refused_total{reason="stream_share"})"), 1);
  EXPECT_EQ(Metric(R"(hvd_http_requests_total{route="lc_events",code="503"})"), 1);
  const std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(log.find("WARN HTTP: client 127.0.0.1 holds its share of 8 event streams: one more "
                     "refused (503)"),
            std::string::npos)
      << log;
}

TEST_F(ClientShareTest, AConnectionOverItsShareGets503WithRetryAfterAndIdleOnesMakeRoom) {
  Serve({.maxConnections = 100, .clientConnections = 3});
  // Three kept-alive connections, idle after their answers: a fourth closes
  // the one that idled longest.
  std::vector<std::unique_ptr<TTestClient>> idle;
  for (int i = 0; i < 3; ++i) {
    idle.push_back(std::make_unique<TTestClient>(Port()));
    ASSERT_EQ(idle.back()->Request("GET", kEcho).result_int(), 200u);
  }
  EXPECT_EQ(TTestClient(Port()).Request("GET", kEcho).result_int(), 200u);
  EXPECT_TRUE(idle.front()->ClosedByServer()) << "its own longest-idle made room";

  // Three busy ones (their calls held): none of its own is idle.
  ::testing::internal::CaptureStderr();
  host_.Hold();
  std::vector<std::unique_ptr<TTestClient>> busy;
  for (int i = 0; i < 3; ++i) {
    busy.push_back(std::make_unique<TTestClient>(Port()));
    busy.back()->SendRaw("GET " + std::string(kReload) + " HTTP/1.1\r\nHost: x\r\n\r\n");
  }
  host_.WaitForReloads(3);
  TTestClient over(Port());
  const auto refused = over.Request("GET", kEcho);
  EXPECT_EQ(refused.result_int(), 503u);
  EXPECT_EQ(ToStd(refused[http::field::retry_after]), "10");
  EXPECT_TRUE(over.ClosedByServer());
  EXPECT_EQ(TTestClient(Port(), "127.0.0.2").Request("GET", kEcho).result_int(), 200u)
      << "another client is served";
  EXPECT_EQ(Metric(R"(hvd_http_connections_refused_total{reason="client_share"})"), 1);
  host_.Release();
  for (auto& client : busy) EXPECT_EQ(client->Read().result_int(), 200u);
  EXPECT_EQ(TTestClient(Port()).Request("GET", kEcho).result_int(), 200u) << "room again";
  const std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(log.find("WARN HTTP: client 127.0.0.1 holds its share of 3 connections, none idle: "
                     "newcomers refused (503; /health and /ready answered on a reserved place)"),
            std::string::npos)
      << log;
}

// A trusted proxy carries many clients: its connections count against the
// clients its requests forward, not against the proxy.
TEST_F(ClientShareTest, ATrustedProxysConnectionsCountAgainstTheClientsTheyForward) {
  Serve({.maxConnections = 100,
         .clientConnections = 2,
         .trustedProxies = {boost::asio::ip::make_address("127.0.0.1")}});
  const auto forwarded = [&](TTestClient& client, std::string_view target, std::string_view from) {
    return client.Request("GET", target, {{"X-Forwarded-For", std::string(from)}});
  };
  ::testing::internal::CaptureStderr();
  host_.Hold();
  std::vector<std::unique_ptr<TTestClient>> held;
  for (int i = 0; i < 2; ++i) {
    held.push_back(std::make_unique<TTestClient>(Port()));
    held.back()->SendRaw("GET " + std::string(kReload) +
                         " HTTP/1.1\r\nHost: x\r\nX-Forwarded-For: 10.0.0.7\r\n\r\n");
  }
  host_.WaitForReloads(2);
  TTestClient third(Port());
  const auto refused = forwarded(third, kEcho, "10.0.0.7");
  EXPECT_EQ(refused.result_int(), 503u);
  EXPECT_EQ(ToStd(refused[http::field::retry_after]), "10");
  for (int i = 0; i < 3; ++i) {
    TTestClient other(Port());
    EXPECT_EQ(forwarded(other, kEcho, "10.0.0." + std::to_string(8 + i)).result_int(), 200u)
        << "the proxy itself holds no share";
  }
  host_.Release();
  for (auto& client : held) EXPECT_EQ(client->Read().result_int(), 200u);
  const std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(log.find("WARN HTTP: client 10.0.0.7 (through a trusted proxy) holds its share of 2 "
                     "connections, none idle: a request refused (503)"),
            std::string::npos)
      << log;
}

TEST_F(ClientShareTest, ATableFullOfStreamsStillAnswersHealthAndReadyOnReservedPlaces) {
  Serve({.maxConnections = 12, .clientConnections = 4, .clientStreams = 4});
  ::testing::internal::CaptureStderr();
  std::vector<std::unique_ptr<TEventStreamClient>> streams;
  for (const char* from : {"127.0.0.1", "127.0.0.3", "127.0.0.4"}) {
    for (int i = 0; i < 4; ++i) ASSERT_EQ(OpenStream(streams, from), "HTTP/1.1 200 OK") << from;
  }
  ASSERT_TRUE(StreamsBecome(12));
  ASSERT_EQ(server_->TEST_ConnectionCount(), 12u);

  // Each from an address of its own: one client takes at most a quarter of the reserved places.
  for (const auto& [path, from] : {std::pair{"/health", "127.0.0.2"}, {"/ready", "127.0.0.5"}}) {
    TTestClient probe(Port(), from);
    EXPECT_EQ(StatusOf(probe, path), 200u) << path << " (0: dropped unanswered)";
    EXPECT_TRUE(probe.ClosedByServer()) << "a reserved place serves one request";
  }
  TTestClient other(Port(), "127.0.0.6");
  EXPECT_EQ(StatusOf(other, kEcho), 503u);
  EXPECT_TRUE(other.ClosedByServer());

  streams.pop_back();  // a place comes free
  ASSERT_TRUE(StreamsBecome(11));
  for (int i = 0; i < 1000 && server_->TEST_ConnectionCount() != 11; ++i)
    std::this_thread::sleep_for(10ms);
  EXPECT_EQ(Metric(R"(hvd_http_connections_refused_total{reason="full"})"), 3);
  const std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(log.find("WARN HTTP: the connection table is full (12 connections, none idle): "
                     "newcomers refused (503; /health and /ready answered on a reserved place)"),
            std::string::npos)
      << log;
}

}  // namespace
}  // namespace hvd
