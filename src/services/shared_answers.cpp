#include "services/shared_answers.h"

#include <exception>
#include <stdexcept>
#include <utility>

namespace hvd {

std::string TSharedAnswers::Answer(std::string_view operation, const std::string& key,
                                   const std::function<std::string()>& make) {
  MutexLock lock(mutex_);
  if (const auto running = flights_.find(key); running != flights_.end()) {
    const std::shared_ptr<TFlight> flight = running->second;
    ++flight->joiners;
    ++joined_[std::string(operation)];
    while (!flight->done) finished_.Wait(mutex_);
    if (flight->failed) throw std::runtime_error(flight->failure);
    return flight->answer;
  }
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
  flights_.erase(key);
  // Joiners can arrive only while the flight is listed: none after this.
  flight->failed = error != nullptr;
  flight->failure = std::move(failure);
  if (flight->joiners > 0 && !error) flight->answer = answer;
  flight->done = true;
  lock.Unlock();
  finished_.NotifyAll();
  if (error) std::rethrow_exception(error);
  return answer;
}

std::map<std::string, std::uint64_t> TSharedAnswers::JoinedByOperation() const {
  MutexLock lock(mutex_);
  return {joined_.begin(), joined_.end()};
}

std::size_t TSharedAnswers::TEST_InFlight() const {
  MutexLock lock(mutex_);
  return flights_.size();
}

}  // namespace hvd
