#include "app/control_channel.h"

#include <sys/stat.h>
#include <sys/un.h>

#include <array>
#include <cerrno>
#include <memory>
#include <stdexcept>
#include <system_error>

#include <boost/asio/post.hpp>
#include <boost/asio/write.hpp>
#include <nlohmann/json.hpp>

#include "app/runtime_dir.h"
#include "support/io_context_run.h"
#include "support/log.h"

namespace hvd {

namespace {

using TSocket = boost::asio::local::stream_protocol::socket;
using TEndpoint = boost::asio::local::stream_protocol::endpoint;

constexpr int kListenBacklog = 16;
constexpr std::size_t kReadChunk = 4096;
// After a failed accept (descriptors run out): a lasting failure must not spin.
constexpr std::chrono::milliseconds kFailurePause{100};

std::runtime_error Failure(const std::string& what, const boost::system::error_code& ec) {
  return std::runtime_error("control channel: " + what + ": " + ec.message());
}

TEndpoint EndpointOf(const std::filesystem::path& path) {
  if (path.native().size() >= sizeof(sockaddr_un::sun_path))
    throw std::runtime_error("control channel: socket path too long: " + path.string());
  return TEndpoint(path.native());
}

// Removes a socket file that nobody listens on any more (a crashed run);
// throws when a live server answers on it or the file is something else.
void RemoveStaleSocket(boost::asio::io_context& io, const std::filesystem::path& path,
                       const TEndpoint& endpoint) {
  struct stat status {};
  if (::lstat(path.c_str(), &status) != 0) return;
  if (!S_ISSOCK(status.st_mode))
    throw std::runtime_error("control channel: " + path.string() + " exists and is not a socket");
  TSocket probe(io);
  boost::system::error_code ec;
  probe.connect(endpoint, ec);
  if (!ec)
    throw std::runtime_error("control channel: a server is already listening on " + path.string());
  if (ec != boost::asio::error::connection_refused)
    throw Failure("cannot probe " + path.string(), ec);
  ::unlink(path.c_str());
}

}  // namespace

// One connected client. It reads only while it has no whole request: a
// request is answered, and its reply written, before the next one is taken.
// Its pending operations hold it; once closed, it ends with their aborts.
class TControlChannel::TSession : public std::enable_shared_from_this<TSession> {
 public:
  TSession(TControlChannel& channel, TSocket socket)
      : channel_(channel), socket_(std::move(socket)), deadline_(socket_.get_executor()) {
    channel_.sessions_.insert(this);
  }
  // Not yet closed: closed sessions stay in the table until their operations end.
  bool Open() const { return socket_.is_open(); }
  std::chrono::steady_clock::time_point Connected() const { return connected_; }
  ~TSession() { channel_.sessions_.erase(this); }
  TSession(const TSession&) = delete;
  TSession& operator=(const TSession&) = delete;

  void Start() {
    SetDeadline(channel_.idleTimeout_);
    TakeNextRequest();
  }

  void Close() {
    boost::system::error_code ignored;
    socket_.close(ignored);
    deadline_.cancel();
  }

 private:
  // Closes the client unless it is moved again within `within`.
  void SetDeadline(std::chrono::steady_clock::duration within) {
    deadline_.expires_after(within);
    deadline_.async_wait([self = shared_from_this()](const boost::system::error_code& ec) {
      // A wait that had already ended when its deadline was moved is stale.
      if (!ec && self->deadline_.expiry() <= std::chrono::steady_clock::now()) self->Close();
    });
  }

  // Answers the next whole line of the buffer, or reads on for one.
  void TakeNextRequest() {
    const std::size_t end = buffer_.find('\n');
    if (end == std::string::npos) {
      if (buffer_.size() > kMaxLineBytes) return Close();
      return ReadMore();
    }
    if (end > kMaxLineBytes) return Close();
    std::string line = buffer_.substr(0, end);
    buffer_.erase(0, end + 1);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    Answer(line);
  }

  void ReadMore() {
    socket_.async_read_some(
        boost::asio::buffer(chunk_),
        [self = shared_from_this()](const boost::system::error_code& ec, std::size_t n) {
          if (ec) return self->Close();  // end of stream, a failure, or the channel stops
          self->buffer_.append(self->chunk_.data(), n);
          self->TakeNextRequest();
        });
  }

  void Answer(const std::string& line) {
    try {
      reply_ = channel_.handler_(nlohmann::json::parse(line, nullptr, false)) + "\n";
    } catch (const std::exception& e) {
      Log().Folded(TLogLevel::Error,
                   "control channel: a request failed, its client is dropped: ", e.what());
      return Close();
    } catch (...) {
      Log().Folded(TLogLevel::Error, "control channel: a request failed, its client is dropped");
      return Close();
    }
    SetDeadline(channel_.sendTimeout_);
    boost::asio::async_write(
        socket_, boost::asio::buffer(reply_),
        [self = shared_from_this()](const boost::system::error_code& ec, std::size_t) {
          if (ec) return self->Close();
          self->SetDeadline(self->channel_.idleTimeout_);
          self->TakeNextRequest();
        });
  }

