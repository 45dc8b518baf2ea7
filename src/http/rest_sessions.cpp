#include "http/rest_sessions.h"

#include <openssl/rand.h>

#include <cstdint>
#include <cstdio>
#include <limits>
#include <stdexcept>

namespace hvd {

namespace {
constexpr const char* kSessionNameFormat = "%d.%d.%d";
constexpr std::uint32_t kMaxNamePart = 999'999;

// A number from 0 to kMaxNamePart from the cryptographic generator: a name
// must not be guessable from the names that a client has seen.
int RandomNamePart() {
  constexpr std::uint32_t kRange = kMaxNamePart + 1;
  // Below this bound every remainder is equally likely.
  constexpr std::uint32_t kBound = std::numeric_limits<std::uint32_t>::max() / kRange * kRange;
  for (;;) {
    std::uint32_t value = 0;
    if (::RAND_bytes(reinterpret_cast<unsigned char*>(&value), sizeof value) != 1)
      throw std::runtime_error("No random bytes for a session name");
    if (value < kBound) return static_cast<int>(value % kRange);
  }
}
}  // namespace

TRestSessionTable::TRestSessionTable(TServiceHost& host, TRestSessionLimits limits, std::function<TClock::time_point()> now)
    : host_(host), limits_(limits), now_(std::move(now)) {}

TRestSessionTable::TSession TRestSessionTable::Create() {
  std::lock_guard lock(mutex_);
  const auto now = now_();
  ExpireIdle(now);
  while (!byName_.empty() && byName_.size() >= limits_.maxSessions) EndFirst(oneShot_.empty() ? cameBack_ : oneShot_);
  std::string name;
  do {
    char text[32];
    std::snprintf(text, sizeof text, kSessionNameFormat, RandomNamePart(), RandomNamePart(), RandomNamePart());
    name = text;
  } while (byName_.contains(name));
  oneShot_.push_back(TEntry{std::move(name), std::make_shared<TServerMethods>(host_), now});
  const auto entry = std::prev(oneShot_.end());
  byName_.emplace(entry->name, entry);
  return Describe(*entry);
}

std::optional<TRestSessionTable::TSession> TRestSessionTable::Touch(std::string_view name) {
  std::lock_guard lock(mutex_);
  const auto now = now_();
  ExpireIdle(now);
  const auto found = byName_.find(name);
  if (found == byName_.end()) return std::nullopt;
  const auto entry = found->second;
  entry->lastActivity = now;
  cameBack_.splice(cameBack_.end(), entry->cameBack ? cameBack_ : oneShot_, entry);
  entry->cameBack = true;
  return Describe(*entry);
}

void TRestSessionTable::TerminateAll() {
  std::lock_guard lock(mutex_);
  byName_.clear();
  oneShot_.clear();
  cameBack_.clear();
}

std::size_t TRestSessionTable::Count() {
  std::lock_guard lock(mutex_);
  ExpireIdle(now_());
  return byName_.size();
}

void TRestSessionTable::ExpireIdle(TClock::time_point now) {
  for (TActivityList* list : {&oneShot_, &cameBack_})
    while (!list->empty() && now - list->front().lastActivity >= limits_.timeout) EndFirst(*list);
}

void TRestSessionTable::EndFirst(TActivityList& list) {
  byName_.erase(list.front().name);
  list.pop_front();
}

TRestSessionTable::TSession TRestSessionTable::Describe(const TEntry& entry) const {
  // Called right after the entry's activity was marked, so the full time-out is left.
  return TSession{entry.name, entry.methods, limits_.timeout};
}

}  // namespace hvd
