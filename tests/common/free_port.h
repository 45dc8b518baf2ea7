// Loopback TCP ports for tests: a holder that keeps one taken on every
// address, as another program would, and one that refuses connections until
// the test opens it. Both bind port 0 unless told a port: ctest runs tests in
// parallel, next to servers started by hand.
#pragma once

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>

namespace hvd::test {

// Listens on `port` (0: one the system chooses) on every IPv4 and IPv6
// address while it lives.
class PortHolder {
 public:
  explicit PortHolder(int port = 0) : fd_(::socket(AF_INET6, SOCK_STREAM, 0)) {
    int off = 0;
    ::setsockopt(fd_, IPPROTO_IPV6, IPV6_V6ONLY, &off, sizeof off);
    sockaddr_in6 addr{};
    addr.sin6_family = AF_INET6;
    addr.sin6_addr = in6addr_any;
    addr.sin6_port = htons(static_cast<std::uint16_t>(port));
    held_ =
        ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 && ::listen(fd_, 1) == 0;
    socklen_t len = sizeof addr;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin6_port);
  }
  ~PortHolder() { ::close(fd_); }
  PortHolder(const PortHolder&) = delete;
  PortHolder& operator=(const PortHolder&) = delete;
  bool Held() const { return held_; }
  int Port() const { return port_; }

 private:
  int fd_;
  bool held_ = false;
  int port_ = 0;
};

// A loopback port bound but not listened on: connecting is refused, as with
// a peer that is down, until Listen; after it, connections wait in the backlog
// unanswered until Accepts. Nobody else can take the port meanwhile.
class RefusingPort {
 public:
  RefusingPort() : fd_(::socket(AF_INET, SOCK_STREAM, 0)) {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
  }
  ~RefusingPort() { ::close(fd_); }
  RefusingPort(const RefusingPort&) = delete;
  RefusingPort& operator=(const RefusingPort&) = delete;

  int Port() const { return port_; }
  void Listen() { ::listen(fd_, 4); }
  // True when a connection arrives within `limit`; it is closed again at once.
  bool Accepts(std::chrono::milliseconds limit) {
    pollfd incoming{fd_, POLLIN, 0};
    if (::poll(&incoming, 1, static_cast<int>(limit.count())) != 1) return false;
    const int connection = ::accept(fd_, nullptr, nullptr);
    if (connection < 0) return false;
    ::close(connection);
    return true;
  }

 private:
  int fd_;
  int port_ = 0;
};

}  // namespace hvd::test
