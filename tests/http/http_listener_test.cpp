// What the listener reads from the wire and what every answer carries, over a
// real socket: chunked bodies however they are cut, trailers refused, the
// forms of request a server must accept or refuse, 100 Continue, the Date.
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "fake_service_host.h"
#include "http/http_date.h"
#include "http/http_server.h"
#include "http_client.h"

namespace hvd {
namespace {

using namespace std::chrono_literals;
namespace http = boost::beast::http;

// Requests to this route are answered with kEchoAnswer; the tests tell it from the default page by
// whether a request names EchoString.
constexpr std::string_view kEcho = "/datasnap/rest/TServerMethods/EchoString/a";
constexpr std::string_view kEchoAnswer = R"({"result":["a"]})";
// The body a 200 answer carries when the request targets "/" rather than a REST route, as every
// chunked POST here does.
constexpr std::string_view kDefaultPageText =
    "<html><head><title>DataSnap Server</title></head><body>DataSnap Server</body></html>";
// Only the header of a chunked POST, ending in the empty line; each case appends its chunks and
// whatever it tests after them.
constexpr std::string_view kChunkedPost =
    "POST / HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n";

// Each test gets a server of its own on port 0, so the system picks the port and Port asks the
// server which one it bound.
class HttpListenerTest : public ::testing::Test {
 protected:
  void SetUp() override { server_.Activate(); }
  std::uint16_t Port() const { return server_.BoundPort(); }

  // Sends each segment in a read of the server's own, then reads the answer.
  // Sending stops when the server has closed (it refused the request early).
  THttpResponse SendInSegments(const std::vector<std::string>& segments) {
    // A connection per call, so that a case the server refuses and closes on cannot disturb the
    // next case.
    test::TTestClient client(Port());
    // SendRaw throws once the server has closed; the catch lets Read still take the answer written
    // before the close, such as a 400.
    try {
      for (const auto& segment : segments) {
        client.SendRaw(segment);
        // The pause lets the server read each segment on its own, so the parser meets the cut
        // exactly where the case puts it.
        std::this_thread::sleep_for(100ms);
      }
    } catch (const std::exception&) {
    }
    return client.Read();
  }

