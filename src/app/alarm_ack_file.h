// The file that keeps the operators' acknowledgements of alarms over a
// restart: alarm-acks.txt in the state folder (HALVARD_STATE_DIR, else the
// runtime folder), replaced whole at each change.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "monitor/alarm_acks.h"

namespace hvd {

inline constexpr std::string_view kAlarmAckFileName = "alarm-acks.txt";

// The file in `stateDir`, or in `runtimeDir` without one; the state folder
// is made when missing. Throws std::runtime_error when it cannot be.
std::filesystem::path AlarmAckFile(const std::optional<std::filesystem::path>& stateDir,
                                   const std::filesystem::path& runtimeDir);

// What an earlier run kept in `file`: none when there is no file; a file
// that cannot be read or is damaged is logged and left out.
TAlarmAcks ReadAlarmAcks(const std::filesystem::path& file);

// Replaces `file` with `text` (TAlarmAcks::FileText); a failure is logged.
void WriteAlarmAcks(const std::filesystem::path& file, const std::string& text);

}  // namespace hvd
