// THttpServerLimits: the bounds that keep a misbehaving or hostile client
// from exhausting the server, and the listener's thread count.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>

namespace hvd {

struct THttpServerLimits {
  std::size_t maxDispatching =
      32;  // requests in dispatch at once (the web module pool); beyond: 500 at once
  std::size_t maxConnections =
      10'000;  // open connections; at the bound the longest-idle one makes room
  std::uint32_t maxHeaderBytes = 8 * 1024;  // request line and header fields; beyond: 431
  std::uint64_t maxBodyBytes = 64 * 1024;   // request body; beyond: 413
  std::chrono::milliseconds requestTimeout{
      10'000};  // from a request's first byte to its last; beyond: 408
  std::chrono::milliseconds idleTimeout{
      30'000};  // a connection waiting this long for a request is closed
  std::chrono::milliseconds writeTimeout{
      30'000};             // an answer with no byte moving this long is cut off
  unsigned ioThreads = 0;  // threads that serve the connections; 0: one per core
};

}  // namespace hvd
