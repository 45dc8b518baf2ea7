// HTTP dates ("Sun, 06 Nov 1994 08:49:37 GMT") for Date, Last-Modified and
// If-Modified-Since, always in UTC.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "support/thread_safety.h"

namespace hvd {

using TSystemSeconds = std::chrono::sys_seconds;

// The preferred form (IMF-fixdate) of `time`.
std::string FormatHttpDate(TSystemSeconds time);

// Reads the three forms that HTTP allows a sender to use: IMF-fixdate, the
// obsolete RFC 850 form and asctime's. Nothing for anything else.
std::optional<TSystemSeconds> ParseHttpDate(std::string_view text);

// The Date of answers: the clock's time, formatted once per second however
// many answers ask for it. Any thread may call Now.
class THttpDateCache {
 public:
  using TClock = std::function<std::chrono::system_clock::time_point()>;

  explicit THttpDateCache(TClock clock = std::chrono::system_clock::now)
      : clock_(std::move(clock)) {}

  std::string Now() EXCLUDES(mutex_);

 private:
  const TClock clock_;
  Mutex mutex_;
  TSystemSeconds second_ GUARDED_BY(mutex_) = {};
  std::string text_ GUARDED_BY(mutex_);  // FormatHttpDate(second_), empty before the first call
};

}  // namespace hvd
