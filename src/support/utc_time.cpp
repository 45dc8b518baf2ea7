/*
 * Writes a time point as ISO 8601 UTC with milliseconds. The whole seconds go through gmtime_r,
 * and the milliseconds are what remains after them.
 */
#include "support/utc_time.h"

#include <algorithm>
#include <cstdio>
#include <ctime>

namespace hvd {

void AppendUtcTime(std::string& out, std::chrono::system_clock::time_point time) {
  using namespace std::chrono;
  const std::time_t seconds = system_clock::to_time_t(time);
  // The remainder after the whole seconds that to_time_t kept: 12:00:00.250 gives 250.
  const auto millis =
      duration_cast<milliseconds>(time - system_clock::from_time_t(seconds)).count();
  std::tm utc{};
  ::gmtime_r(&seconds, &utc);
  char text[40];
  const int length = std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ",
                                   utc.tm_year + 1900, utc.tm_mon + 1, utc.tm_mday, utc.tm_hour,
                                   utc.tm_min, utc.tm_sec, static_cast<int>(millis));
  // A negative snprintf result appends nothing.
  out.append(text, static_cast<std::size_t>(std::max(length, 0)));
}

}  // namespace hvd
