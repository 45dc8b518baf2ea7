#include "app/control_channel.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <stdexcept>
#include <system_error>

#include <nlohmann/json.hpp>

#include "support/log.h"

namespace hvd {

namespace {

constexpr auto kStartTimeout = std::chrono::milliseconds(3000);
// A client that does not read its replies must not hold a worker (or Stop) for long.
constexpr timeval kSendTimeout = {3, 0};
constexpr std::size_t kReadChunk = 4096;
// After an unforeseen failure of the listener: a lasting one must not spin.
constexpr auto kFailurePause = std::chrono::milliseconds(100);

std::runtime_error SystemError(const std::string& what) {
  return std::runtime_error("control channel: " + what + ": " + std::strerror(errno));
}

sockaddr_un AddressOf(const std::filesystem::path& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string text = path.string();
  if (text.size() >= sizeof address.sun_path)
    throw std::runtime_error("control channel: socket path too long: " + text);
  std::memcpy(address.sun_path, text.c_str(), text.size() + 1);
  return address;
}

// Removes a socket file that nobody listens on any more (a crashed run);
// throws when a live server answers on it or the file is something else.
void RemoveStaleSocket(const std::filesystem::path& path, const sockaddr_un& address) {
  struct stat status {};
  if (::lstat(path.c_str(), &status) != 0) return;
  if (!S_ISSOCK(status.st_mode))
    throw std::runtime_error("control channel: " + path.string() + " exists and is not a socket");
  const int probe = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (probe < 0) throw SystemError("socket");
  const int rc = ::connect(probe, reinterpret_cast<const sockaddr*>(&address), sizeof address);
  const int connectErrno = errno;
  ::close(probe);
  if (rc == 0)
    throw std::runtime_error("control channel: a server is already listening on " + path.string());
  if (connectErrno != ECONNREFUSED) {
    errno = connectErrno;
    throw SystemError("cannot probe " + path.string());
  }
  ::unlink(path.c_str());
}

void CloseFd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

}  // namespace

struct TControlChannel::TClient {
  int fd = -1;
  std::string buffer;  // bytes read and not yet taken as a line; listener thread only
  bool busy = false;   // a request of this client is queued or being handled (mutex_)
  bool drop = false;   // close at the next chance: write failed or line too long (mutex_)
  // While not busy: the time by which its next whole request must be in (mutex_).
  std::chrono::steady_clock::time_point deadline;
};

TControlChannel::TControlChannel(std::chrono::milliseconds idleTimeout) : idleTimeout_(idleTimeout) {}

TControlChannel::~TControlChannel() { Stop(); }

void TControlChannel::SetRequestHandler(TRequestHandler handler) { handler_ = std::move(handler); }

void TControlChannel::SetServerName(std::string serverName) { serverName_ = std::move(serverName); }

void TControlChannel::Start() {
  if (!handler_) throw std::runtime_error("control channel: no request handler");
  if (serverName_.empty()) throw std::runtime_error("control channel: no server name");
  if (listenFd_ >= 0) throw std::runtime_error("control channel: already started");

  const std::filesystem::path path = ControlSocketPath(serverName_);
  const sockaddr_un address = AddressOf(path);
  RemoveStaleSocket(path, address);

  listenFd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listenFd_ < 0) throw SystemError("socket");
  if (::bind(listenFd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    auto error = SystemError("cannot bind " + path.string());
    CloseFd(listenFd_);
    throw error;
  }
  socketPath_ = path;
  wakeFd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  // The folder is 0700, so nobody else can reach the socket before this chmod.
  if (::chmod(path.c_str(), 0600) != 0 || ::listen(listenFd_, 16) != 0 || wakeFd_ < 0) {
    auto error = SystemError("cannot listen on " + path.string());
    Stop();
    throw error;
  }

  {
    MutexLock lock(mutex_);
    stopping_ = false;
    listenerReady_ = false;
  }
  try {
    listener_ = std::thread(&TControlChannel::ListenerLoop, this);
    for (int i = 0; i < kWorkerCount; ++i) workers_.emplace_back(&TControlChannel::WorkerLoop, this);
  } catch (const std::system_error& e) {
    Stop();
    throw std::runtime_error(std::string("control channel: cannot start its threads: ") + e.what());
  }

  MutexLock lock(mutex_);
  const auto deadline = std::chrono::steady_clock::now() + kStartTimeout;
  while (!listenerReady_ && listenerStarted_.WaitUntil(mutex_, deadline)) {
  }
}

void TControlChannel::Stop() {
  {
    MutexLock lock(mutex_);
    stopping_ = true;
    jobs_.clear();
  }
  jobsChanged_.NotifyAll();
  WakeListener();
  if (listener_.joinable()) listener_.join();
  // The listener is gone, so its clients are ours now: cut them off so that a
  // worker blocked writing to one returns at once.
  for (auto& client : clients_) ::shutdown(client->fd, SHUT_RDWR);
  for (auto& worker : workers_) worker.join();
  workers_.clear();
  for (auto& client : clients_) ::close(client->fd);
  clients_.clear();
  CloseFd(listenFd_);
  CloseFd(wakeFd_);
  if (!socketPath_.empty()) {
    ::unlink(socketPath_.c_str());
    socketPath_.clear();
  }
}

void TControlChannel::WakeListener() {
  if (wakeFd_ < 0) return;
  const std::uint64_t one = 1;
  [[maybe_unused]] auto written = ::write(wakeFd_, &one, sizeof one);
}

void TControlChannel::ListenerLoop() {
  {
    MutexLock lock(mutex_);
    listenerReady_ = true;
  }
  listenerStarted_.NotifyAll();

  std::vector<pollfd> fds;
  std::vector<std::shared_ptr<TClient>> polled;  // the client of fds[i + 2]
  for (;;) {
    try {
      if (!ListenOnce(fds, polled)) return;
    } catch (const std::exception& e) {
      // Unforeseen (memory): this round's reads are lost, the clients stay.
      Log().Folded(TLogLevel::Error, "control channel: listener failure: ", e.what());
      std::this_thread::sleep_for(kFailurePause);
    }
  }
}

bool TControlChannel::ListenOnce(std::vector<pollfd>& fds, std::vector<std::shared_ptr<TClient>>& polled) {
  fds.assign({{wakeFd_, POLLIN, 0}, {listenFd_, POLLIN, 0}});
  polled.clear();
  int waitMs = -1;
  {
    MutexLock lock(mutex_);
    if (stopping_) return false;
    for (auto& client : clients_) DispatchLine(client);
    waitMs = DropIdleClients();
    for (auto it = clients_.begin(); it != clients_.end();) {
      TClient& client = **it;
      if (client.drop && !client.busy) {
        ::close(client.fd);
        it = clients_.erase(it);
        continue;
      }
      // A busy client is not read: its next request waits for its reply.
      if (!client.busy) {
        fds.push_back({client.fd, POLLIN, 0});
        polled.push_back(*it);
      }
      ++it;
    }
  }

  if (::poll(fds.data(), fds.size(), waitMs) < 0) {
    if (errno == EINTR) return true;
    Log().Error("control channel: poll failed: ", std::strerror(errno), "; the channel no longer answers");
    return false;
  }
  if (fds[0].revents & POLLIN) {
    std::uint64_t count;
    [[maybe_unused]] auto drained = ::read(wakeFd_, &count, sizeof count);
  }
  if (fds[1].revents & POLLIN) AcceptClient();
  for (std::size_t i = 0; i < polled.size(); ++i) {
    if (fds[i + 2].revents == 0) continue;
    TClient& client = *polled[i];
    char chunk[kReadChunk];
    const ssize_t n = ::read(client.fd, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    MutexLock lock(mutex_);
    if (n <= 0) {
      client.drop = true;  // end of stream or error; handled at the top of the loop
      continue;
    }
    client.buffer.append(chunk, static_cast<std::size_t>(n));
    if (client.buffer.find('\n') == std::string::npos && client.buffer.size() > kMaxLineBytes) client.drop = true;
  }
  return true;
}

void TControlChannel::AcceptClient() {
  const int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
  if (fd < 0) return;
  if (clients_.size() >= kMaxClients) {
    ::close(fd);
    return;
  }
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &kSendTimeout, sizeof kSendTimeout);
  auto client = std::make_shared<TClient>();
  client->fd = fd;
  client->deadline = std::chrono::steady_clock::now() + idleTimeout_;  // no other thread knows it yet
  clients_.push_back(std::move(client));
}

int TControlChannel::DropIdleClients() {
  const auto now = std::chrono::steady_clock::now();
  auto next = std::chrono::steady_clock::time_point::max();
  for (auto& client : clients_) {
    if (client->busy || client->drop) continue;
    if (client->deadline <= now)
      client->drop = true;
    else
      next = std::min(next, client->deadline);
  }
  if (next == std::chrono::steady_clock::time_point::max()) return -1;
  // Rounded up: waking a moment early would only go round the loop once more.
  return static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(next - now).count());
}

