// A test client of the local control channel: connects to its socket, writes
// bytes, reads reply lines. A lost reply fails the test instead of hanging it.
#pragma once

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>

#include <nlohmann/json.hpp>

namespace hvd::test {

class ControlClient {
 public:
  explicit ControlClient(const std::filesystem::path& socket) {
    fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, socket.c_str(), sizeof address.sun_path - 1);
    connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    const timeval timeout{10, 0};
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
  }
  ~ControlClient() { ::close(fd_); }
  ControlClient(const ControlClient&) = delete;
  ControlClient& operator=(const ControlClient&) = delete;

  bool connected() const { return connected_; }

  void Send(const std::string& bytes) { ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL); }

  // The next line without its line end; empty when the server closed the
  // connection (or nothing came within 10 s).
  std::string ReadLine() {
    for (;;) {
      if (const auto end = buffer_.find('\n'); end != std::string::npos) {
        std::string line = buffer_.substr(0, end);
        buffer_.erase(0, end + 1);
        return line;
      }
      char chunk[4096];
      const ssize_t n = ::read(fd_, chunk, sizeof chunk);
      if (n <= 0) return {};
      buffer_.append(chunk, static_cast<std::size_t>(n));
    }
  }

  // True when the server closes the connection with nothing more to read: end
  // of stream, or a reset when it closed without reading what was sent (not
  // the 10 s time-out).
  bool ClosedByServer() {
    char byte;
    const ssize_t n = buffer_.empty() ? ::read(fd_, &byte, 1) : 1;
    return n == 0 || (n < 0 && errno == ECONNRESET);
  }

  // True once the server has closed the connection, within `limit`; reads
  // nothing, so replies it left unread stay unread.
  bool WaitForHangUp(std::chrono::milliseconds limit) {
    pollfd watched{fd_, POLLRDHUP, 0};
    return ::poll(&watched, 1, static_cast<int>(limit.count())) == 1 &&
           (watched.revents & (POLLRDHUP | POLLHUP)) != 0;
  }

  // Sends {"Command": command} and parses the reply; throws when none comes.
  nlohmann::json Request(const std::string& command) {
    Send(nlohmann::json{{"Command", command}}.dump() + "\n");
    return nlohmann::json::parse(ReadLine());
  }

 private:
  int fd_ = -1;
  bool connected_ = false;
  std::string buffer_;
};

}  // namespace hvd::test
