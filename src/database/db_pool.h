// Logged-in database connections kept between operations, opt-in ([COM-ENV]
// DB_POOL_SIZE). With capacity 0, the default, nothing is kept: every
// operation logs in and out as the system always has. With capacity N, up to
// N idle connections are kept per set of connection settings (one per
// database kind), so that an operation skips the login.
//
// A connection that failed is never handed out again: it is dropped when the
// lease holder says so (any error during use), when the client reported an
// error on it, and when it is found closed at hand-out (TDBConnection::Alive:
// for MariaDB a look at the socket, no round trip). So after a database
// restart each pooled connection is dropped at its next hand-out, and the
// operation logs in afresh. Clear (Reconnect and Restart) drops every idle
// connection and marks those in use so that they are dropped on return.
//
// Threads: any thread may acquire and return; lock_ is held only to take or
// put a connection, never during a check, a login, a query or a logout.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "database/database.h"
#include "database/db_metrics.h"
#include "support/thread_safety.h"

namespace hvd {

class TDBPool;

// One operation's connection. Given back to its pool when the lease ends,
// unless it was discarded, failed, was never connected, or the pool was
// cleared or is full meanwhile; otherwise it is logged out there.
class TDBLease {
 public:
  TDBLease(TDBLease&& other) noexcept = default;
  TDBLease& operator=(TDBLease&&) = delete;
  TDBLease(const TDBLease&) = delete;
  ~TDBLease();

  TDBConnection& Connection() { return *connection_; }
  // The operation met an error: the connection is logged out, never reused.
  void Discard() noexcept { discarded_ = true; }

 private:
  friend class TDBPool;
  TDBLease(TDBPool& pool, TDBConnectParams params, std::unique_ptr<TDBConnection> connection,
           std::uint64_t generation)
      : pool_(&pool),
        params_(std::move(params)),
        connection_(std::move(connection)),
        generation_(generation) {}

  TDBPool* pool_;
  TDBConnectParams params_;
  std::unique_ptr<TDBConnection> connection_;
  std::uint64_t generation_;  // the pool's generation at hand-out
  bool discarded_ = false;
};

class TDBPool {
 public:
  // Keeps at most `capacity` idle connections per set of settings (0: none);
  // counts the steps by each of `operations` (see Acquire).
  explicit TDBPool(int capacity = 0, std::vector<std::string_view> operations = {})
      : capacity_(capacity < 0 ? 0 : capacity), metrics_(std::move(operations)) {}
  TDBPool(const TDBPool&) = delete;
  TDBPool& operator=(const TDBPool&) = delete;
  // Leases must have ended before the pool goes.
  ~TDBPool() = default;

  // Sets the capacity and drops idle connections beyond it.
  void SetCapacity(int capacity) EXCLUDES(lock_);
  int Capacity() const EXCLUDES(lock_);

  // A connection opened with `params`: the most recently returned idle one
  // that is still alive, else a new one that logs in at its first query.
  // Never fails; idle connections found closed are logged out here. Its
  // steps count under `operation` (none when it is not one of the pool's).
  TDBLease Acquire(const TDBConnectParams& params, std::string_view operation = {}) EXCLUDES(lock_);

  // Drops every idle connection; connections leased before the call are
  // dropped when they come back.
  void Clear() EXCLUDES(lock_);

  // Idle connections of every set of settings, for tests and diagnostics.
  std::size_t IdleCount() const EXCLUDES(lock_);

  // What the pool's connections count (logins, queries, rows, failures by
  // operation, leases, drops); any thread.
  const TDBMetrics& Metrics() const { return metrics_; }

 private:
  friend class TDBLease;
  void GiveBack(TDBLease& lease) noexcept EXCLUDES(lock_);

  using TIdle = std::vector<std::unique_ptr<TDBConnection>>;
  mutable Mutex lock_;
  int capacity_ GUARDED_BY(lock_);
  // Raised by Clear: older leases are not taken back.
  std::uint64_t generation_ GUARDED_BY(lock_) = 0;
  std::map<TDBConnectParams, TIdle> idle_ GUARDED_BY(lock_);
  TDBMetrics metrics_;  // counts for itself
};

}  // namespace hvd
