#include "chosen_port.h"

#include <algorithm>
#include <fstream>
#include <random>
#include <stdexcept>

namespace hvd::test {

namespace {

// Ports a listener may take that the kernel never hands to an outgoing
// connection: from 10000 (clear of well-known services) below the ephemeral
// range, and above it.
struct OutsideRange {
  int lowStart, lowEnd, highStart, highEnd;  // [start, end), either may be empty
  int Size() const { return (lowEnd - lowStart) + (highEnd - highStart); }
  int At(int index) const {
    return index < lowEnd - lowStart ? lowStart + index : highStart + index - (lowEnd - lowStart);
  }
};

OutsideRange PortsOutsideEphemeralRange() {
  int first = 32768, last = 60999;  // the kernel's default
  std::ifstream("/proc/sys/net/ipv4/ip_local_port_range") >> first >> last;
  const int floor = first > 10000 + 1000 ? 10000 : 1024;
  OutsideRange range{floor, std::max(first, floor), std::min(last + 1, 65536), 65536};
  if (range.Size() <= 0)
    throw std::runtime_error("the ephemeral port range leaves no port outside it");
  return range;
}

}  // namespace

int StartOnChosenPort(const std::function<bool(int)>& start) {
  const OutsideRange range = PortsOutsideEphemeralRange();
  std::mt19937 random{std::random_device{}()};
  std::uniform_int_distribution<int> pick(0, range.Size() - 1);
  for (int attempt = 0; attempt < 50; ++attempt) {
    const int port = range.At(pick(random));
    if (start(port)) return port;
  }
  throw std::runtime_error("50 ports outside the ephemeral range were all in use");
}

}  // namespace hvd::test
