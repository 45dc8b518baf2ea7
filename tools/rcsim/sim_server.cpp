/*
 * Runs the simulated RC over TCP. ModeByName turns control words into a TMode, and TSimServer
 * accepts loopback connections and gives each one a TSession. A session loops reading a header,
 * recording it and answering state requests as the current mode says. All sessions share the
 * server's mode_, scenario_, answers_ and churnPercent_, so a Control line changes what every
 * connection sends from its next answer. A session stays alive only through the self pointer that
 * its pending read, timer or write handler holds.
 */
#include "sim_server.h"

#include <array>
#include <cstring>
#include <sstream>
#include <vector>

#include <boost/asio/read.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/write.hpp>

namespace hvd::rcsim {

namespace asio = boost::asio;
using boost::system::error_code;
using tcp = asio::ip::tcp;

std::optional<TMode> ModeByName(const std::string& name) {
  static const std::pair<const char*, TMode> kModes[] = {{"healthy", TMode::healthy},
                                                         {"wrong-code", TMode::wrongCode},
                                                         {"body-0", TMode::body0},
                                                         {"body-1000", TMode::body1000},
                                                         {"body-2g", TMode::body2g},
                                                         {"short-body", TMode::shortBody},
                                                         {"drop-mid-header", TMode::dropMidHeader},
                                                         {"silent", TMode::silent},
                                                         {"slow", TMode::slow}};
  for (const auto& [text, mode] : kModes)
    if (name == text) return mode;
  return std::nullopt;
}

// One connection: reads 32-byte headers in a loop and answers state requests.
class TSimServer::TSession : public std::enable_shared_from_this<TSession> {
 public:
  TSession(TSimServer& server, tcp::socket socket, int number)
      : server_(server), socket_(std::move(socket)), timer_(server.io_), number_(number) {}

  // On an error, such as the peer closing, no further handler is queued, and the session is freed
  // when the last self copy goes.
  void ReadHeader() {
    asio::async_read(socket_, asio::buffer(&header_, sizeof header_),
                     [self = shared_from_this()](const error_code& ec, std::size_t) {
                       if (!ec) self->OnHeader();
                     });
  }

 private:
  void OnHeader() {
    server_.Record(number_, header_);
    // Every header is recorded before its command is checked. Commands other than a state request
    // get no answer, only the next read.
    if (header_.Command != kCmdStateRequest) return ReadHeader();
    // A slow answer is sent as healthy after slowDelay_. No read is pending meanwhile, so later
    // requests wait in the socket.
    if (server_.mode_ == TMode::slow) {
      timer_.expires_after(server_.slowDelay_);
      timer_.async_wait([self = shared_from_this()](const error_code& ec) {
        if (!ec) self->Answer(TMode::healthy);
      });
      return;
    }
    Answer(server_.mode_);
  }

  // Writes the answer the mode asks for, then reads the next request.
  void Answer(TMode mode) {
    // Silent mode swallows the request but keeps reading the connection.
    if (mode == TMode::silent) return ReadHeader();
    std::uint8_t code = kCodeStateAnswer;
    std::uint32_t announced = kStateBodyLength;
    std::size_t sent = kStateBodyLength;
    // announced goes into the header, and sent is how many body bytes follow. wrongCode sends a
    // header only, body2g announces a length it never sends, and shortBody announces the full
    // length but sends 1000 bytes.
    switch (mode) {
      case TMode::wrongCode:
        code = 2, sent = 0;
        break;
      case TMode::body0:
        announced = 0, sent = 0;
        break;
      case TMode::body1000:
        announced = 1000, sent = 1000;
        break;
      case TMode::body2g:
        announced = 0x80000000u, sent = 0;
        break;
      case TMode::shortBody:
        sent = 1000;
        break;
      default:
        break;
    }
    auto out = std::make_shared<std::vector<std::uint8_t>>(sizeof(TRCHeader) + sent);
    TRCHeader answer{};
    const std::uint8_t preamble[4] = {0x43, 0x4D, 0x01, 0x02};
    std::memcpy(answer.Preamble, preamble, 4);
    answer.Command = code;
    answer.MessageCode = code;
    answer.BodyLength = ToRCOrder32(server_.order_, announced);
    std::memcpy(out->data(), &answer, sizeof answer);
    // Only a full body runs Churn and advances answers_, so the plans step once per served
    // snapshot. dropMidHeader builds a snapshot too before the buffer is cut. Churn runs before
    // Fill, so even the first snapshot shows churned status.
    if (sent == kStateBodyLength) {
      auto state = std::make_unique<TRCSnapshot>();
      server_.scenario_.Churn(server_.churnPercent_);
      server_.scenario_.Fill(*state, server_.answers_++);
      std::memcpy(out->data() + sizeof answer, state.get(), sizeof *state);
    }
    if (mode == TMode::dropMidHeader) out->resize(sizeof(TRCHeader) / 2);
    // Capturing out keeps the buffer alive until the write completes. After its half header,
    // dropMidHeader closes the socket instead of reading on.
    asio::async_write(socket_, asio::buffer(*out),
                      [self = shared_from_this(), out, mode](const error_code& ec, std::size_t) {
                        if (ec) return;
                        if (mode == TMode::dropMidHeader) {
                          error_code ignored;
                          self->socket_.close(ignored);
                          return;
                        }
                        self->ReadHeader();
                      });
  }

