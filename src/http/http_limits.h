// THttpServerLimits: the bounds that keep a misbehaving or hostile client
// from exhausting the server, and the listener's thread count.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>

#include "http/client_address.h"

namespace hvd {

struct THttpServerLimits {
  std::size_t maxDispatching = 32;  // REST calls on the worker threads at once; beyond: 500 at once
  std::size_t maxConnections =
      10'000;  // open connections; at the bound the longest-idle one makes room. Lowered
               // to what the open-file limit leaves room for (ConnectionBound)
  std::size_t reservedDescriptors =
      64;  // descriptors kept from connections: the process's own, a database connection
           // per worker, the RC, the control channel (the caller adds its kept ones)
  std::uint32_t maxHeaderBytes = 8 * 1024;  // request line and header fields; beyond: 431
  std::uint64_t maxBodyBytes = 64 * 1024;   // request body; beyond: 413
  std::chrono::milliseconds requestTimeout{
      10'000};  // from a request's first byte to its last; beyond: 408
  std::chrono::milliseconds idleTimeout{
      30'000};  // a connection waiting this long for a request is closed
  std::chrono::milliseconds writeTimeout{
      30'000};                       // an answer with no byte moving this long is cut off
  unsigned ioThreads = 0;            // threads that serve the connections; 0: one per core
  TTrustedProxies trustedProxies{};  // peers whose X-Forwarded-For names the client (ClientOf)
};

// The connection bound that an open-file limit of `descriptorLimit` leaves
// room for: `reserved` descriptors (at most half the limit) stay for the rest,
// and each connection may hold two (its socket and a file it sends). At least
// one, at most `configured`.
std::size_t ConnectionBound(std::size_t configured, std::uint64_t descriptorLimit,
                            std::size_t reserved);

}  // namespace hvd
