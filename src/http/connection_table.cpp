#include "http/connection_table.h"

#include <vector>

#include "http/http_connection.h"

namespace hvd {

// A connection removes itself under mutex_ as it ends, so no shared pointer
// to one may be let go while mutex_ is held: it could be the last one.

bool TConnectionTable::Admit(const std::shared_ptr<THttpConnection>& connection) {
  std::shared_ptr<THttpConnection> victim;
  {
    std::lock_guard lock(mutex_);
    if (connections_.size() - evicted_ >= max_) {
      // A connection in the table is alive while the lock is held: its
      // destructor removes it first thing, and waits for the lock to do so.
      TEntry* longestIdle = nullptr;
      auto oldest = THttpConnection::TClock::time_point::max();
      for (auto& [raw, entry] : connections_) {
        const auto since = raw->IdleSince();
        if (!entry.evicted && since && *since < oldest) {
          longestIdle = &entry;
          oldest = *since;
        }
      }
      if (!longestIdle) return false;
      victim = longestIdle->connection.lock();  // nothing when it is ending anyway
      longestIdle->evicted = true;
      ++evicted_;
    }
    connections_.emplace(connection.get(), TEntry{connection});
  }
  if (victim) victim->Close();
  return true;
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

}  // namespace hvd
