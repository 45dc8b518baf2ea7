// The live LC status beside the REST interface: the status layer
// GET /api/lc/status?bbox=W,S,E,N (a GeoJSON FeatureCollection of the LCs
// whose node lies in the box) and the event stream GET /api/lc/events
// (Server-Sent Events), the city-wide alarms GET /api/lc/alarms
// (lc_alarm_answer.h) and an operator's acknowledgement of an alarm POST
// /api/lc/acks (lc_ack_answer.h). None waits on the database or the RC, so
// all answer on the I/O thread (an acknowledgement writes one small file).
#pragma once

#include <optional>
#include <string_view>

#include "http/http_message.h"
#include "http/lc_event_hub.h"
#include "monitor/lc_status_board.h"

namespace hvd {

inline constexpr std::string_view kLCStatusPath = "/api/lc/status";
inline constexpr std::string_view kLCEventsPath = "/api/lc/events";

class TLCStatusRoutes {
 public:
  TLCStatusRoutes(TLCStatusBoard& board, TEventStreamLimits limits)
      : board_(board), hub_(board, limits) {}

  // The answer for a request to one of the two paths; nothing for any other.
  std::optional<THttpAnswer> Dispatch(const THttpRequest& req);

  // Open event streams now.
  std::size_t TEST_StreamCount() const { return hub_.TEST_StreamCount(); }

 private:
  THttpResponse Layer(const THttpRequest& req) const;
  TStreamResponse Events(const THttpRequest& req);

  TLCStatusBoard& board_;
  TLCEventHub hub_;
};

}  // namespace hvd
