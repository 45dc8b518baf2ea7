// HTTP dates ("Sun, 06 Nov 1994 08:49:37 GMT") for Last-Modified and
// If-Modified-Since, always in UTC.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace hvd {

using TSystemSeconds = std::chrono::sys_seconds;

// The preferred form (IMF-fixdate) of `time`.
std::string FormatHttpDate(TSystemSeconds time);

// Reads the three forms that HTTP allows a sender to use: IMF-fixdate, the
// obsolete RFC 850 form and asctime's. Nothing for anything else.
std::optional<TSystemSeconds> ParseHttpDate(std::string_view text);

}  // namespace hvd
