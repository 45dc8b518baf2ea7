// Large answers held in memory (here a gzipped script, as a layer's answer
// is) against clients that read them slowly, over real sockets: one that
// takes its answer slower than the minimum send rate is cut off although its
// bytes keep moving, and when the answers waiting on their sockets pass the
// budget, the slowest reader's is cut off first. Both are counted on
// /metrics and logged.
#include <poll.h>
#include <sys/socket.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "fake_service_host.h"
#include "http/answer_compression.h"
#include "http/http_server.h"
#include "http_client.h"
#include "test_paths.h"

namespace hvd {
namespace {

using namespace std::chrono_literals;
namespace net = boost::asio;

// The value of the sample `series` on a metrics page; -1 when it has none.
long long SampleOf(const std::string& page, std::string_view series) {
  std::istringstream lines(page);
  for (std::string line; std::getline(lines, line);) {
    if (line.size() > series.size() && line.compare(0, series.size(), series) == 0 &&
        line[series.size()] == ' ')
      return std::stoll(line.substr(series.size() + 1));
  }
  return -1;
}

// A client of /big.js (gzipped) with a small receive buffer, so that what it
// has not read stays with the server: it reads as much as it is told to.
class TReader {
 public:
  explicit TReader(std::uint16_t port) : socket_(io_) {
    socket_.open(net::ip::tcp::v4());
    socket_.set_option(net::socket_base::receive_buffer_size(16 * 1024));
    socket_.connect({net::ip::make_address("127.0.0.1"), port});
    const std::string get = "GET /big.js HTTP/1.1\r\nHost: x\r\nAccept-Encoding: gzip\r\n\r\n";
    net::write(socket_, net::buffer(get));
  }

  // Reads up to `bytes` more (blocking until some come); false once the
  // server has closed the connection, or the whole answer is in.
  bool Read(std::size_t bytes) {
    if (closed_ || Whole()) return false;
    std::string chunk(bytes, '\0');
    boost::system::error_code ec;
    const std::size_t n = socket_.read_some(net::buffer(chunk), ec);
    if (ec) {
      closed_ = true;
      return false;
    }
    received_.append(chunk, 0, n);
    return !Whole();
  }
  void ReadAll() {
    while (Read(64 * 1024)) {
    }
  }

  // The header and all of its content are in.
  bool Whole() const {
    const std::size_t end = received_.find("\r\n\r\n");
    if (end == std::string::npos) return false;
    const std::size_t at = received_.find("Content-Length: ");
    if (at == std::string::npos || at > end) return false;
    return received_.size() >= end + 4 + std::stoull(received_.substr(at + 16));
  }
  bool Closed() const { return closed_; }
  // True when the server resets the connection within 10 s; what the client
  // has not read stays unread.
  bool ResetByServer() {
    pollfd reset{socket_.native_handle(), POLLRDHUP, 0};
    return ::poll(&reset, 1, 10'000) == 1 && (reset.revents & (POLLERR | POLLHUP)) != 0;
  }
  std::size_t Received() const { return received_.size(); }

 private:
  net::io_context io_;
  net::ip::tcp::socket socket_;
  std::string received_;
  bool closed_ = false;
};

class SlowReaderTest : public ::testing::Test {
 protected:
  SlowReaderTest() {
    // 8 MB of letters drawn at random: gzip takes off only a quarter.
    std::mt19937 random(34);
    std::uniform_int_distribution<int> letter(0, 61);
    constexpr std::string_view kLetters =
        "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    std::string content(8 << 20, ' ');
    for (char& c : content) c = kLetters[static_cast<std::size_t>(letter(random))];
    std::ofstream(dir_.path() / "big.js") << content;
    gzippedBytes_ = Gzip(content).size();
  }

  void Serve(THttpServerLimits limits) {
    server_ = std::make_unique<THttpServer>(host_, 0, limits, TRestSessionLimits{},
                                            TWebFileRoot{dir_.path(), dir_.path()});
    server_->Activate();
  }
  std::uint16_t Port() const { return server_->BoundPort(); }
  long long Metric(std::string_view series) {
    return SampleOf(test::Fetch(Port(), "GET", "/metrics").body(), series);
  }

