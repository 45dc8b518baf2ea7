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
  void SetUp() override { socket_ = ControlSocketPath(runtime_.path(), kControlServerName); }

  // A channel answering with HandleControlRequest into queue_.
  std::unique_ptr<TControlChannel> MakeChannel(
      std::chrono::milliseconds idleTimeout = TControlChannel::kIdleTimeout,
      std::chrono::milliseconds sendTimeout = TControlChannel::kSendTimeout) {
    auto channel = std::make_unique<TControlChannel>(idleTimeout, sendTimeout);
    channel->SetRequestHandler(
        [this](const json& request) { return HandleControlRequest(request, queue_); });
    channel->SetSocketPath(socket_);
    return channel;
  }

  TempDir runtime_;
  std::filesystem::path socket_;
  TCommandQueue queue_;
};

}  // namespace hvd::test