  // Declared before server_, which is given host_ and is built after it because members are built
  // in declaration order.
  test::TFakeServiceHost host_;
  // A request the listener waits on in vain is answered 408 soon, not hung on.
  THttpServer server_{host_, 0, THttpServerLimits{.requestTimeout = 2s}};
};

// fault names the case in SCOPED_TRACE, segments are sent in order with a pause between them, and
// status is the result expected.
struct TSegmentsCase {
  const char* fault;
  std::vector<std::string> segments;
  unsigned status;
};

TEST_F(HttpListenerTest, AChunkedBodyEndsWhereverItIsCutAndATrailerIsRefused) {
  const std::string post(kChunkedPost);
  // Each field is about 60 KB, so the 300 of them come to roughly 18 MB in one segment after the
  // last chunk.
  std::string manyTrailerFields;  // 300 fields of 60 KB: 18 MB
  for (int i = 0; i < 300; ++i)
    manyTrailerFields += "X-" + std::to_string(i) + ": " + std::string(60'000, 'a') + "\r\n";
  const std::vector<TSegmentsCase> cases = {
      {"whole chunked body", {post + "5\r\nhello\r\n0\r\n\r\n"}, 200},
      {"last chunk and the end in separate reads (parser assertion)",
       {post + "0\r\n", "\r", "\n"},
       200},
      {"end after a data chunk in separate reads", {post + "5\r\nhello\r\n", "0\r\n", "\r\n"}, 200},
      {"chunk size line cut", {post + "1", "0\r\n0123456789abcdef\r\n0\r\n\r\n"}, 200},
      {"last chunk with an extension", {post + "0;x=y\r\n", "\r\n"}, 200},
      {"trailer in the read of the last chunk", {post + "0\r\nX-a: b\r\n\r\n"}, 400},
      {"trailer's first byte alone (parser assertion)",
       {post + "0\r\n", "X", "-a: b\r\n\r\n"},
       400},
      {"trailer field too large for the header container (process ended)",
       {post + "0\r\nX: " + std::string(65'534, 'a') + "\r\n\r\n"},
       400},
      {"trailer of 18 MB held in memory", {post + "0\r\n", manyTrailerFields + "\r\n"}, 400},
      {"trailer never finished (held until the deadline)",
       {post + "0\r\nX-a: " + std::string(20'000, 'a')},
       400},
      {"chunk extension without end", {post + "5;" + std::string(20'000, 'e')}, 400},
  };
  // All cases share one server, so a case that wedged or ended it would also fail the cases after
  // it and the final fetch.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fault);
    const THttpResponse res = SendInSegments(c.segments);
    EXPECT_EQ(res.result_int(), c.status);
    if (c.status == 200) {
      EXPECT_EQ(res.body(), kDefaultPageText);
    }
  }
  // Run after every refusal above, to show that the same server still answers a plain request.
  EXPECT_EQ(test::Fetch(Port(), "GET", kEcho).body(), kEchoAnswer) << "the server goes on";
}

TEST_F(HttpListenerTest, AcceptsTheFormsARequestMayTakeAndRefusesAmbiguousOnes) {
  const std::string echo(kEcho);
  const std::vector<TSegmentsCase> cases = {
      {"empty line before the request line",
       {"\r\nGET " + echo + " HTTP/1.1\r\nHost: x\r\n\r\n"},
       200},
      {"empty lines in reads of their own",
       {"\r\n", "\r", "\n", "GET " + echo + " HTTP/1.1\r\nHost: x\r\n\r\n"},
       200},
      {"absolute-form target not routed by its path",
       {"GET http://example.org:12022" + echo + " HTTP/1.1\r\nHost: x\r\n\r\n"},
       200},
      {"absolute-form target with upper-case scheme",
       {"GET HTTP://example.org" + echo + "?x=1 HTTP/1.1\r\nHost: x\r\n\r\n"},
       200},
      {"two Host fields", {"GET " + echo + " HTTP/1.1\r\nHost: x\r\nHost: y\r\n\r\n"}, 400},
      {"transfer coding without chunked (body length unknown)",
       {"POST / HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: gzip\r\n\r\nabc"},
       400},
      {"chunked not the last coding",
       {"POST / HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked, gzip\r\n\r\n"},
       400},
      {"a coding besides chunked",
       {"POST / HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: gzip, chunked\r\n\r\n0\r\n\r\n"},
       501},
      {"chunked in capitals",
       {"POST / HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: Chunked\r\n\r\n0\r\n\r\n"},
       200},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fault);
    const THttpResponse res = SendInSegments(c.segments);
    EXPECT_EQ(res.result_int(), c.status);
    if (c.status == 200) {
      // The empty-line and absolute-form cases ask for the echo route and expect its answer; the
      // Transfer-Encoding cases post to "/" and expect the default page.
      const bool echo = c.segments.back().find("EchoString") != std::string::npos;
      EXPECT_EQ(res.body(), echo ? kEchoAnswer : kDefaultPageText);
    }
  }
}

// Each block opens its own connection, so one case's answers cannot be read by another case.
TEST_F(HttpListenerTest, AnExpectedContinueComesOnlyWhenTheBodyWillBeRead) {
  {
    test::TTestClient client(Port());
    client.SendRaw(
        "POST / HTTP/1.1\r\nHost: x\r\nExpect: 100-continue\r\nContent-Length: 5\r\n\r\n");
    // The first Read takes only the interim 100; the second Read, after the body is sent, takes
    // the final answer.
    EXPECT_EQ(client.Read().result_int(), 100u)
        << "the client waits for it before sending the body";
    client.SendRaw("hello");
    EXPECT_EQ(client.Read().body(), kDefaultPageText);
  }
  {
    test::TTestClient client(Port());
    client.SendRaw(
        "POST / HTTP/1.1\r\nHost: x\r\nExpect: 100-continue\r\nContent-Length: 5\r\n\r\nhello");
    EXPECT_EQ(client.Read().result_int(), 200u) << "the body came with the header: no 100";
  }
  {
    test::TTestClient client(Port());
    client.SendRaw(
        "POST / HTTP/1.1\r\nHost: x\r\nExpect: 100-continue\r\nContent-Length: 70000\r\n\r\n");
    // 70000 bytes is above the body bound, which a 60000-byte body stays within in the concurrency
    // tests, so the server refuses at once without inviting the body.
    EXPECT_EQ(client.Read().result_int(), 413u) << "a body that will not be read gets no 100";
  }
  {
    test::TTestClient client(Port());
    client.SendRaw(
        "POST / HTTP/1.0\r\nHost: x\r\nExpect: 100-continue\r\nContent-Length: 5\r\n\r\n");
    // The pause makes the header arrive alone, as in the first block, but an HTTP/1.0 request must
    // be answered without the interim 100.
    std::this_thread::sleep_for(100ms);
    client.SendRaw("hello");
    EXPECT_EQ(client.Read().result_int(), 200u) << "HTTP/1.0 knows no 100";
  }
}

TEST_F(HttpListenerTest, EveryAnswerCarriesTheDate) {
  // Floored to whole seconds because an HTTP date carries no fraction of a second.
  const auto now = std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
  const std::vector<TSegmentsCase> cases = {
      {"REST answer", {"GET " + std::string(kEcho) + " HTTP/1.1\r\nHost: x\r\n\r\n"}, 200},
      {"default page", {"GET / HTTP/1.0\r\n\r\n"}, 200},
      {"REST refusal", {"GET /datasnapX HTTP/1.1\r\nHost: x\r\n\r\n"}, 404},
      {"listener's refusal", {"GET / HTTP/1.1\r\nHost: x\r\nBad header line\r\n\r\n"}, 400},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fault);
    const THttpResponse res = SendInSegments(c.segments);
    EXPECT_EQ(res.result_int(), c.status);
    const auto date = ParseHttpDate(ToStd(res[http::field::date]));
    ASSERT_TRUE(date) << res[http::field::date];
    // The tolerance covers the pauses between segments and any request that waits out the 2 s
    // request time-out.
    EXPECT_LE(std::abs((*date - now).count()), 10);
  }
}

TEST(HttpDateCache, FollowsTheClockSecondBySecond) {
  auto now = std::chrono::system_clock::time_point{} + std::chrono::seconds{784111777};
  // The lambda captures now by reference, so changing now below moves the clock the cache reads.
  THttpDateCache dates([&] { return now; });
  EXPECT_EQ(dates.Now(), "Sun, 06 Nov 1994 08:49:37 GMT");
  // Still within the same second after 999 ms, so the text must not change.
  now += 999ms;
  EXPECT_EQ(dates.Now(), "Sun, 06 Nov 1994 08:49:37 GMT");
  // The extra millisecond crosses into the next second, and the text must follow it.
  now += 1ms;
  EXPECT_EQ(dates.Now(), "Sun, 06 Nov 1994 08:49:38 GMT");
  // Setting the clock back an hour must change the text too, so the cache cannot assume time only
  // goes forward.
  now -= 1h;
  EXPECT_EQ(dates.Now(), "Sun, 06 Nov 1994 07:49:38 GMT") << "a clock set back";
}

}  // namespace
}  // namespace hvd
