/*
 * Keeps the REST sessions. Each entry is owned by byName_ and linked into two lists: one
 * table-wide list and one of its client's, each one-shot or came-back. Unlink and End keep these
 * in step. Create, Touch and Count take the mutex and first expire idle entries from the list
 * fronts. Ended entries are moved into a local TEnded, which is declared before the lock and so is
 * destroyed after it is released. Session names draw on TRandomNumbers, which refills a 4096-byte
 * buffer from RAND_bytes.
 */
#include "http/rest_sessions.h"

#include <openssl/rand.h>

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <limits>
#include <stdexcept>

namespace hvd {

std::uint32_t TRestSessionTable::TRandomNumbers::Next() {
  // next_ starts at the array's size, so the first call fills the buffer. If RAND_bytes fails,
  // next_ stays there and the next call tries again.
  if (next_ == values_.size()) {
    if (::RAND_bytes(reinterpret_cast<unsigned char*>(values_.data()), sizeof values_) != 1)
      throw std::runtime_error("No random bytes for a session name");
    next_ = 0;
  }
  return values_[next_++];
}

std::string TRestSessionTable::NewName() {
  constexpr std::uint32_t kRange = 1'000'000;
  // Below this bound every remainder is equally likely.
  constexpr std::uint32_t kBound = std::numeric_limits<std::uint32_t>::max() / kRange * kRange;
  // "%d.%d.%d", each number below kRange
  char text[3 * 7];
  char* end = text;
  for (int part = 0; part < 3; ++part) {
    std::uint32_t value = random_.Next();
    while (value >= kBound) value = random_.Next();
    if (part > 0) *end++ = '.';
    end = std::to_chars(end, text + sizeof text, value % kRange).ptr;
  }
  return std::string(text, end);
}

TRestSessionTable::TRestSessionTable(TServiceHost& host, TRestSessionLimits limits,
                                     std::function<TClock::time_point()> now)
    : host_(host),
      limits_(limits),
      maxPerClient_(std::max<std::size_t>(1, limits.maxSessions / kClientShare)),
      now_(std::move(now)) {}

TRestSessionTable::~TRestSessionTable() { TerminateAll(); }

TRestSessionTable::TSession TRestSessionTable::Create(std::string_view client) {
  // Every I/O thread creates sessions: what needs no lock is done outside it,
  // and the sessions that end go when it is released.
  auto entry = std::make_unique<TEntry>();
  // TServerMethods is built before the lock is taken, so other threads do not wait on it.
  entry->methods = std::make_shared<TServerMethods>(host_);
  TEnded ended;
  MutexLock lock(mutex_);
  const auto now = now_();
  // Idle sessions are expired before any count is checked, so they never force an eviction.
  ExpireIdle(now, ended);

  // Room first: making it may end a client's last session, and the client with it.
  if (const auto known = clients_.find(client);
      known != clients_.end() && known->second->Count() >= maxPerClient_) {
    TClient& own = *known->second;
    Evict(own.oneShot.empty() ? own.cameBack.front() : own.oneShot.front(), ended);
  }
  // An eviction may erase a client together with its last session. That is why the client is
  // looked up again below instead of reusing the earlier iterator.
  while (!byName_.empty() && byName_.size() >= limits_.maxSessions)
    Evict(oneShot_.empty() ? cameBack_.front() : oneShot_.front(), ended);
  auto known = clients_.find(client);
  if (known == clients_.end()) {
    auto added = std::make_unique<TClient>();
    added->address = std::string(client);
    known = clients_.emplace(added->address, std::move(added)).first;
  }
  TClient& owner = *known->second;

  do entry->name = NewName();
  while (byName_.contains(entry->name));
  entry->lastActivity = now;
  entry->client = &owner;
  // New entries go to the back with the current time, so each list stays ordered by last activity.
  // ExpireIdle and eviction rely on this order.
  oneShot_.push_back(*entry);
  owner.oneShot.push_back(*entry);
  const TEntry& added = *entry;
  // The key views added.name. Moving the unique_ptr leaves the entry where it is, so the view
  // stays valid.
  byName_.emplace(added.name, std::move(entry));
  return Describe(added);
}

std::optional<TRestSessionTable::TSession> TRestSessionTable::Touch(std::string_view name) {
  TEnded ended;
  MutexLock lock(mutex_);
  const auto now = now_();
  ExpireIdle(now, ended);
  const auto found = byName_.find(name);
  if (found == byName_.end()) return std::nullopt;
  TEntry& entry = *found->second;
  entry.lastActivity = now;
  // To the end of the came-back lists: the most recently active.
  Unlink(entry);
  cameBack_.push_back(entry);
  entry.client->cameBack.push_back(entry);
  entry.cameBack = true;
  return Describe(entry);
}

void TRestSessionTable::TerminateAll() {
  TEnded ended;
  MutexLock lock(mutex_);
  oneShot_.clear();
  cameBack_.clear();
  clients_.clear();  // unlinks the entries from the clients' lists
  ended.reserve(byName_.size());
  for (auto& [name, entry] : byName_) ended.push_back(std::move(entry));
  byName_.clear();
}

std::size_t TRestSessionTable::Count() {
  TEnded ended;
  MutexLock lock(mutex_);
  ExpireIdle(now_(), ended);
  return byName_.size();
}

void TRestSessionTable::ExpireIdle(TClock::time_point now, TEnded& ended) {
  // Only the fronts are tested: each list is ordered by last activity, so the first entry still
  // inside the time-out ends the scan.
  for (TTableList* list : {&oneShot_, &cameBack_})
    while (!list->empty() && now - list->front().lastActivity >= limits_.timeout)
      End(list->front(), ended);
}

void TRestSessionTable::Unlink(TEntry& entry) {
  TClient& owner = *entry.client;
  (entry.cameBack ? cameBack_ : oneShot_).erase(TTableList::s_iterator_to(entry));
  (entry.cameBack ? owner.cameBack : owner.oneShot).erase(TClientList::s_iterator_to(entry));
}

void TRestSessionTable::End(TEntry& entry, TEnded& ended) {
  Unlink(entry);
  // A client is dropped with its last session. Its pointer, held in the ending entry, is not used
  // again.
  if (entry.client->Count() == 0) clients_.erase(clients_.find(entry.client->address));
  const auto found = byName_.find(entry.name);
  // The entry moves to ended before the map erases its node. The key's view then points into an
  // entry that is still alive.
  ended.push_back(std::move(found->second));
  byName_.erase(found);
}

void TRestSessionTable::Evict(TEntry& entry, TEnded& ended) {
  End(entry, ended);
  // Only evictions are counted. Expired and terminated sessions go through End alone.
  evicted_.Add();
}

TRestSessionTable::TSession TRestSessionTable::Describe(const TEntry& entry) const {
  // Called right after the entry's activity was marked, so the full time-out is left.
  return TSession{entry.name, entry.methods, limits_.timeout};
}

}  // namespace hvd
