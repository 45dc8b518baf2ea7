// GET /api/lc/alarms: what an operator's console needs of the whole city at
// once, without a box: every LC in alarm (comm-lost first, then the other
// faults, each by LC number; geometry null without a position), the extent
// of the LCs' nodes (the city as the home view shows it) and the server's
// time zone, in which the console shows its times.
#pragma once

#include <chrono>
#include <string_view>

#include "http/http_message.h"
#include "monitor/lc_status_board.h"

namespace hvd {

inline constexpr std::string_view kLCAlarmsPath = "/api/lc/alarms";

THttpResponse LCAlarmsAnswer(const TLCStatusBoard& board,
                             std::chrono::system_clock::time_point now);

}  // namespace hvd
