#include "support/log.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "support/text_helpers.h"
#include "support/utc_time.h"

namespace hvd {
namespace {

constexpr char kSettingVariable[] = "HALVARD_LOG";

std::string_view LevelName(TLogLevel level) {
  switch (level) {
    case TLogLevel::Error: return "ERROR";
    case TLogLevel::Warning: return "WARN";
    case TLogLevel::Info: return "INFO";
    case TLogLevel::Debug: return "DEBUG";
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
  for (const char c : text) {
    if (out.size() >= kMaxMessage) {
      out += "...";
      return;
    }
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F) {
      char escaped[5];
      std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
      out += escaped;
    } else {
      out += c;
    }
  }
}

void TLog::EmitMessage(TLogLevel level, bool fold, const std::string& message) {
  std::lock_guard lock(mutex_);
  const auto now = clock_();
  if (fold) {
    const auto seen = seen_.find({level, message});
    if (seen != seen_.end() && now - seen->second.written < kFoldInterval) {
      ++seen->second.repeats;
      return;
    }
    if (seen != seen_.end()) {
      // Again after the interval: the count so far, this one included, in one line.
      WriteLine(now, level, message, seen->second.repeats + (seen->second.repeats > 0 ? 1 : 0));
      seen->second = {now, 0};
      return;
    }
  }
  // A different line: the counts pending so far go first, in the order of time.
  FlushLocked(now);
  WriteLine(now, level, message, 0);
  if (!fold) return;
  if (seen_.size() >= kMaxRemembered) seen_.clear();  // nothing pending after the flush
  seen_.emplace(std::pair{level, message}, TSeen{now, 0});
}

void TLog::WriteLine(std::chrono::system_clock::time_point time, TLogLevel level, std::string_view message,
                     long long repeats) {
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
    std::lock_guard lock(mutex_);
    FlushLocked(clock_());
  } catch (...) {
  }
}

TLog& Log() {
  // The one sink of the process, shared by every subsystem: a function-local
  // static, so it is made (thread-safely) on first use and outlives main.
  static const char* const setting = std::getenv(kSettingVariable);
  static const std::optional<TLogLevel> threshold =
      setting == nullptr || *setting == '\0' ? TLogLevel::Info : ParseLogSetting(setting);
  static TLog log(threshold.value_or(TLogLevel::Info), WriteToStandardError);
  static const bool told = [] {
    if (!threshold) log.Warning(kSettingVariable, "=", setting, " is not quiet, info or debug: writing at info");
    return true;
  }();
  (void)told;
  return log;
}

}  // namespace hvd
