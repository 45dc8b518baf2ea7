/*
 * Answers identical keyed calls with one run of the maker. Answer looks first in kept_ for an
 * unexpired finished answer, then in flights_ for a call in progress to wait on. Otherwise it
 * lists its own flight, runs the maker unlocked and hands the result to joiners through the flight
 * and finished_. mutex_ guards every map and counter.
 */
#include "services/shared_answers.h"

#include <exception>
#include <stdexcept>
#include <utility>

namespace hvd {

TSharedAnswers::TSharedAnswers(TClock now) : now_(std::move(now)) {}

void TSharedAnswers::SetReuseTimes(TReuseTimes times) {
  MutexLock lock(mutex_);
  reuseTimes_ = std::move(times);
  // Answers kept under the old times are dropped with them.
  kept_.clear();
  keptBytes_ = 0;
}

void TSharedAnswers::DropExpired(std::chrono::steady_clock::time_point now) {
  for (auto kept = kept_.begin(); kept != kept_.end();) {
    // An answer stays only while its time is strictly ahead: one kept until 12 s is gone for a
    // call at 12 s.
    if (kept->second.until > now) {
      ++kept;
      continue;
    }
    keptBytes_ -= kept->second.answer.size();
    kept = kept_.erase(kept);
  }
}

std::string TSharedAnswers::Answer(std::string_view operation, const std::string& key,
                                   const std::function<std::string()>& make,
                                   std::string_view emptyAnswer) {
  MutexLock lock(mutex_);
  const auto reuseTime = reuseTimes_.find(operation);
  const std::chrono::milliseconds reuseFor =
      reuseTime == reuseTimes_.end() ? std::chrono::milliseconds(0) : reuseTime->second;
  if (!kept_.empty()) {
    DropExpired(now_());
    if (const auto kept = kept_.find(key); kept != kept_.end()) {
      ++reused_[std::string(operation)];
      return kept->second.answer;
    }
  }
  if (const auto running = flights_.find(key); running != flights_.end()) {
    // The shared_ptr keeps the flight alive after its maker erases it from flights_.
    const std::shared_ptr<TFlight> flight = running->second;
    ++flight->joiners;
    ++joined_[std::string(operation)];
    while (!flight->done) finished_.Wait(mutex_);
    if (flight->failed) throw std::runtime_error(flight->failure);
    return flight->answer;
  }
  // From here this call owns the flight. make runs unlocked so that other keys are not held up.
  const auto flight = std::make_shared<TFlight>();
  flights_.emplace(key, flight);
  lock.Unlock();
  std::string answer;
  std::exception_ptr error;
  std::string failure;
  try {
    answer = make();
  } catch (const std::exception& e) {
    error = std::current_exception();
    failure = e.what();
  } catch (...) {
    error = std::current_exception();
    failure = "unknown failure";
  }
  lock.Lock();
  // Erased before done is set, so a caller arriving from now on starts a new flight rather than
  // joining a finished one.
  flights_.erase(key);
  // Kept from when it was finished: a call after that time would have made
  // the same answer at best.
  if (reuseFor.count() > 0 && !error && answer != emptyAnswer &&
      keptBytes_ + answer.size() <= kMaxKeptBytes) {
    const auto [kept, added] = kept_.try_emplace(key, TKept{answer, now_() + reuseFor});
    if (added) keptBytes_ += answer.size();
  }
  // Joiners can arrive only while the flight is listed: none after this.
  flight->failed = error != nullptr;
  flight->failure = std::move(failure);
  // The answer is copied only when someone waits for it.
  if (flight->joiners > 0 && !error) flight->answer = answer;
  flight->done = true;
  lock.Unlock();
  finished_.NotifyAll();
  // The maker's caller gets the original exception; joiners get only its text.
  if (error) std::rethrow_exception(error);
  return answer;
}

std::map<std::string, std::uint64_t> TSharedAnswers::JoinedByOperation() const {
  MutexLock lock(mutex_);
  return {joined_.begin(), joined_.end()};
}

std::map<std::string, std::uint64_t> TSharedAnswers::ReusedByOperation() const {
  MutexLock lock(mutex_);
  return {reused_.begin(), reused_.end()};
}

std::size_t TSharedAnswers::TEST_InFlight() const {
  MutexLock lock(mutex_);
  return flights_.size();
}

}  // namespace hvd
