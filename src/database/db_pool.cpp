#include "database/db_pool.h"

namespace hvd {

TDBLease::~TDBLease() {
  if (connection_) pool_->GiveBack(*this);
}

void TDBPool::SetCapacity(int capacity) {
  std::vector<TIdle> dropped;  // logged out after the lock is released
  MutexLock guard(lock_);
  capacity_ = capacity < 0 ? 0 : capacity;
  for (auto& [params, idle] : idle_) {
    if (idle.size() <= static_cast<std::size_t>(capacity_)) continue;
    TIdle& extra = dropped.emplace_back();
    extra.assign(std::make_move_iterator(idle.begin() + capacity_),
                 std::make_move_iterator(idle.end()));
    idle.resize(capacity_);
  }
}

int TDBPool::Capacity() const {
  MutexLock guard(lock_);
  return capacity_;
}

TDBLease TDBPool::Acquire(const TDBConnectParams& params, std::string_view operation) {
  metrics_.Leased(1);
  const std::size_t counted = metrics_.OperationIndex(operation);
  for (;;) {
    std::unique_ptr<TDBConnection> connection;
    std::uint64_t generation;
    {
      MutexLock guard(lock_);
      generation = generation_;
      const auto it = idle_.find(params);
      if (it == idle_.end() ||
          it->second.empty()) {  // a new connection: it logs in at its first query
        auto fresh = std::make_unique<TDBConnection>(params);
        fresh->SetMetrics(&metrics_, counted);
        return TDBLease(*this, params, std::move(fresh), generation);
      }
      connection = std::move(it->second.back());
      it->second.pop_back();
    }
    // Checked outside the lock; a dead connection is logged out as
    // `connection` goes, and the next idle one is tried.
    if (connection->Alive()) {
      connection->SetMetrics(&metrics_, counted);
      return TDBLease(*this, params, std::move(connection), generation);
    }
    metrics_.Dropped();
  }
}

void TDBPool::GiveBack(TDBLease& lease) noexcept {
  std::unique_ptr<TDBConnection> connection = std::move(lease.connection_);
  metrics_.Leased(-1);
  if (lease.discarded_ || connection->Failed()) {
    metrics_.Dropped();
    return;
  }
  if (!connection->Connected()) return;
  {
    MutexLock guard(lock_);
    if (lease.generation_ == generation_ && capacity_ > 0) {
      try {
        TIdle& idle = idle_.try_emplace(std::move(lease.params_)).first->second;
        if (idle.size() < static_cast<std::size_t>(capacity_)) {
          idle.push_back(std::move(connection));
          return;
        }
      } catch (...) {
        // Out of memory for the list: the connection is logged out instead.
      }
    }
  }
  // Not kept: `connection` logs out here, outside the lock.
}

void TDBPool::Clear() {
  std::map<TDBConnectParams, TIdle> dropped;  // logged out after the lock is released
  MutexLock guard(lock_);
  ++generation_;
  dropped.swap(idle_);
}

std::size_t TDBPool::IdleCount() const {
  MutexLock guard(lock_);
  std::size_t count = 0;
  for (const auto& [params, idle] : idle_) count += idle.size();
  return count;
}

}  // namespace hvd
