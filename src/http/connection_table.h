// The listener's open connections: how many there are, which of them wait
// idle for a request, and the means to close one or all of them. A full table
// makes room for a new connection by closing the one that has idled longest;
// only when none is idle is the newcomer refused.
//
// Threads: the acceptor admits, connections remove themselves from their
// destructors (on any I/O thread), the owner closes all and waits. mutex_
// guards connections_; each connection's idle time is its own atomic.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <unordered_map>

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

  // Closes every connection (each on its own strand) and returns at once.
  void CloseAll();

  // Returns when every connection has ended.
  void WaitUntilEmpty();

  // Connections counted against the bound.
  std::size_t Size() const;

 private:
  const std::size_t max_;
  mutable std::mutex mutex_;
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
};

}  // namespace hvd
