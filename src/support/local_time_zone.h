// The server's own time zone, for clients that show times as the operators'
// clocks read them: its name where the system says it, its abbreviation and
// its offset from UTC at a given time.
#pragma once

#include <chrono>
#include <string>

namespace hvd {

struct TLocalTimeZone {
  std::string name;          // e.g. "Asia/Seoul"; empty when the system does not name it
  std::string abbreviation;  // e.g. "KST"
  long utcOffsetSeconds = 0;
};

TLocalTimeZone LocalTimeZoneAt(std::chrono::system_clock::time_point time);

}  // namespace hvd
