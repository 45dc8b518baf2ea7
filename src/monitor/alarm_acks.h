// TAlarmAcks: the operators' acknowledgements of alarms, shared by every open
// map: which alarm (an LC and its kind) was acknowledged, and when. A kind is
// "comm-lost" or a fault name of the LC features ("doorOpen", ...). An
// acknowledgement holds while its alarm does: it ends once the LC's status,
// decoded afresh, no longer has that alarm. A status that is not known (no
// data yet, no RC) ends nothing, so that acknowledgements kept over a restart
// wait for the first poll.
//
// A plain value: its owner (the LC status board) locks it.
#pragma once

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "monitor/lc_status.h"

namespace hvd {

inline constexpr std::string_view kCommLostKind = "comm-lost";

// "comm-lost" or a fault name.
bool IsAlarmKind(std::string_view kind);

// Whether `status` has the alarm `kind` now; nothing while its status is not known.
std::optional<bool> HasAlarm(const TLCStatus& status, std::string_view kind);

class TJsonWriter;

// One acknowledgement as the answer to it and the `ack` event write it:
// {"lcNo":..,"kind":"..","at":"<UTC>"}.
void WriteAck(TJsonWriter& json, int lcNo, std::string_view kind,
              std::chrono::system_clock::time_point at);

class TAlarmAcks {
 public:
  using TTime = std::chrono::system_clock::time_point;

  // When the alarm `kind` of `lcNo` was acknowledged, or nothing.
  std::optional<TTime> Find(int lcNo, std::string_view kind) const;
  void Add(int lcNo, std::string kind, TTime at) { acks_.emplace(TKey{lcNo, std::move(kind)}, at); }
  // Ends those of `status`'s LC whose alarm it no longer has; true when any ended.
  bool EndCleared(const TLCStatus& status);
  bool Empty() const { return acks_.empty(); }

  // The data of an `ack` event: {"acks":[{"lcNo":..,"kind":"..","at":"<UTC>"},...]}, by LC and
  // kind.
  std::string EventData() const;

  // The file they are kept in over a restart: a comment line, then one line
  // "<lcNo> <kind> <milliseconds since 1970 UTC>" each.
  std::string FileText() const;
  // What FileText wrote; nothing for a text that is not such a file.
  static std::optional<TAlarmAcks> FromFileText(std::string_view text);

 private:
  using TKey = std::pair<int, std::string>;
  std::map<TKey, TTime> acks_;
};

}  // namespace hvd
