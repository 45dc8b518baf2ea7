/*
 * Remembers the last answer size for each operation name, under a mutex, and offers it back with
 * one sixteenth added.
 */
#include "services/answer_size_hints.h"

namespace hvd {

std::size_t TAnswerSizeHints::Expected(std::string_view operation) const {
  MutexLock lock(mutex_);
  for (const TEntry& e : entries_)
    if (e.operation == operation) return e.size + e.size / 16;
  return 0;
}

void TAnswerSizeHints::Record(std::string_view operation, std::size_t size) {
  MutexLock lock(mutex_);
  for (TEntry& e : entries_)
    if (e.operation == operation) {
      e.size = size;
      return;
    }
  entries_.push_back({std::string(operation), size});
}

}  // namespace hvd
