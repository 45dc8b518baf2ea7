/*
 * Finds, reads and writes the alarm acknowledgements file. AlarmAckFile picks its path;
 * ReadAlarmAcks turns a missing, unreadable or damaged file into no acknowledgements, logging only
 * the last two; WriteAlarmAcks replaces it through WriteFileAtomically and logs a system error
 * rather than throwing it.
 */
#include "app/alarm_ack_file.h"

#include <fstream>
#include <iterator>
#include <stdexcept>
#include <system_error>

#include "support/atomic_file.h"
#include "support/log.h"

namespace hvd {

std::filesystem::path AlarmAckFile(const std::optional<std::filesystem::path>& stateDir,
                                   const std::filesystem::path& runtimeDir) {
  // Without a state folder the runtime folder is used as it stands; it is not created here.
  if (!stateDir) return runtimeDir / kAlarmAckFileName;
  std::error_code error;
  std::filesystem::create_directories(*stateDir, error);
  if (error)
    throw std::runtime_error("cannot create the state folder " + stateDir->string() + ": " +
                             error.message());
  return *stateDir / kAlarmAckFileName;
}

TAlarmAcks ReadAlarmAcks(const std::filesystem::path& file) {
  std::error_code error;
  // A missing file, or one whose existence cannot be checked, means no acknowledgements and no log
  // entry.
  if (!std::filesystem::exists(file, error)) return {};
  std::optional<TAlarmAcks> acks;
  try {
    std::ifstream in(file, std::ios::binary);
    // Anything that is not a regular file is left unread and logged as unreadable.
    if (in && std::filesystem::is_regular_file(file, error)) {
      const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
      acks = TAlarmAcks::FromFileText(text);
    }
  } catch (const std::exception&) {
    // A read error: told below, as a file that cannot be read at all.
  }
  // Reached with no value on a read error, a non-regular file or text that FromFileText rejected.
  if (!acks) {
    Log().Error("alarm acknowledgements not read from ", file.string(),
                ": unreadable or damaged; starting without them");
    return {};
  }
  return std::move(*acks);
}

void WriteAlarmAcks(const std::filesystem::path& file, const std::string& text) {
  try {
    WriteFileAtomically(file, text);
  } catch (const std::system_error& e) {
    Log().Folded(TLogLevel::Error, "alarm acknowledgements not kept over a restart: ", e.what());
  }
}

}  // namespace hvd
