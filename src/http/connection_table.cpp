/*
 * Keeps every live connection in an address-keyed map whose entries point into two ordered queues,
 * idle and busy, and, for a known client, into that client's own pair of queues. Admit, Recount
 * and the eviction helpers mark victims under mutex_ and close them once it is released. Remove
 * undoes an entry's counts. Clients are held by unique_ptr, so the TClient pointers in entries
 * stay valid as clients_ rehashes.
 */
#include "http/connection_table.h"

#include <algorithm>
#include <iterator>
#include <vector>

#include "http/http_connection.h"

namespace hvd {

// A connection removes itself under mutex_ as it ends, so no shared pointer
// to one may be let go while mutex_ is held: it could be the last one. A
// client's record lives while an entry names it (`entries`), so that
// evicting a connection never takes away the client that is being admitted.

TConnectionTable::TAdmission TConnectionTable::Admit(
    const std::shared_ptr<THttpConnection>& connection, const std::optional<std::string>& client) {
  // Declared outside the locked block, so the shared pointers are let go only after the lock is
  // released.
  TVictims victims;
  TAdmission admission;
  {
    MutexLock lock(mutex_);
    TClient* owner = client ? &ClientNamed(*client) : nullptr;
    // The share is checked first. Evicting one of the client's own idle connections also takes it
    // out of idle_, so the bound check below sees one fewer.
    if (owner && !RoomInShare(*owner, victims)) {
      admission.refusal = TRefusal::ClientShare;
      admission.bound = shares_.connections;
    } else if (idle_.size() + busy_.size() >= max_) {
      if (EvictLongestIdle(1, victims) == 1) {
        ++evictedAtBound_;
      } else {
        admission.refusal = TRefusal::Full;
        admission.bound = max_;
      }
    }
    TEntry entry;
    entry.connection = connection;
    entry.client = owner;
    if (admission.refusal == TRefusal::None) {
      admission.ordinary = true;
      busy_.push_back(connection.get());
      entry.node = std::prev(busy_.end());
      if (owner) {
        owner->busy.push_back(connection.get());
        entry.clientNode = std::prev(owner->busy.end());
      }
    } else if (reservedInUse_ < reservedPlaces_ &&
               (!owner || owner->reserved < std::max<std::size_t>(1, reservedPlaces_ / 4))) {
      admission.reserved = entry.reserved = true;
      ++reservedInUse_;
      if (owner) ++owner->reserved;
    }
    if (admission.ordinary || admission.reserved) {
      if (owner) ++owner->entries;
      connections_.emplace(connection.get(), entry);
    } else if (owner) {
      ForgetIfEmpty(*owner);
    }
  }
  Close(victims);
  return admission;
}

bool TConnectionTable::RoomInShare(TClient& client, TVictims& victims) {
  // A share of 0 sets no limit. Example: the share is 4 and the client holds 4, one of them idle.
  // That one is evicted, and the client's count drops to 3.
  if (shares_.connections == 0 || client.Count() < shares_.connections) return true;
  if (!EvictClientsLongestIdle(client, victims)) return false;
  ++evictedAtBound_;
  return true;
}

bool TConnectionTable::Recount(const THttpConnection* connection, std::string client) {
  TVictims victims;
  bool counted = true;
  {
    MutexLock lock(mutex_);
    const auto found = connections_.find(connection);
    // Evicted: it ends anyway; on a reserved place: it counts against no share.
    if (found == connections_.end() || found->second.evicted || found->second.reserved) return true;
    TEntry& entry = found->second;
    // Already counted against this client, so nothing moves.
    if (entry.client && entry.client->key == client) return true;
    TClient& named = ClientNamed(client);
    if (!RoomInShare(named, victims)) {
      // Drops the record when ClientNamed just made it for this call.
      ForgetIfEmpty(named);
      counted = false;
    } else {
      // A connection that reads a request is busy, and never a stream.
      TQueue& to = entry.idle ? named.idle : named.busy;
      if (entry.client) {
        TClient& was = *entry.client;
        // splice moves the node itself, so entry.clientNode stays valid in its new list. The node
        // in idle_ or busy_ is untouched.
        to.splice(to.end(), entry.idle ? was.idle : was.busy, entry.clientNode);
        --was.entries;
        ForgetIfEmpty(was);
      } else {
        to.push_back(connection);
        entry.clientNode = std::prev(to.end());
      }
      entry.client = &named;
      ++named.entries;
    }
  }
  Close(victims);
  return counted;
}

bool TConnectionTable::TakeStream(const THttpConnection* connection) {
  MutexLock lock(mutex_);
  const auto found = connections_.find(connection);
  if (found == connections_.end()) return true;
  TEntry& entry = found->second;
  // A connection without a client, such as a trusted proxy's not yet recounted, is limited by no
  // stream share. A second call for the same stream counts nothing.
  if (entry.stream || !entry.client) return true;
  // A streams share of 0 sets no limit. The count is given back in Remove.
  if (shares_.streams != 0 && entry.client->streams >= shares_.streams) return false;
  ++entry.client->streams;
  entry.stream = true;
  return true;
}

std::size_t TConnectionTable::CloseLongestIdle(std::size_t count) {
  TVictims victims;
  {
    MutexLock lock(mutex_);
    count = EvictLongestIdle(count, victims);
  }
  Close(victims);
  return count;
}

std::size_t TConnectionTable::EvictLongestIdle(std::size_t count, TVictims& victims) {
  std::size_t evicted = 0;
  // Each Evict erases idle_'s front, so the next front has idled next-longest. The loop stops
  // early when idle_ runs empty.
  for (; evicted < count && !idle_.empty(); ++evicted)
    Evict(connections_.at(idle_.front()), victims);
  return evicted;
}

bool TConnectionTable::EvictClientsLongestIdle(TClient& client, TVictims& victims) {
  if (client.idle.empty()) return false;
  Evict(connections_.at(client.idle.front()), victims);
  return true;
}

void TConnectionTable::Evict(TEntry& entry, TVictims& victims) {
  // A connection in the table is alive while the lock is held: its
  // destructor removes it first thing, and waits for the lock to do so.
  idle_.erase(entry.node);
  // Only called for idle entries: node and clientNode are in idle_ and in the client's idle queue.
  if (entry.client) entry.client->idle.erase(entry.clientNode);
  entry.evicted = true;
  // Nothing when it is ending anyway; it still counts as made room for.
  if (auto victim = entry.connection.lock()) victims.push_back(std::move(victim));
}

TConnectionTable::TClient& TConnectionTable::ClientNamed(const std::string& key) {
  auto& client = clients_[key];
  if (!client) {
    client = std::make_unique<TClient>();
    client->key = key;
  }
  return *client;
}

void TConnectionTable::ForgetIfEmpty(TClient& client) {
  // Erasing destroys the TClient, so callers must not touch `client` afterwards.
  if (client.entries == 0) clients_.erase(client.key);
}

void TConnectionTable::MarkIdle(const THttpConnection* connection) { Move(connection, true); }

void TConnectionTable::MarkBusy(const THttpConnection* connection) { Move(connection, false); }

void TConnectionTable::Move(const THttpConnection* connection, bool idle) {
  MutexLock lock(mutex_);
  const auto found = connections_.find(connection);
  if (found == connections_.end() || found->second.evicted || found->second.reserved) return;
  TEntry& entry = found->second;
  TQueue& to = idle ? idle_ : busy_;
  // Splicing within the same list moves the node to its back: marking an idle connection idle
  // again restarts its idle age.
  to.splice(to.end(), entry.idle ? idle_ : busy_, entry.node);
  if (TClient* client = entry.client) {
    TQueue& own = idle ? client->idle : client->busy;
    own.splice(own.end(), entry.idle ? client->idle : client->busy, entry.clientNode);
  }
  entry.idle = idle;
}

void TConnectionTable::SetMax(std::size_t maxConnections, TClientShares shares,
                              std::size_t reservedPlaces) {
  MutexLock lock(mutex_);
  max_ = maxConnections;
  shares_ = shares;
  // Existing connections are left as they are: lowering the bound closes none here.
  reservedPlaces_ = reservedPlaces;
}

void TConnectionTable::Remove(const THttpConnection* connection) {
  MutexLock lock(mutex_);
  const auto found = connections_.find(connection);
  if (found == connections_.end()) return;
  TEntry& entry = found->second;
  // Evicted and reserved entries have no nodes left in any queue, so only the others are erased
  // from them.
  const bool queued = !entry.evicted && !entry.reserved;
  if (queued) (entry.idle ? idle_ : busy_).erase(entry.node);
  if (entry.reserved) --reservedInUse_;
  if (TClient* client = entry.client) {
    if (queued) (entry.idle ? client->idle : client->busy).erase(entry.clientNode);
    if (entry.reserved) --client->reserved;
    if (entry.stream) --client->streams;
    --client->entries;
    ForgetIfEmpty(*client);
  }
  connections_.erase(found);
  if (connections_.empty()) emptied_.NotifyAll();
}

void TConnectionTable::CloseAll() {
  TVictims all;
  {
    MutexLock lock(mutex_);
    all.reserve(connections_.size());
    for (auto& [raw, entry] : connections_) {
      // Connections already expired are skipped; the rest are closed after the lock is released.
      if (auto connection = entry.connection.lock()) all.push_back(std::move(connection));
    }
  }
  Close(all);
}

void TConnectionTable::Close(const TVictims& victims) {
  for (const auto& victim : victims) victim->Close();
}

void TConnectionTable::WaitUntilEmpty() {
  MutexLock lock(mutex_);
  while (!connections_.empty()) emptied_.Wait(mutex_);
}

std::size_t TConnectionTable::Size() const {
  MutexLock lock(mutex_);
  // Evicted and reserved connections are in neither queue, so they are not counted.
  return idle_.size() + busy_.size();
}

TClientShares TConnectionTable::Shares() const {
  MutexLock lock(mutex_);
  return shares_;
}

std::size_t TConnectionTable::TEST_IdleCount() const {
  MutexLock lock(mutex_);
  return idle_.size();
}

std::uint64_t TConnectionTable::EvictedAtBound() const {
  MutexLock lock(mutex_);
  // Counts only evictions made by Admit and Recount; those made by CloseLongestIdle are not added.
  return evictedAtBound_;
}

}  // namespace hvd
