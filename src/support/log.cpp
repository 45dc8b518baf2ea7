#include "support/log.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "support/text_helpers.h"
#include "support/utc_time.h"
#include "support/utf8.h"

namespace hvd {
namespace {

constexpr char kSettingVariable[] = "HALVARD_LOG";

std::string_view LevelName(TLogLevel level) {
  switch (level) {
    case TLogLevel::Error:
      return "ERROR";
    case TLogLevel::Warning:
      return "WARN";
    case TLogLevel::Info:
      return "INFO";
    case TLogLevel::Debug:
      return "DEBUG";
  }
  return "?";
}

// The whole line in as few writes as the pipe allows; a failure drops the rest.
void WriteToStandardError(std::string_view line) {
  while (!line.empty()) {
    const ssize_t written = ::write(STDERR_FILENO, line.data(), line.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return;
    line.remove_prefix(static_cast<std::size_t>(written));
  }
}

// Characters that a terminal or a log viewer takes as commands or as a change
// of direction, which could hide or reorder what a line says: the C1 controls,
// the line and paragraph separators and the bidirectional overrides.
bool IsTerminalControl(char32_t c) {
  return (c >= 0x80 && c <= 0x9F) || c == 0x2028 || c == 0x2029 || (c >= 0x202A && c <= 0x202E) ||
         (c >= 0x2066 && c <= 0x2069);
}

}  // namespace

std::optional<TLogLevel> ParseLogSetting(std::string_view text) {
  if (EqualsIgnoringCase(text, "quiet")) return TLogLevel::Warning;
  if (EqualsIgnoringCase(text, "info")) return TLogLevel::Info;
  if (EqualsIgnoringCase(text, "debug")) return TLogLevel::Debug;
  return std::nullopt;
}

TLog::TLog(TLogLevel threshold, TWriter writer, TClock clock)
    : threshold_(threshold), writer_(std::move(writer)), clock_(std::move(clock)) {}

TLog::~TLog() { Flush(); }

void TLog::Append(std::string& out, std::string_view text) {
  for (std::size_t at = 0; at < text.size();) {
    if (out.size() >= kMaxMessage) {
      out += "...";
      return;
    }
    const std::size_t start = at;
    const char32_t c = DecodeUtf8(text, at);
    const auto byte = static_cast<unsigned char>(text[start]);
    const bool strayByte = c == kReplacementChar && at == start + 1 && byte >= 0x80;
    char escaped[8];
    if (byte < 0x20 || byte == 0x7F || (strayByte && byte <= 0x9F)) {
      std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
      out += escaped;
    } else if (!strayByte && IsTerminalControl(c)) {
      std::snprintf(escaped, sizeof escaped, "\\u%04X", static_cast<unsigned>(c));
      out += escaped;
    } else {
      out.append(text.substr(start, at - start));
    }
  }
}

void TLog::EmitMessage(TLogLevel level, bool fold, const std::string& message) {
  MutexLock lock(mutex_);
  const auto now = clock_();
  const auto seen = fold ? seen_.find({level, message}) : seen_.end();
  if (seen != seen_.end() && now - seen->second.written < kFoldInterval) {
    ++seen->second.repeats;
    WriteDueCounts(now, seen_.end());
    return;
  }
  WriteDueCounts(now, seen);
  if (seen != seen_.end()) {
    // Again after the interval: the count so far, this one included, in one line.
    WriteLine(now, level, message, seen->second.repeats + (seen->second.repeats > 0 ? 1 : 0));
    seen->second = {now, 0};
    return;
  }
  WriteLine(now, level, message, 0);
  if (!fold) return;
  if (seen_.size() >= kMaxRemembered) {
    FlushLocked(now);
    seen_.clear();
  }
  seen_.emplace(std::pair{level, message}, TSeen{now, 0});
}

void TLog::WriteDueCounts(std::chrono::system_clock::time_point now,
                          std::map<TKey, TSeen>::iterator except) {
  for (auto it = seen_.begin(); it != seen_.end(); ++it) {
    if (it == except || it->second.repeats == 0 || now - it->second.written < kFoldInterval)
      continue;
    WriteLine(now, it->first.first, it->first.second, it->second.repeats);
    it->second = {now, 0};
  }
}

void TLog::WriteLine(std::chrono::system_clock::time_point time, TLogLevel level,
                     std::string_view message, long long repeats) {
  std::string line;
  line.reserve(message.size() + 64);
  AppendUtcTime(line, time);
  line += ' ';
  line += LevelName(level);
  line += ' ';
  line += message;
  if (repeats > 0) {
    line += " (repeated ";
    Append(line, repeats);
    line += repeats == 1 ? " more time)" : " more times)";
  }
  line += '\n';
  writer_(line);
}

void TLog::FlushLocked(std::chrono::system_clock::time_point time) {
  for (auto& [key, seen] : seen_) {
    if (seen.repeats == 0) continue;
    WriteLine(time, key.first, key.second, seen.repeats);
    seen = {time, 0};
  }
}

void TLog::Flush() noexcept {
  try {
    MutexLock lock(mutex_);
    FlushLocked(clock_());
  } catch (...) {
  }
}

TLog& Log() {
  // The one sink of the process, shared by every subsystem: a function-local
  // static, so it is made (thread-safely) on first use and outlives main.
  static TLog log(TLogLevel::Info, WriteToStandardError);
  return log;
}

void ApplyLogSetting(std::string_view setting) {
  const std::optional<TLogLevel> threshold =
      setting.empty() ? TLogLevel::Info : ParseLogSetting(setting);
  Log().SetThreshold(threshold.value_or(TLogLevel::Info));
  if (!threshold)
    Log().Warning(kSettingVariable, "=", setting, " is not quiet, info or debug: writing at info");
}

}  // namespace hvd
