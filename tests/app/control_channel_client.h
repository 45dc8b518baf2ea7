// Shared by the control channel tests: a socket client and a fixture that
// runs a channel answering with HandleControlRequest in a temporary runtime folder.
#pragma once

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/command_queue.h"
#include "app/control_channel.h"
#include "app/control_request.h"
#include "test_paths.h"

namespace hvd::test {

using nlohmann::json;

// A test client of the channel: connects to the control socket, writes bytes, reads lines.
class ControlClient {
 public:
  explicit ControlClient(const std::filesystem::path& socket) {
    fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strcpy(address.sun_path, socket.c_str());
    connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    const timeval timeout{10, 0};  // a lost reply fails the test instead of hanging it
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
  }
  ~ControlClient() { ::close(fd_); }
  bool connected() const { return connected_; }

  void Send(const std::string& bytes) { ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL); }

  // The next line without its line end; empty when the server closed the connection.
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

  json Request(const std::string& command) {
    Send(json{{"Command", command}}.dump() + "\n");
    return json::parse(ReadLine());
  }

 private:
  int fd_ = -1;
  bool connected_ = false;
  std::string buffer_;
};

inline std::vector<TAppCommand> Drain(TCommandQueue& queue) {
  std::vector<TAppCommand> taken;
  while (auto command = queue.TryTake()) taken.push_back(*command);
  return taken;
}

class ControlChannelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ::setenv("HALVARD_RUNTIME_DIR", runtime_.path().c_str(), 1);
    socket_ = runtime_.path() / "Halvard.sock";
  }
  void TearDown() override { ::unsetenv("HALVARD_RUNTIME_DIR"); }

  // A channel answering with HandleControlRequest into queue_.
  std::unique_ptr<TControlChannel> MakeChannel(
      std::chrono::milliseconds idleTimeout = TControlChannel::kIdleTimeout) {
    auto channel = std::make_unique<TControlChannel>(idleTimeout);
    channel->SetRequestHandler([this](const json& request) { return HandleControlRequest(request, queue_); });
    channel->SetServerName(std::string(kControlServerName));
    return channel;
  }

  TempDir runtime_;
  std::filesystem::path socket_;
  TCommandQueue queue_;
};

}  // namespace hvd::test
