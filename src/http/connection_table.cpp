#include "http/connection_table.h"

#include "http/http_connection.h"

namespace hvd {

bool TConnectionTable::Admit(const std::shared_ptr<THttpConnection>& connection) {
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
    // Close holds its own reference, so this one is never the last: a
    // connection must not end (and remove itself) under this lock.
    if (auto victim = longestIdle->connection.lock()) victim->Close();
    longestIdle->evicted = true;
    ++evicted_;
  }
  connections_.emplace(connection.get(), TEntry{connection});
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
  std::lock_guard lock(mutex_);
  for (auto& [raw, entry] : connections_) {
    if (auto connection = entry.connection.lock()) connection->Close();
  }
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