  test::TempDir dir_;
  std::size_t gzippedBytes_ = 0;
  test::TFakeServiceHost host_;
  std::unique_ptr<THttpServer> server_;
};

// The finding: a client reading a few KB now and then kept its whole answer
// in memory for as long as it liked, the write time-out never firing.
TEST_F(SlowReaderTest, ASlowReaderOfALargeAnswerIsCutOffByTheMinimumRate) {
  Serve({.minSendRate = 256 * 1024, .minSendRateGrace = 1s, .answerBudget = 1 << 30});
  TReader fast(Port());
  fast.ReadAll();
  EXPECT_TRUE(fast.Whole()) << "a client that reads goes on to the end";

  ::testing::internal::CaptureStderr();
  TReader slow(Port());
  // 4 KB every 100 ms: bytes move all the time, at a sixth of the rate. Far
  // longer than the grace, and than the write time-out without the rate.
  const auto start = std::chrono::steady_clock::now();
  while (slow.Read(4096) && std::chrono::steady_clock::now() - start < 40s)
    std::this_thread::sleep_for(100ms);
  EXPECT_TRUE(slow.Closed());
  EXPECT_FALSE(slow.Whole());
  EXPECT_GT(slow.Received(), 4096u) << "its bytes moved before it was cut off";
  EXPECT_EQ(Metric(R"(hvd_http_answers_cut_total{reason="min_rate"})"), 1);
  EXPECT_EQ(Metric(R"(hvd_http_answers_cut_total{reason="budget"})"), 0);
  const std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(log.find("WARN HTTP: an answer was cut off: its client took it slower than 262144 "
                     "bytes/s"),
            std::string::npos)
      << log;
}

TEST_F(SlowReaderTest, TheBudgetCutsOffTheSlowestFirst) {
  // Room for two answers and a half; no minimum rate.
  Serve({.minSendRate = 0, .answerBudget = gzippedBytes_ * 5 / 2});
  TReader slowest(Port());
  ASSERT_TRUE(slowest.Read(4096));  // then it reads no more
  TReader slow(Port());
  while (slow.Received() < 512 * 1024) ASSERT_TRUE(slow.Read(16 * 1024));
  ::testing::internal::CaptureStderr();
  TReader third(Port());  // three answers: one too many
  while (third.Received() < 256 * 1024) ASSERT_TRUE(third.Read(16 * 1024));
  // Each started later and has taken more than the slowest: its rate is higher
  // whatever the pace of the machine.
  EXPECT_TRUE(slowest.ResetByServer()) << "the slowest is cut off";
  EXPECT_FALSE(slowest.Whole());
  // The two read on in turns: one left waiting while the other takes its
  // whole answer could meet the write time-out on a slow build.
  for (bool more = true; more;) {
    const bool thirdMore = third.Read(64 * 1024);
    const bool slowMore = slow.Read(64 * 1024);
    more = thirdMore || slowMore;
  }
  EXPECT_TRUE(third.Whole());
  EXPECT_TRUE(slow.Whole()) << "the faster ones go on";
  EXPECT_EQ(Metric(R"(hvd_http_answers_cut_total{reason="budget"})"), 1);
  // The last answer leaves the budget as its last write returns, just before its client reads it.
  for (int i = 0; i < 1000 && Metric("hvd_http_answer_bytes_waiting") != 0; ++i)
    std::this_thread::sleep_for(10ms);
  EXPECT_EQ(Metric("hvd_http_answer_bytes_waiting"), 0);
  const std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(
      log.find("WARN HTTP: answers waiting on slow readers passed the budget of " +
               std::to_string(gzippedBytes_ * 5 / 2 / (1024 * 1024)) + " MB: the slowest cut off"),
      std::string::npos)
      << log;
}

}  // namespace
}  // namespace hvd
