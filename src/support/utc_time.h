// Times as the operators' log and the live status write them: UTC with
// milliseconds, "2026-12-13T21:30:00.123Z".
#pragma once

#include <chrono>
#include <string>

namespace hvd {

void AppendUtcTime(std::string& out, std::chrono::system_clock::time_point time);

}  // namespace hvd