  TSimServer& server_;
  tcp::socket socket_;
  asio::steady_timer timer_;
  const int number_;
  TRCHeader header_{};
};

// Listens on loopback only. Port 0 lets the system choose, and Port() then reports the choice. The
// first accept is queued here and runs once the io_context runs.
TSimServer::TSimServer(asio::io_context& io, const TSimOptions& options, TScenario scenario)
    : io_(io),
      acceptor_(io, tcp::endpoint(asio::ip::make_address("127.0.0.1"), options.port)),
      mode_(options.mode),
      slowDelay_(options.slowDelay),
      scenario_(std::move(scenario)),
      churnPercent_(options.churnPercent) {
  order_ = options.bigEndian ? TEndianType::etBigEndian : TEndianType::etLittleEndian;
  // The file is opened for appending, so records from earlier runs stay.
  if (!options.recordPath.empty()) record_.open(options.recordPath, std::ios::app);
  Accept();
}

std::uint16_t TSimServer::Port() const { return acceptor_.local_endpoint().port(); }

void TSimServer::Accept() {
  acceptor_.async_accept([this](const error_code& ec, tcp::socket socket) {
    // An accept error ends the accept loop for good.
    if (ec) return;
    std::make_shared<TSession>(*this, std::move(socket), ++connections_)->ReadHeader();
    Accept();
  });
}

void TSimServer::Record(int connection, const TRCHeader& header) {
  if (!record_.is_open()) return;
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                      std::chrono::system_clock::now().time_since_epoch())
                      .count();
  // Writes one line per header: milliseconds since the epoch, connection number from 1, Command,
  // MessageCode and Argument. endl flushes each line.
  record_ << ms << ' ' << connection << ' ' << int{header.Command} << ' ' << int{header.MessageCode}
          << ' ' << int{header.Argument} << std::endl;
}

// Reads the verb and first word and checks every value before touching scenario_. mode and churn
// need one word. The other verbs need an LC number in 1..kSnapshotLCCount and a second word, and a
// new number adds an LC with TSimLC defaults.
bool TSimServer::Control(const std::string& line) {
  std::istringstream words(line);
  std::string verb, first;
  words >> verb >> first;
  if (verb == "mode") {
    const auto mode = ModeByName(first);
    if (mode) mode_ = *mode;
    return mode.has_value();
  }
  if (verb == "churn") {
    int percent = -1;
    // churn 0 stops the flips, since Churn returns at once for 0.
    if (!(std::istringstream(first) >> percent) || percent < 0 || percent > 100) return false;
    churnPercent_ = percent;
    return true;
  }
  int lcNo = 0;
  std::string second;
  if (!(std::istringstream(first) >> lcNo) || !(words >> second) || lcNo < 1 ||
      lcNo > kSnapshotLCCount)
    return false;
  if (verb == "status") return scenario_.SetStatus(lcNo, second);
  if (verb == "fault") {
    std::string state;
    words >> state;
    if (state != "on" && state != "off") return false;
    return scenario_.SetFault(lcNo, second, state == "on");
  }
  int value = 0;
  if (!(std::istringstream(second) >> value)) return false;
  if (verb == "plan" && value >= 0 && value <= 7) {
    scenario_.SetPlan(lcNo, value);
    return true;
  }
  if (verb == "opr" && value >= 0 && value <= 255) {
    scenario_.SetOpr(lcNo, value);
    return true;
  }
  return false;
}

}  // namespace hvd::rcsim
