// One database query for identical layer calls in flight: a call of a box
// operation whose operation, argument and answer form match a call already
// being answered waits for that call and gets the same answer, instead of
// asking the database the same question again. Every open web map asks for
// the same layers over the same view every few seconds; with many operators
// the database would otherwise answer the same query once per operator.
//
// Only calls that overlap share: an answer is never kept once its call has
// ended, so a joiner gets an answer its own call could have got while it
// waited. A failure (the operation's empty answer) is shared like any answer.
//
// Threads: any thread may call any member.
#pragma once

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
  // The answer for `key`, which names `operation`, its argument and its form:
  // `make` run on the calling thread, or the answer of the call for the same
  // key in progress when this one arrived. An exception of `make` reaches
  // its own caller, and every joiner as a std::runtime_error of the same text.
  std::string Answer(std::string_view operation, const std::string& key,
                     const std::function<std::string()>& make) EXCLUDES(mutex_);

  // Calls answered by joining another call, by operation.
  std::map<std::string, std::uint64_t> JoinedByOperation() const EXCLUDES(mutex_);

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

  mutable Mutex mutex_;
  CondVar finished_;
  std::map<std::string, std::shared_ptr<TFlight>, std::less<>> flights_ GUARDED_BY(mutex_);
  std::map<std::string, std::uint64_t, std::less<>> joined_ GUARDED_BY(mutex_);
};

}  // namespace hvd