void TControlChannel::DispatchLine(const std::shared_ptr<TClient>& client) {
  if (client->busy || client->drop) return;
  const std::size_t end = client->buffer.find('\n');
  if (end == std::string::npos) return;
  if (end > kMaxLineBytes) {
    client->drop = true;
    return;
  }
  std::string line = client->buffer.substr(0, end);
  client->buffer.erase(0, end + 1);
  if (!line.empty() && line.back() == '\r') line.pop_back();
  client->busy = true;
  jobs_.push_back({client, std::move(line)});
  jobsChanged_.NotifyOne();
}

void TControlChannel::WorkerLoop() {
  try {
    for (;;) {
      TJob job;
      {
        MutexLock lock(mutex_);
        while (!stopping_ && jobs_.empty()) jobsChanged_.Wait(mutex_);
        if (stopping_) return;
        job = std::move(jobs_.front());
        jobs_.pop_front();
      }
      const bool delivered = Answer(job);
      {
        MutexLock lock(mutex_);
        job.client->busy = false;
        job.client->deadline = std::chrono::steady_clock::now() + idleTimeout_;
        if (!delivered) job.client->drop = true;
      }
      WakeListener();
    }
  } catch (const std::exception& e) {
    Log().Error("control channel: a worker ended by a failure: ", e.what());
  }
}

bool TControlChannel::Answer(const TJob& job) noexcept {
  try {
    const nlohmann::json request = nlohmann::json::parse(job.line, nullptr, false);
    const std::string reply = handler_(request) + "\n";
    std::size_t sent = 0;
    while (sent < reply.size()) {
      const ssize_t n = ::send(job.client->fd, reply.data() + sent, reply.size() - sent, MSG_NOSIGNAL);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      sent += static_cast<std::size_t>(n);
    }
    return sent == reply.size();
  } catch (const std::exception& e) {
    Log().Folded(TLogLevel::Error, "control channel: a request failed, its client is dropped: ", e.what());
  } catch (...) {
    Log().Folded(TLogLevel::Error, "control channel: a request failed, its client is dropped");
  }
  return false;
}

}  // namespace hvd
