#include "http/rest_sessions.h"

#include <cstdio>

namespace hvd {

namespace {
constexpr const char* kSessionNameFormat = "%d.%d.%d";
constexpr int kMaxNamePart = 999'999;
}  // namespace

TRestSessionTable::TRestSessionTable(TServiceHost& host, TRestSessionLimits limits, std::function<TClock::time_point()> now)
    : host_(host), limits_(limits), now_(std::move(now)), random_(std::random_device{}()) {}

TRestSessionTable::TSession TRestSessionTable::Create() {
  std::lock_guard lock(mutex_);
  const auto now = now_();
  ExpireIdle(now);
  while (!byActivity_.empty() && byActivity_.size() >= limits_.maxSessions) {
    byName_.erase(byActivity_.front().name);
    byActivity_.pop_front();
  }
  std::uniform_int_distribution<int> part(0, kMaxNamePart);
  std::string name;
  do {
    char text[32];
    std::snprintf(text, sizeof text, kSessionNameFormat, part(random_), part(random_), part(random_));
    name = text;
  } while (byName_.contains(name));
  byActivity_.push_back(TEntry{std::move(name), std::make_shared<TServerMethods>(host_), now});
  const auto entry = std::prev(byActivity_.end());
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
  byActivity_.splice(byActivity_.end(), byActivity_, entry);  // iterators stay valid
  return Describe(*entry);
}

void TRestSessionTable::TerminateAll() {
  std::lock_guard lock(mutex_);
  byName_.clear();
  byActivity_.clear();
}

std::size_t TRestSessionTable::Count() {
  std::lock_guard lock(mutex_);
  ExpireIdle(now_());
  return byActivity_.size();
}

void TRestSessionTable::ExpireIdle(TClock::time_point now) {
  while (!byActivity_.empty() && now - byActivity_.front().lastActivity >= limits_.timeout) {
    byName_.erase(byActivity_.front().name);
    byActivity_.pop_front();
  }
}

TRestSessionTable::TSession TRestSessionTable::Describe(const TEntry& entry) const {
  // Called right after the entry's activity was marked, so the full time-out is left.
  return TSession{entry.name, entry.methods, limits_.timeout};
}

}  // namespace hvd
