// The answer to one request of the local control channel, and the command it
// passes on to the main thread.
#pragma once

#include <chrono>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "app/command_queue.h"

namespace hvd {

// Answers `request` at once and, when its "Command" is exactly "ReloadLCInfo",
// "Reconnect" or "AppClose" (case matters, no trimming), posts the matching
// TAppCommand to `commands`; the command runs later on the main thread.
// The reply, one JSON object: "CurrentTime" (local time of `now`), "Command"
// (as received; left out when missing, empty or not a text), then
// "Result":"ok" for a known command; for anything else (another command, no
// "Command", a request that is not a JSON object, or a discarded value: a line
// that is not JSON) "Result":"error" and "Error" saying what was wrong, and
// nothing is posted.
std::string HandleControlRequest(
    const nlohmann::json& request, TCommandQueue& commands,
    std::chrono::system_clock::time_point now = std::chrono::system_clock::now());

// The command's name as the control channel spells it ("ReloadLCInfo", ...).
std::string_view CommandName(TAppCommand command);

// `time` as ISO 8601 local time with milliseconds and the UTC offset of that
// moment, e.g. "2026-12-13T14:55:03.120+09:00".
std::string IsoLocalTime(std::chrono::system_clock::time_point time);

}  // namespace hvd
