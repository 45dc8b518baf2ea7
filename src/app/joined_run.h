// One run of a slow operation shared by every caller that arrives while it is
// in progress: such a caller waits for that run and gets its outcome (its
// result, or the exception it threw) instead of queueing another run behind
// it. A flood of calls therefore costs one run, and no caller waits longer
// than the run in progress when it arrived.
#pragma once

#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <type_traits>
#include <utility>

namespace hvd {

template <typename T>
class TJoinedRun {
 public:
  // Runs `work` on the calling thread, or joins the run already in progress
  // (then `work` is not called). Safe from any thread.
  template <typename F>
  T Run(F&& work) {
    std::unique_lock lock(mutex_);
    if (const std::shared_ptr<TOutcome> running = current_) {
      finished_.wait(lock, [&running] { return running->done; });
      return Result(*running);
    }
    const auto outcome = std::make_shared<TOutcome>();
    current_ = outcome;
    lock.unlock();
    try {
      if constexpr (std::is_void_v<T>)
        work();
      else
        outcome->value.emplace(work());
    } catch (...) {
      outcome->error = std::current_exception();
    }
    lock.lock();
    outcome->done = true;
    current_.reset();
    finished_.notify_all();
    return Result(*outcome);
  }

 private:
  struct TOutcome {
    bool done = false;
    std::optional<std::conditional_t<std::is_void_v<T>, bool, T>> value;  // unused for void
    std::exception_ptr error;
  };

  static T Result(const TOutcome& outcome) {
    if (outcome.error) std::rethrow_exception(outcome.error);
    if constexpr (!std::is_void_v<T>) return *outcome.value;
  }

  std::mutex mutex_;                   // guards current_ and every outcome's done
  std::condition_variable finished_;   // joiners wait here for their run's done
  std::shared_ptr<TOutcome> current_;  // the run in progress; null when none
};

}  // namespace hvd
