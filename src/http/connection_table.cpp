#include "http/connection_table.h"

#include <iterator>
#include <vector>

#include "http/http_connection.h"

namespace hvd {

// A connection removes itself under mutex_ as it ends, so no shared pointer
// to one may be let go while mutex_ is held: it could be the last one.

bool TConnectionTable::Admit(const std::shared_ptr<THttpConnection>& connection) {
  std::vector<std::shared_ptr<THttpConnection>> victims;
  {
    MutexLock lock(mutex_);
    if (idle_.size() + busy_.size() >= max_) {
      if (EvictLongestIdle(1, victims) == 0) return false;
      ++evictedAtBound_;
    }
    busy_.push_back(connection.get());
    connections_.emplace(connection.get(),
                         TEntry{connection, false, false, std::prev(busy_.end())});
  }
  for (const auto& victim : victims) victim->Close();
  return true;
}

std::size_t TConnectionTable::CloseLongestIdle(std::size_t count) {
  std::vector<std::shared_ptr<THttpConnection>> victims;
  {
    MutexLock lock(mutex_);
    count = EvictLongestIdle(count, victims);
  }
  for (const auto& victim : victims) victim->Close();
  return count;
}

std::size_t TConnectionTable::EvictLongestIdle(
    std::size_t count, std::vector<std::shared_ptr<THttpConnection>>& victims) {
  // A connection in the table is alive while the lock is held: its
  // destructor removes it first thing, and waits for the lock to do so.
  std::size_t evicted = 0;
  for (; evicted < count && !idle_.empty(); ++evicted) {
    TEntry& entry = connections_.at(idle_.front());
    idle_.pop_front();
    entry.evicted = true;
    // Nothing when it is ending anyway; it still counts as made room for.
    if (auto victim = entry.connection.lock()) victims.push_back(std::move(victim));
  }
  return evicted;
}

void TConnectionTable::MarkIdle(const THttpConnection* connection) { Move(connection, true); }

void TConnectionTable::MarkBusy(const THttpConnection* connection) { Move(connection, false); }

void TConnectionTable::Move(const THttpConnection* connection, bool idle) {
  MutexLock lock(mutex_);
  const auto found = connections_.find(connection);
  if (found == connections_.end() || found->second.evicted) return;
  TEntry& entry = found->second;
  TQueue& to = idle ? idle_ : busy_;
  to.splice(to.end(), entry.idle ? idle_ : busy_, entry.node);
  entry.idle = idle;
}

void TConnectionTable::SetMax(std::size_t maxConnections) {
  MutexLock lock(mutex_);
  max_ = maxConnections;
}

void TConnectionTable::Remove(const THttpConnection* connection) {
  MutexLock lock(mutex_);
  const auto found = connections_.find(connection);
  if (found == connections_.end()) return;
  TEntry& entry = found->second;
  if (!entry.evicted) (entry.idle ? idle_ : busy_).erase(entry.node);
  connections_.erase(found);
  if (connections_.empty()) emptied_.NotifyAll();
}

void TConnectionTable::CloseAll() {
  std::vector<std::shared_ptr<THttpConnection>> all;
  {
    MutexLock lock(mutex_);
    all.reserve(connections_.size());
    for (auto& [raw, entry] : connections_) {
      if (auto connection = entry.connection.lock()) all.push_back(std::move(connection));
    }
  }
  for (const auto& connection : all) connection->Close();
}

void TConnectionTable::WaitUntilEmpty() {
  MutexLock lock(mutex_);
  while (!connections_.empty()) emptied_.Wait(mutex_);
}

std::size_t TConnectionTable::Size() const {
  MutexLock lock(mutex_);
  return idle_.size() + busy_.size();
}

std::uint64_t TConnectionTable::EvictedAtBound() const {
  MutexLock lock(mutex_);
  return evictedAtBound_;
}

}  // namespace hvd
