// One run of a slow operation shared by every caller that arrives while it is
// in progress: such a caller waits for that run and gets its outcome instead
// of queueing another run behind it. A flood of calls therefore costs one run,
// and no caller waits longer than the run in progress when it arrived.
#pragma once

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <utility>

#include "support/thread_safety.h"

namespace hvd {

template <typename T>
class TJoinedRun {
 public:
  // Runs `work` on the calling thread, or joins the run already in progress
  // (then `work` is not called). Safe from any thread. When the run throws,
  // its caller gets the exception itself and every joiner a
  // std::runtime_error with the same text: an exception object is never
  // shared between threads. The caller that ran `work` then calls its
  // `ended`, if any, with how many callers the run served (itself included),
  // before it returns; `ended` must not throw.
  template <typename F>
  T Run(F&& work, const std::function<void(int callers)>& ended = {}) EXCLUDES(mutex_) {
    MutexLock lock(mutex_);
    if (const std::shared_ptr<TOutcome> running = current_) {
      ++running->callers;
      ++waiting_;
      while (!running->done) finished_.Wait(mutex_);
      --waiting_;
      return Result(*running);
    }
    const auto outcome = std::make_shared<TOutcome>();
    current_ = outcome;
    lock.Unlock();
    std::exception_ptr error;
    try {
      if constexpr (std::is_void_v<T>)
        work();
      else
        outcome->value.emplace(work());
    } catch (const std::exception& e) {
      error = std::current_exception();
      outcome->error = e.what();
    } catch (...) {
      error = std::current_exception();
      outcome->error = "Unknown failure";
    }
    lock.Lock();
    outcome->done = true;
    const int callers = outcome->callers;
    current_.reset();
    finished_.NotifyAll();
    lock.Unlock();
    if (ended) ended(callers);
    if (error) std::rethrow_exception(error);
    if constexpr (!std::is_void_v<T>) return *outcome->value;
  }

  // How many callers are waiting for the run in progress.
  int TEST_Waiting() EXCLUDES(mutex_) {
    MutexLock lock(mutex_);
    return waiting_;
  }

 private:
  struct TOutcome {
    bool done = false;
    int callers = 1;  // the runner and the joiners so far
    std::optional<std::conditional_t<std::is_void_v<T>, bool, T>> value;  // unused for void
    std::optional<std::string> error;  // the failure's text, when the run threw
  };

  static T Result(const TOutcome& outcome) {
    if (outcome.error) throw std::runtime_error(*outcome.error);
    if constexpr (!std::is_void_v<T>) return *outcome.value;
  }

  // Also guards every outcome's done and callers (which the analysis cannot
  // name from TOutcome); the runner writes its outcome's value and error
  // before it sets done, joiners read them after.
  Mutex mutex_;
  CondVar finished_;  // joiners wait here for their run's done
  // The run in progress; null when none.
  std::shared_ptr<TOutcome> current_ GUARDED_BY(mutex_);
  int waiting_ GUARDED_BY(mutex_) = 0;
};

}  // namespace hvd
