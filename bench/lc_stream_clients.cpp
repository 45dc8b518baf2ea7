// lc_stream_clients: N Server-Sent Events clients of /api/lc/events on
// loopback, for bench/lc-events.sh. Each `lc` event carries "at", when the
// server applied its snapshot; for every event this notes when each client
// received it, and prints per event the time to the last client's receipt.
//
//   lc_stream_clients PORT CLIENTS SECONDS
// Output: "connected N" once all have their greeting, then one line per event
// "event <id> clients <k> last_ms <ms> first_ms <ms>", then "closed <n>" (streams
// the server ended early).
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <iostream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/write.hpp>

namespace {

namespace net = boost::asio;
using tcp = net::ip::tcp;
using Clock = std::chrono::system_clock;

// Milliseconds since the epoch of "2026-12-14T04:05:06.123Z".
double UtcMs(const std::string& text) {
  std::tm tm{};
  int ms = 0;
  if (std::sscanf(text.c_str(), "%d-%d-%dT%d:%d:%d.%dZ", &tm.tm_year, &tm.tm_mon, &tm.tm_mday,
                  &tm.tm_hour, &tm.tm_min, &tm.tm_sec, &ms) != 7)
    return 0;
  tm.tm_year -= 1900;
  tm.tm_mon -= 1;
  return static_cast<double>(timegm(&tm)) * 1000.0 + ms;
}

double NowMs() {
  return std::chrono::duration<double, std::milli>(Clock::now().time_since_epoch()).count();
}

struct Receipts {
  double at = 0;  // when the server applied the snapshot
  double first = 1e300, last = 0;
  int clients = 0;
};

std::map<std::string, Receipts> receipts;  // by event id
int greeted = 0, closed = 0;

class Client : public std::enable_shared_from_this<Client> {
 public:
  explicit Client(net::io_context& io) : socket_(io) {}

  void Start(const tcp::endpoint& server) {
    socket_.connect(server);
    const std::string request =
        "GET /api/lc/events HTTP/1.1\r\nHost: 127.0.0.1\r\nAccept: text/event-stream\r\n\r\n";
    net::write(socket_, net::buffer(request));
    Read();
  }

 private:
  void Read() {
    socket_.async_read_some(net::buffer(chunk_), [self = shared_from_this()](
                                                     boost::system::error_code ec, std::size_t n) {
      if (ec) {
        ++closed;
        return;
      }
      const double now = NowMs();
      self->text_.append(self->chunk_, n);
      self->Scan(now);
      self->Read();
    });
  }

  // Takes every whole event out of text_ (chunk size lines are skipped over).
  void Scan(double now) {
    for (std::size_t end; (end = text_.find("\n\n")) != std::string::npos;
         text_.erase(0, end + 2)) {
      const std::string frame = text_.substr(0, end);
      if (!greeted_ && frame.find("event: rc") != std::string::npos) {
        greeted_ = true;
        ++greeted;
      }
      if (frame.find("event: lc") == std::string::npos) continue;
      const std::size_t id = frame.find("id: ");
      const std::size_t at = frame.find("\"at\":\"");
      if (id == std::string::npos || at == std::string::npos) continue;
      Receipts& r = receipts[frame.substr(id + 4, frame.find('\n', id) - id - 4)];
      r.at = UtcMs(frame.substr(at + 6, 24));
      r.first = std::min(r.first, now);
      r.last = std::max(r.last, now);
      ++r.clients;
    }
  }

  tcp::socket socket_;
  char chunk_[65536];
  std::string text_;
  bool greeted_ = false;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::cerr << "usage: lc_stream_clients PORT CLIENTS SECONDS\n";
    return 2;
  }
  const tcp::endpoint server(net::ip::make_address("127.0.0.1"),
                             static_cast<unsigned short>(std::atoi(argv[1])));
  const int count = std::atoi(argv[2]);
  const int seconds = std::atoi(argv[3]);
  net::io_context io(1);
  std::vector<std::shared_ptr<Client>> clients;
  for (int i = 0; i < count; ++i) {
    clients.push_back(std::make_shared<Client>(io));
    clients.back()->Start(server);
  }
  while (greeted < count && closed == 0) io.run_one_for(std::chrono::seconds(10));
  std::cout << "connected " << greeted << std::endl;
  receipts.clear();  // only what comes with all clients listening
  io.run_for(std::chrono::seconds(seconds));
  for (const auto& [id, r] : receipts) {
    std::printf("event %s clients %d last_ms %.1f first_ms %.1f\n", id.c_str(), r.clients,
                r.last - r.at, r.first - r.at);
  }
  std::printf("closed %d\n", closed);
  return 0;
}