  TControlChannel& channel_;
  TSocket socket_;
  const std::chrono::steady_clock::time_point connected_ = std::chrono::steady_clock::now();
  // While reading: by when the next whole request must be in; while writing: the reply.
  boost::asio::steady_timer deadline_;
  std::string buffer_;  // bytes read and not yet taken as a line
  std::string reply_;   // the reply being written
  std::array<char, kReadChunk> chunk_{};
};

TControlChannel::TControlChannel(std::chrono::milliseconds idleTimeout,
                                 std::chrono::milliseconds sendTimeout)
    : idleTimeout_(idleTimeout), sendTimeout_(sendTimeout) {}

TControlChannel::~TControlChannel() { Stop(); }

void TControlChannel::SetRequestHandler(TRequestHandler handler) { handler_ = std::move(handler); }

void TControlChannel::SetSocketPath(std::filesystem::path path) { listenPath_ = std::move(path); }

void TControlChannel::Start() {
  if (!handler_) throw std::runtime_error("control channel: no request handler");
  if (listenPath_.empty()) throw std::runtime_error("control channel: no socket path");
  if (acceptor_.is_open()) throw std::runtime_error("control channel: already started");

  const std::filesystem::path path = listenPath_;
  CheckRuntimeDir(path.parent_path());
  const TEndpoint endpoint = EndpointOf(path);
  RemoveStaleSocket(io_, path, endpoint);

  boost::system::error_code ec;
  acceptor_.open(endpoint.protocol(), ec);
  if (ec) throw Failure("socket", ec);
  acceptor_.bind(endpoint, ec);
  if (ec) {
    boost::system::error_code ignored;
    acceptor_.close(ignored);
    throw Failure("cannot bind " + path.string(), ec);
  }
  socketPath_ = path;
  // The folder is 0700, so nobody else can reach the socket before this chmod.
  if (::chmod(path.c_str(), 0600) != 0)
    ec.assign(errno, boost::system::system_category());
  else
    acceptor_.listen(kListenBacklog, ec);
  if (ec) {
    Stop();
    throw Failure("cannot listen on " + path.string(), ec);
  }

  try {
    work_.emplace(io_.get_executor());
    Accept();
    thread_ = std::thread(&TControlChannel::Run, this);
  } catch (const std::system_error& e) {
    Stop();
    throw std::runtime_error(std::string("control channel: cannot start its thread: ") + e.what());
  }
}

void TControlChannel::Stop() {
  // Everything is closed on the channel's thread, which then runs out of work
  // once the aborted operations have ended. Without one (never started, or a
  // failed Start), the same runs here.
  boost::asio::post(io_, [this] { CloseAll(); });
  if (thread_.joinable())
    thread_.join();
  else
    Run();
  io_.restart();
  if (!socketPath_.empty()) {
    ::unlink(socketPath_.c_str());
    socketPath_.clear();
  }
}

void TControlChannel::CloseAll() {
  boost::system::error_code ignored;
  acceptor_.close(ignored);
  acceptPause_.cancel();
  for (TSession* session : sessions_) session->Close();
  work_.reset();
}

void TControlChannel::Run() noexcept {
  // Unforeseen (memory): the step that failed is lost, the channel goes on.
  RunLoggingFailures(io_, "control channel: listener failure");
}

void TControlChannel::Accept() {
  acceptor_.async_accept([this](const boost::system::error_code& ec, TSocket socket) {
    if (!acceptor_.is_open()) return;  // the channel stops
    if (ec) {
      Log().Folded(TLogLevel::Error, "control channel: cannot accept a client: ", ec.message());
      acceptPause_.expires_after(kFailurePause);
      acceptPause_.async_wait([this](const boost::system::error_code& waited) {
        if (!waited) Accept();
      });
      return;
    }
    try {
      Admit(std::move(socket));
    } catch (const std::exception& e) {
      Log().Folded(TLogLevel::Error, "control channel: a client could not be admitted: ", e.what());
    }
    Accept();
  });
}

void TControlChannel::Admit(TSocket socket) {
  // Full: the client connected longest makes room, so that a command always
  // gets through however many connections are held (idle, or sending junk).
  // A real client asks and leaves within moments.
  TSession* longest = nullptr;
  std::size_t open = 0;
  for (TSession* session : sessions_) {
    if (!session->Open()) continue;
    ++open;
    if (!longest || session->Connected() < longest->Connected()) longest = session;
  }
  if (open >= kMaxClients && longest) {
    longest->Close();
    Log().Folded(TLogLevel::Warning, "control channel: full (", kMaxClients,
                 " clients): the one connected longest was dropped for a new one");
  }
  std::make_shared<TSession>(*this, std::move(socket))->Start();
}

}  // namespace hvd
