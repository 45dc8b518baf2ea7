// Shared by the control channel tests: a channel answering with
// HandleControlRequest into a queue, in a temporary runtime folder.
#pragma once

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/command_queue.h"
#include "app/control_channel.h"
#include "app/control_request.h"
#include "command_drain.h"
#include "control_client.h"
#include "test_paths.h"

namespace hvd::test {

using nlohmann::json;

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
    channel->SetRequestHandler(
        [this](const json& request) { return HandleControlRequest(request, queue_); });
    channel->SetServerName(std::string(kControlServerName));
    return channel;
  }

  TempDir runtime_;
  std::filesystem::path socket_;
  TCommandQueue queue_;
};

}  // namespace hvd::test
