#include "http/answer_budget.h"

#include <algorithm>

#include "http/http_connection.h"
#include "support/log.h"

namespace hvd {

namespace {

// A rate is judged over at least this long: an answer that has just started
// has not had the time to show how fast its client reads.
constexpr std::chrono::seconds kShortestJudged{1};
// Held answers of this much make a burst whose memory is worth giving back.
constexpr std::size_t kBurstBytes = 16 * 1024 * 1024;

}  // namespace

void LogBudgetCuts(std::size_t maxBytes) {
  Log().Folded(TLogLevel::Warning, "HTTP: answers waiting on slow readers passed the budget of ",
               maxBytes / (1024 * 1024), " MB: the slowest cut off");
}

// A victim's last reference may go with the victims: they are let go of
// outside the lock.

std::size_t TAnswerBudget::Hold(const std::shared_ptr<THttpConnection>& connection,
                                std::size_t bytes, TClock::time_point started,
                                std::uint64_t taken) {
  TVictims victims;
  std::size_t cut = 0;
  {
    MutexLock lock(mutex_);
    if (const auto held = held_.find(connection.get()); held != held_.end()) Erase(held);
    held_.emplace(connection.get(), TEntry{connection, bytes, started, taken, TClock::now()});
    heldBytes_ += bytes;
    peakBytes_ = std::max(peakBytes_, heldBytes_ + makingBytes_);
    cut = Trim(victims);
  }
  CutOff(victims);
  return cut;
}

std::size_t TAnswerBudget::Report(const THttpConnection* connection, std::uint64_t taken) {
  TVictims victims;
  std::size_t cut = 0;
  {
    MutexLock lock(mutex_);
    const auto found = held_.find(connection);
    if (found == held_.end()) return 0;
    TEntry& entry = found->second;
    if (overSince_ && entry.reported < *overSince_) --unreported_;
    entry.taken = taken;
    entry.reported = TClock::now();
    cut = Trim(victims);
  }
  CutOff(victims);
  return cut;
}

void TAnswerBudget::Release(const THttpConnection* connection) {
  MutexLock lock(mutex_);
  if (const auto found = held_.find(connection); found != held_.end()) Erase(found);
  if (heldBytes_ + makingBytes_ <= max_) overSince_.reset();
}

bool TAnswerBudget::Make(std::size_t bytes, std::size_t& cut) {
  TVictims victims;
  {
    MutexLock lock(mutex_);
    if (makingBytes_ > 0 && makingBytes_ + bytes > max_) return false;
    makingBytes_ += bytes;
    peakBytes_ = std::max(peakBytes_, heldBytes_ + makingBytes_);
    cut = Trim(victims);
  }
  CutOff(victims);
  return true;
}

void TAnswerBudget::Made(std::size_t bytes) {
  MutexLock lock(mutex_);
  makingBytes_ -= bytes;
}

bool TAnswerBudget::QuietAfterBurst() {
  MutexLock lock(mutex_);
  if (heldBytes_ + makingBytes_ > 0) {
    quietPeriods_ = 0;
    return false;
  }
  // A cut-off answer is let go of after it leaves the budget: a whole period
  // later it is gone.
  if (++quietPeriods_ < 2 || peakBytes_ < kBurstBytes) return false;
  peakBytes_ = 0;
  return true;
}

std::size_t TAnswerBudget::Trim(TVictims& victims) {
  if (heldBytes_ + makingBytes_ <= max_) {
    overSince_.reset();
    return 0;
  }
  if (!overSince_) {
    overSince_ = TClock::now();
    unreported_ = 0;
    for (const auto& [raw, entry] : held_) unreported_ += entry.reported < *overSince_;
  }
  if (unreported_ > 0) return 0;
  const auto rate = [](const TEntry& entry) {
    const auto judged = std::max<TClock::duration>(entry.reported - entry.started, kShortestJudged);
    return static_cast<double>(entry.taken) / std::chrono::duration<double>(judged).count();
  };
  std::size_t cut = 0;
  while (heldBytes_ + makingBytes_ > max_ && held_.size() > 1) {
    const auto slowest = std::min_element(
        held_.begin(), held_.end(),
        [&](const auto& a, const auto& b) { return rate(a.second) < rate(b.second); });
    if (auto victim = slowest->second.connection.lock()) victims.push_back(std::move(victim));
    Erase(slowest);
    ++cut;
  }
  if (heldBytes_ + makingBytes_ <= max_) overSince_.reset();
  return cut;
}

void TAnswerBudget::Erase(std::unordered_map<const THttpConnection*, TEntry>::iterator entry) {
  if (overSince_ && entry->second.reported < *overSince_) --unreported_;
  heldBytes_ -= entry->second.bytes;
  held_.erase(entry);
}

void TAnswerBudget::CutOff(const TVictims& victims) {
  for (const auto& victim : victims) victim->CutOff();
}

std::size_t TAnswerBudget::Held() const {
  MutexLock lock(mutex_);
  return heldBytes_;
}

}  // namespace hvd
