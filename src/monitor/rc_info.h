// The RC monitoring settings record, filled by LoadConfiguration and re-read by
// Reconnect while no RC thread runs.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

namespace hvd {

enum class TEndianType { etBigEndian = 0, etLittleEndian = 1 };

// RC monitoring settings. The RC thread takes a copy when it starts, so
// Reconnect may rewrite them once the old thread has ended.
struct TRCInfo {
  std::string Host;  // empty: the RC is not monitored
  std::int32_t MonitoringPort = 0;
  std::int32_t MonitoringPeriod = 0;       // milliseconds
  std::int32_t MonitoringRetryPeriod = 0;  // milliseconds
  TEndianType EndianType = TEndianType::etBigEndian;
  // Not from Velmora.ini: the fixed waits of a poll, which a test sets to its own needs.
  std::chrono::milliseconds ConnectTimeout{5000};
  std::chrono::milliseconds ReadTimeout{5000};

  bool TEST_IsBigEndian() const { return EndianType == TEndianType::etBigEndian; }
};

}  // namespace hvd
