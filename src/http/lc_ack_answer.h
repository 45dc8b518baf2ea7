// POST /api/lc/acks: an operator acknowledges an alarm for every open map.
// The body is JSON, {"lcNo": <LC number>, "kind": "<alarm kind>"}, the kind
// as the alarm list names it: "comm-lost" or a fault name ("doorOpen", ...).
// Answers, all JSON:
//   200 {"lcNo":..,"kind":"..","at":"<UTC>"}: acknowledged (at: the first
//       acknowledgement's time when it was acknowledged before);
//   400 a body that is not such an object; 415 a body that is not JSON
//       (only a JSON body: a browser sends one to another site only after
//       that site agreed, which this server never does);
//   404 no such LC; 409 the LC does not have that alarm now;
//   405 another method than POST.
// The acknowledgement then goes to every event stream (`ack`).
#pragma once

#include <chrono>
#include <string_view>

#include "http/http_message.h"
#include "monitor/lc_status_board.h"

namespace hvd {

inline constexpr std::string_view kLCAcksPath = "/api/lc/acks";

THttpResponse LCAckAnswer(TLCStatusBoard& board, const THttpRequest& req,
                          std::chrono::system_clock::time_point now);

}  // namespace hvd
