// Settings records shared by every subsystem: the database settings TDBInfo and
// the RC monitoring settings TRCInfo, filled once by LoadConfiguration.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "support/ansi_text.h"

namespace hvd {

// A text field of fixed byte capacity: a longer value is cut without notice.
template <std::size_t Capacity>
class TAnsiField {
 public:
  TAnsiField() = default;
  TAnsiField(std::string_view text) : value_(CutToBytes(text, Capacity)) {}  // NOLINT: settings read like strings
  TAnsiField& operator=(std::string_view text) {
    value_ = CutToBytes(text, Capacity);
    return *this;
  }
  const std::string& str() const { return value_; }
  bool empty() const { return value_.empty(); }
  static constexpr std::size_t capacity() { return Capacity; }
  bool operator==(std::string_view other) const { return value_ == other; }

 private:
  std::string value_;
};

enum class TDBType { dtOracle = 0, dtTibero = 1, dtMariaDB = 2 };

// Database settings. Written once by LoadConfiguration on the main thread
// before any other thread exists; read-only for everyone afterwards.
struct TDBInfo {
  TAnsiField<20> UserID;
  TAnsiField<32> UserPW;         // plain text, after Decrypt
  TAnsiField<255> Server;        // Oracle or MariaDB host; empty for Tibero
  TAnsiField<10> Port;           // Oracle or MariaDB port, as text
  TAnsiField<255> ConnectString; // every database connection is opened with it
  bool GeoMetry = false;         // the database offers spatial functions
  bool IsServiceName = false;    // Oracle: SID holds a service name
  TDBType DBType = TDBType::dtOracle;
  TAnsiField<50> SID;            // Oracle SID / Tibero DataSource / MariaDB DBName
  // Seconds to wait for the database on one read or write of a connection
  // (DB_QUERY_TIMEOUT); 0 or less: TDBConnection::kDefaultQueryTimeout.
  std::int32_t QueryTimeout = 0;
  TAnsiField<50>& DataSource() { return SID; }
  TAnsiField<50>& DBName() { return SID; }
};
using PDBInfo = TDBInfo*;

enum class TEndianType { etBigEndian = 0, etLittleEndian = 1 };

// RC monitoring settings. Reconnect rewrites them on the main or an HTTP thread
// (serialised by the form's lifecycle lock) while the running RC thread reads
// EndianType at every byte-order conversion; hence the atomic.
struct TRCInfo {
  std::string Host;                 // empty: the RC is not monitored
  std::int32_t MonitoringPort = 0;
  std::int32_t MonitoringPeriod = 0;       // milliseconds
  std::int32_t MonitoringRetryPeriod = 0;  // milliseconds
  std::atomic<TEndianType> EndianType{TEndianType::etBigEndian};

  bool IsBigEndian() const { return EndianType.load(std::memory_order_relaxed) == TEndianType::etBigEndian; }
};
using PRCInfo = TRCInfo*;

}  // namespace hvd
