#include "http/connection_table.h"

#include <algorithm>
#include <vector>

#include "http/http_connection.h"

namespace hvd {

// A connection removes itself under mutex_ as it ends, so no shared pointer
// to one may be let go while mutex_ is held: it could be the last one.

bool TConnectionTable::Admit(const std::shared_ptr<THttpConnection>& connection) {
  std::vector<std::shared_ptr<THttpConnection>> victims;
  {
    std::lock_guard lock(mutex_);
    if (connections_.size() - evicted_ >= max_) {
      if (EvictLongestIdle(1, victims) == 0) return false;
      ++evictedAtBound_;
    }
    connections_.emplace(connection.get(), TEntry{connection});
  }
  for (const auto& victim : victims) victim->Close();
  return true;
}

std::size_t TConnectionTable::CloseLongestIdle(std::size_t count) {
  std::vector<std::shared_ptr<THttpConnection>> victims;
  {
    std::lock_guard lock(mutex_);
    count = EvictLongestIdle(count, victims);
  }
  for (const auto& victim : victims) victim->Close();
  return count;
}

std::size_t TConnectionTable::EvictLongestIdle(
    std::size_t count, std::vector<std::shared_ptr<THttpConnection>>& victims) {
  // A connection in the table is alive while the lock is held: its
  // destructor removes it first thing, and waits for the lock to do so.
  // The `count` longest idle so far, as a heap whose top idled least long.
  std::vector<std::pair<THttpConnection::TClock::time_point, TEntry*>> longest;
  longest.reserve(std::min(count, connections_.size()));
  for (auto& [raw, entry] : connections_) {
    const auto since = raw->IdleSince();
    if (entry.evicted || !since || count == 0) continue;
    if (longest.size() == count) {
      if (*since >= longest.front().first) continue;
      std::pop_heap(longest.begin(), longest.end());
      longest.pop_back();
    }
    longest.emplace_back(*since, &entry);
    std::push_heap(longest.begin(), longest.end());
  }
  count = longest.size();
  for (std::size_t i = 0; i < count; ++i) {
    TEntry& entry = *longest[i].second;
    entry.evicted = true;
    ++evicted_;
    // Nothing when it is ending anyway; it still counts as made room for.
    if (auto victim = entry.connection.lock()) victims.push_back(std::move(victim));
  }
  return count;
}

void TConnectionTable::SetMax(std::size_t maxConnections) {
  std::lock_guard lock(mutex_);
  max_ = maxConnections;
}

void TConnectionTable::Remove(const THttpConnection* connection) {
  std::lock_guard lock(mutex_);
  const auto found = connections_.find(connection);
  if (found == connections_.end()) return;
  if (found->second.evicted) --evicted_;
  connections_.erase(found);
  if (connections_.empty()) emptied_.notify_all();
}

void TConnectionTable::CloseAll() {
  std::vector<std::shared_ptr<THttpConnection>> all;
  {
    std::lock_guard lock(mutex_);
    all.reserve(connections_.size());
    for (auto& [raw, entry] : connections_) {
      if (auto connection = entry.connection.lock()) all.push_back(std::move(connection));
    }
  }
  for (const auto& connection : all) connection->Close();
}

void TConnectionTable::WaitUntilEmpty() {
  std::unique_lock lock(mutex_);
  emptied_.wait(lock, [&] { return connections_.empty(); });
}

std::size_t TConnectionTable::Size() const {
  std::lock_guard lock(mutex_);
  return connections_.size() - evicted_;
}

std::uint64_t TConnectionTable::EvictedAtBound() const {
  std::lock_guard lock(mutex_);
  return evictedAtBound_;
}

}  // namespace hvd
