// The size of each box operation's last answer, so that the next answer of the
// same operation is written into one buffer of about that size. A whole-city
// layer runs to megabytes: growing its buffer step by step copied it twice and
// touched three times its size in fresh memory pages.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "support/thread_safety.h"

namespace hvd {

class TAnswerSizeHints {
 public:
  // What to reserve for the next answer of `operation`: a little over its last
  // answer, or 0 before the first one.
  std::size_t Expected(std::string_view operation) const EXCLUDES(mutex_);
  void Record(std::string_view operation, std::size_t size) EXCLUDES(mutex_);

 private:
  struct TEntry {
    std::string operation;
    std::size_t size;
  };
  mutable Mutex mutex_;
  std::vector<TEntry> entries_ GUARDED_BY(mutex_);  // a handful: one per box operation
};

}  // namespace hvd
