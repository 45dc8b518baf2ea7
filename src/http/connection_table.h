// The listener's open connections: how many there are, which of them wait
// idle for a request, and the means to close one or all of them. A full table
// makes room for a new connection by closing the one that has idled longest
// (the front of a queue of the idle ones, so admission costs the same at any
// size); only when none is idle is the newcomer refused.
//
// Threads: the acceptor admits and closes idle ones when descriptors run out,
// connections say when they go idle and busy and remove themselves from their
// destructors (on any I/O thread), the owner sets the bound, closes all and
// waits.
#pragma once

#include <cstddef>
#include <cstdint>
#include <list>
#include <memory>
#include <unordered_map>
#include <vector>

#include "support/thread_safety.h"

namespace hvd {

class THttpConnection;

class TConnectionTable {
 public:
  explicit TConnectionTable(std::size_t maxConnections) : max_(maxConnections) {}
  TConnectionTable(const TConnectionTable&) = delete;
  TConnectionTable& operator=(const TConnectionTable&) = delete;

  // Adds `connection`; at the bound, first closes the longest-idle one. False
  // when the table is full of busy connections: the caller drops the newcomer.
  bool Admit(const std::shared_ptr<THttpConnection>& connection) EXCLUDES(mutex_);

  // Called by a connection as it ends.
  void Remove(const THttpConnection* connection) EXCLUDES(mutex_);

  // Called by a connection as it starts to wait for a request (idle), and as
  // one arrives (busy). A new connection is busy.
  void MarkIdle(const THttpConnection* connection) EXCLUDES(mutex_);
  void MarkBusy(const THttpConnection* connection) EXCLUDES(mutex_);

  // Sets the bound for the connections admitted from now on.
  void SetMax(std::size_t maxConnections) EXCLUDES(mutex_);

  // Closes the `count` connections that have idled longest (fewer when fewer
  // are idle), to free their descriptors; returns how many.
  std::size_t CloseLongestIdle(std::size_t count) EXCLUDES(mutex_);

  // Closes every connection (each on its own strand) and returns at once.
  void CloseAll() EXCLUDES(mutex_);

  // Returns when every connection has ended.
  void WaitUntilEmpty() EXCLUDES(mutex_);

  // Connections counted against the bound.
  std::size_t Size() const EXCLUDES(mutex_);

  // Idle connections closed by Admit to make room, since the table was made.
  std::uint64_t EvictedAtBound() const EXCLUDES(mutex_);

 private:
  // Connections counted against the bound, in one list by state; a node
  // moves between the lists without allocating.
  using TQueue = std::list<const THttpConnection*>;

  // Marks up to `count` longest-idle connections evicted, adds those still
  // alive to `victims` and returns how many it marked. The caller closes
  // (and lets go of) the victims after releasing mutex_.
  std::size_t EvictLongestIdle(std::size_t count,
                               std::vector<std::shared_ptr<THttpConnection>>& victims)
      REQUIRES(mutex_);
  // Moves the connection's node to the back of idle_ or busy_, unless it is
  // evicted or not in the table.
  void Move(const THttpConnection* connection, bool idle) EXCLUDES(mutex_);

  mutable Mutex mutex_;
  std::size_t max_ GUARDED_BY(mutex_);
  CondVar emptied_;
  struct TEntry {
    std::weak_ptr<THttpConnection> connection;
    bool evicted = false;  // closed to make room: no longer counted against the bound
    bool idle = false;     // its node is in idle_, else in busy_ (none once evicted)
    TQueue::iterator node;
  };
  // Every connection alive, keyed by address so that a connection can remove
  // itself while it is being destroyed, when no shared pointer to it can be
  // made any more.
  std::unordered_map<const THttpConnection*, TEntry> connections_ GUARDED_BY(mutex_);
  TQueue idle_ GUARDED_BY(mutex_);  // in the order they went idle: the front has idled longest
  TQueue busy_ GUARDED_BY(mutex_);
  std::uint64_t evictedAtBound_ GUARDED_BY(mutex_) = 0;
};

}  // namespace hvd
