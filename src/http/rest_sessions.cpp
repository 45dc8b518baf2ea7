#include "http/rest_sessions.h"

#include <openssl/rand.h>

#include <charconv>
#include <cstdint>
#include <limits>
#include <stdexcept>

namespace hvd {

std::uint32_t TRestSessionTable::TRandomNumbers::Next() {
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

TRestSessionTable::TRestSessionTable(TServiceHost& host, TRestSessionLimits limits, std::function<TClock::time_point()> now)
    : host_(host), limits_(limits), now_(std::move(now)) {}

TRestSessionTable::TSession TRestSessionTable::Create() {
  // Both I/O threads create sessions: what needs no lock is done outside it,
  // and the sessions that end go when it is released.
  TActivityList entry;
  entry.push_back(TEntry{{}, std::make_shared<TServerMethods>(host_), {}});
  TActivityList ended;
  std::lock_guard lock(mutex_);
  const auto now = now_();
  ExpireIdle(now, ended);
  while (!byName_.empty() && byName_.size() >= limits_.maxSessions) EndFirst(oneShot_.empty() ? cameBack_ : oneShot_, ended);
  do entry.front().name = NewName();
  while (byName_.contains(entry.front().name));
  entry.front().lastActivity = now;
  oneShot_.splice(oneShot_.end(), entry);
  const auto added = std::prev(oneShot_.end());
  byName_.emplace(added->name, added);
  return Describe(*added);
}

std::optional<TRestSessionTable::TSession> TRestSessionTable::Touch(std::string_view name) {
  TActivityList ended;
  std::lock_guard lock(mutex_);
  const auto now = now_();
  ExpireIdle(now, ended);
  const auto found = byName_.find(name);
  if (found == byName_.end()) return std::nullopt;
  const auto entry = found->second;
  entry->lastActivity = now;
  cameBack_.splice(cameBack_.end(), entry->cameBack ? cameBack_ : oneShot_, entry);
  entry->cameBack = true;
  return Describe(*entry);
}

void TRestSessionTable::TerminateAll() {
  TActivityList ended;
  std::lock_guard lock(mutex_);
  byName_.clear();
  ended.splice(ended.end(), oneShot_);
  ended.splice(ended.end(), cameBack_);
}

std::size_t TRestSessionTable::Count() {
  TActivityList ended;
  std::lock_guard lock(mutex_);
  ExpireIdle(now_(), ended);
  return byName_.size();
}

void TRestSessionTable::ExpireIdle(TClock::time_point now, TActivityList& ended) {
  for (TActivityList* list : {&oneShot_, &cameBack_})
    while (!list->empty() && now - list->front().lastActivity >= limits_.timeout) EndFirst(*list, ended);
}

void TRestSessionTable::EndFirst(TActivityList& list, TActivityList& ended) {
  byName_.erase(list.front().name);
  ended.splice(ended.end(), list, list.begin());
}

TRestSessionTable::TSession TRestSessionTable::Describe(const TEntry& entry) const {
  // Called right after the entry's activity was marked, so the full time-out is left.
  return TSession{entry.name, entry.methods, limits_.timeout};
}

}  // namespace hvd
