// THttpServerLimits: the bounds that keep a misbehaving or hostile client
// from exhausting the server, and the listener's thread count.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>

#include "http/client_address.h"

namespace hvd {

// A client share (THttpServerLimits::clientConnections, clientStreams) that
// follows the connection bound; see ClientSharesFor.
inline constexpr std::size_t kShareOfTheBound = SIZE_MAX;

struct THttpServerLimits {
  std::size_t maxDispatching = 32;  // REST calls on the worker threads at once; beyond: 500 at once
  std::size_t maxConnections =
      10'000;  // open connections; at the bound the longest-idle one makes room. Lowered
               // to what the open-file limit leaves room for (ConnectionBound)
  std::size_t reservedDescriptors =
      64;  // descriptors kept from connections: the process's own, a database connection
           // per worker, the RC, the control channel (the caller adds its kept ones)
  // Connections one client (ClientOf: an IPv6 address by its /64, a trusted
  // proxy's by the address its request forwards) may hold; at its share, its
  // own longest-idle one makes room, and when none is idle its newcomer is
  // refused (503, Retry-After). 0: any number (the listener alone);
  // kShareOfTheBound: a tenth of the bound, at least 64 (the program's default).
  std::size_t clientConnections = 0;
  // Of those, event streams (never idle, so never closed to make room); one
  // more is refused 503. 0: any number; kShareOfTheBound: a quarter of the
  // client's connection share, at least 16 (the program's default).
  std::size_t clientStreams = 0;
  // Places beyond the bound where, while the table or a client's share is
  // full, a newcomer may still ask /health or /ready (anything else: 503
  // with Retry-After); one client takes at most a quarter of them. The
  // request must come within reservedPlaceTimeout; the connection closes
  // after its answer.
  std::size_t reservedPlaces = 8;
  std::chrono::milliseconds reservedPlaceTimeout{2'000};
  std::uint32_t maxHeaderBytes = 8 * 1024;  // request line and header fields; beyond: 431
  std::uint64_t maxBodyBytes = 64 * 1024;   // request body; beyond: 413
  std::chrono::milliseconds requestTimeout{
      10'000};  // from a request's first byte to its last; beyond: 408
  std::chrono::milliseconds idleTimeout{
      30'000};  // a connection waiting this long for a request is closed
  std::chrono::milliseconds writeTimeout{
      30'000};  // an answer with no byte moving this long is cut off
  // An answer (not an event stream) that the client takes slower than this,
  // averaged from its start, is cut off once minSendRateGrace has passed;
  // bytes per second, 0: no minimum.
  std::uint64_t minSendRate = 64 * 1024;
  std::chrono::milliseconds minSendRateGrace{10'000};
  // Bytes of answers held in memory while they wait on their sockets; beyond
  // it the slowest of them are cut off first. 0: DefaultAnswerBudget().
  std::size_t answerBudget = 0;
  unsigned ioThreads = 0;            // threads that serve the connections; 0: one per core
  TTrustedProxies trustedProxies{};  // peers whose X-Forwarded-For names the client (ClientOf)
};

// The connection bound that an open-file limit of `descriptorLimit` leaves
// room for: `reserved` descriptors (at most half the limit) stay for the rest,
// and each connection may hold two (its socket and a file it sends). At least
// one, at most `configured`.
std::size_t ConnectionBound(std::size_t configured, std::uint64_t descriptorLimit,
                            std::size_t reserved);

// What one client may hold under a connection bound of `bound` (0: any number).
struct TClientShares {
  std::size_t connections = 0;
  std::size_t streams = 0;
};
TClientShares ClientSharesFor(const THttpServerLimits& limits, std::size_t bound);

// The answer budget of a machine with `physicalMemory` bytes: a 256th of it,
// from 16 MB to 256 MB.
std::size_t DefaultAnswerBudget(std::uint64_t physicalMemory);
// The same for this machine.
std::size_t DefaultAnswerBudget();

}  // namespace hvd
