// What the operators' log says of the RC: one line when the polls start to
// fail ("unreachable") and one when they answer again, never one per poll.
//
// Threads: owned and called by the RC poll thread only.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

namespace hvd {

class TRCReachability {
 public:
  TRCReachability(std::string host, std::uint16_t port) : host_(std::move(host)), port_(port) {}

  // After every poll: `answered` when the RC gave a snapshot.
  void Report(bool answered);

 private:
  const std::string host_;
  const std::uint16_t port_;
  std::optional<bool> answering_;  // nothing before the first poll
  long long failedPolls_ = 0;      // since the last answer
};

}  // namespace hvd
