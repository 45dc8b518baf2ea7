// One database query for identical layer calls in flight: a call of a box
// operation whose operation, argument and answer form match a call already
// being answered waits for that call and gets the same answer, instead of
// asking the database the same question again. Every open web map asks for
// the same layers over the same view every few seconds; with many operators
// the database would otherwise answer the same query once per operator.
//
// A call joins only a call in progress, unless its operation is given a
// reuse time: then an answer finished less than that time ago is given to the
// calls that follow it as well. Every web map refreshes its live layers every
// few seconds, each at its own moment; without reuse, many maps would still
// cost one query each per refresh. The operation's empty answer (no rows, or
// a failure) is never kept. A failure of the call in progress (an exception of
// the maker) is shared like any answer, and never kept.
//
// Threads: any thread may call any member.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "support/thread_safety.h"

namespace hvd {

class TSharedAnswers {
 public:
  using TClock = std::function<std::chrono::steady_clock::time_point()>;
  using TReuseTimes = std::map<std::string, std::chrono::milliseconds, std::less<>>;
  // At most this many bytes of finished answers are kept for reuse; an answer
  // that would pass it is not kept.
  static constexpr std::size_t kMaxKeptBytes = 64 * 1024 * 1024;

  explicit TSharedAnswers(TClock now = std::chrono::steady_clock::now);

  // How long a finished answer of each operation named is reused; operations
  // not named (all, at first) are not.
  void SetReuseTimes(TReuseTimes times) EXCLUDES(mutex_);

  // The answer for `key`, which names `operation`, its argument and its form:
  // `make` run on the calling thread, or the answer of the call for the same
  // key in progress when this one arrived, or one finished within the
  // operation's reuse time. An exception of `make` reaches its own caller, and
  // every joiner as a std::runtime_error of the same text. An answer equal to
  // `emptyAnswer` is never kept for reuse.
  std::string Answer(std::string_view operation, const std::string& key,
                     const std::function<std::string()>& make, std::string_view emptyAnswer = {})
      EXCLUDES(mutex_);

  // Calls answered by joining another call, by operation.
  std::map<std::string, std::uint64_t> JoinedByOperation() const EXCLUDES(mutex_);
  // Calls answered with an answer finished before they came, by operation.
  std::map<std::string, std::uint64_t> ReusedByOperation() const EXCLUDES(mutex_);

  // Testing only: calls in progress that others may join.
  std::size_t TEST_InFlight() const EXCLUDES(mutex_);

 private:
  // A call in progress; its fields are guarded by mutex_ (which the analysis
  // cannot name from here). The caller that makes the answer owns the flight.
  struct TFlight {
    bool done = false;
    int joiners = 0;
    std::string answer;  // copied in for the joiners only
    std::string failure;
    bool failed = false;
  };

  // A finished answer kept for reuse until `until`.
  struct TKept {
    std::string answer;
    std::chrono::steady_clock::time_point until;
  };

  // Drops the kept answers whose time has passed.
  void DropExpired(std::chrono::steady_clock::time_point now) REQUIRES(mutex_);

  const TClock now_;
  mutable Mutex mutex_;
  CondVar finished_;
  TReuseTimes reuseTimes_ GUARDED_BY(mutex_);
  std::map<std::string, std::shared_ptr<TFlight>, std::less<>> flights_ GUARDED_BY(mutex_);
  std::map<std::string, TKept, std::less<>> kept_ GUARDED_BY(mutex_);
  std::size_t keptBytes_ GUARDED_BY(mutex_) = 0;
  std::map<std::string, std::uint64_t, std::less<>> joined_ GUARDED_BY(mutex_);
  std::map<std::string, std::uint64_t, std::less<>> reused_ GUARDED_BY(mutex_);
};

}  // namespace hvd
