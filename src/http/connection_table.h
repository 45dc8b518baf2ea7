// The listener's open connections: how many there are, which of them wait
// idle for a request, and the means to close one or all of them. A full table
// makes room for a new connection by closing the one that has idled longest;
// only when none is idle is the newcomer refused.
//
// Threads: the acceptor admits and closes idle ones when descriptors run out,
// connections remove themselves from their destructors (on any I/O thread),
// the owner sets the bound, closes all and waits. mutex_ guards max_ and
// connections_; each connection's idle time is its own atomic.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <cstddef>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

namespace hvd {

class THttpConnection;

class TConnectionTable {
 public:
  explicit TConnectionTable(std::size_t maxConnections) : max_(maxConnections) {}
  TConnectionTable(const TConnectionTable&) = delete;
  TConnectionTable& operator=(const TConnectionTable&) = delete;

  // Adds `connection`; at the bound, first closes the longest-idle one. False
  // when the table is full of busy connections: the caller drops the newcomer.
  bool Admit(const std::shared_ptr<THttpConnection>& connection);

  // Called by a connection as it ends.
  void Remove(const THttpConnection* connection);

  // Sets the bound for the connections admitted from now on.
  void SetMax(std::size_t maxConnections);

  // Closes the `count` connections that have idled longest (fewer when fewer
  // are idle), to free their descriptors; returns how many.
  std::size_t CloseLongestIdle(std::size_t count);

  // Closes every connection (each on its own strand) and returns at once.
  void CloseAll();

  // Returns when every connection has ended.
  void WaitUntilEmpty();

  // Connections counted against the bound.
  std::size_t Size() const;

  // Idle connections closed by Admit to make room, since the table was made.
  std::uint64_t EvictedAtBound() const;

 private:
  // Marks up to `count` longest-idle connections evicted, adds those still
  // alive to `victims` and returns how many it marked. Caller holds mutex_,
  // and closes (and lets go of) the victims after releasing it.
  std::size_t EvictLongestIdle(std::size_t count, std::vector<std::shared_ptr<THttpConnection>>& victims);

  mutable std::mutex mutex_;
  std::size_t max_;  // guarded by mutex_
  std::condition_variable emptied_;
  struct TEntry {
    std::weak_ptr<THttpConnection> connection;
    bool evicted = false;  // closed to make room: no longer counted against the bound
  };
  // Every connection alive, keyed by address so that a connection can remove
  // itself while it is being destroyed, when no shared pointer to it can be
  // made any more.
  std::unordered_map<const THttpConnection*, TEntry> connections_;
  std::size_t evicted_ = 0;  // entries with `evicted` set
  std::uint64_t evictedAtBound_ = 0;  // guarded by mutex_
};

}  // namespace hvd
