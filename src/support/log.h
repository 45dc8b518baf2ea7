// The operators' log: one line per event on standard error (journald keeps it
// under the systemd unit), "<UTC time> <LEVEL> <message>". The answers on the
// wire never depend on it.
//
// Failures that can come once per request are written with Folded: a line
// identical to a folded one written less than kFoldInterval ago is only
// counted, and the count is written as "<message> (repeated N more times)"
// with the next line logged once the interval has passed, and at the end.
// Other lines never end a fold early, so a flood of them cannot undo it: each
// folded line takes at most one line per interval, and its lines' counts add
// up to its occurrences. Every other line (start-up, commands, the RC's
// transitions) is written as it comes.
#pragma once

#include <atomic>
#include <charconv>
#include <chrono>
#include <concepts>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "support/thread_safety.h"

namespace hvd {

// Most severe first; a threshold writes its own level and those above it.
enum class TLogLevel { Error, Warning, Info, Debug };

// The threshold that HALVARD_LOG names: "quiet" (ERROR and WARN only), "info"
// (and INFO, the default) or "debug" (everything), in any case. Nothing for
// any other text.
std::optional<TLogLevel> ParseLogSetting(std::string_view text);

class TLog {
 public:
  using TClock = std::function<std::chrono::system_clock::time_point()>;
  // Receives each finished line, its newline included.
  using TWriter = std::function<void(std::string_view line)>;

  static constexpr std::chrono::seconds kFoldInterval{60};
  // Distinct folded lines remembered; beyond it the memory starts over.
  static constexpr std::size_t kMaxRemembered = 64;
  // A longer message is cut (marked "...").
  static constexpr std::size_t kMaxMessage = 2000;

  TLog(TLogLevel threshold, TWriter writer, TClock clock = std::chrono::system_clock::now);
  // Writes the counts still pending.
  ~TLog();
  TLog(const TLog&) = delete;
  TLog& operator=(const TLog&) = delete;

  bool Enabled(TLogLevel level) const {
    return level <= threshold_.load(std::memory_order_relaxed);
  }
  void SetThreshold(TLogLevel threshold) { threshold_ = threshold; }

  // Writes one line made of `parts`: texts and integers, when `level` is
  // enabled. Control bytes in a part are written as \xNN (C0, DEL, and C1 as
  // stray bytes) and the characters a terminal obeys as \uNNNN (C1 in UTF-8,
  // U+2028, U+2029, the bidirectional overrides), so one call stays one line
  // that reads as it was written. Never throws: a line that cannot be made or
  // written is dropped.
  template <class... TParts>
  void Write(TLogLevel level, const TParts&... parts) noexcept {
    Emit(level, false, parts...);
  }
  // The same for a failure that may repeat: counted instead while an identical
  // line was written less than kFoldInterval ago (see above).
  template <class... TParts>
  void Folded(TLogLevel level, const TParts&... parts) noexcept {
    Emit(level, true, parts...);
  }
  template <class... TParts>
  void Error(const TParts&... parts) noexcept {
    Write(TLogLevel::Error, parts...);
  }
  template <class... TParts>
  void Warning(const TParts&... parts) noexcept {
    Write(TLogLevel::Warning, parts...);
  }
  template <class... TParts>
  void Info(const TParts&... parts) noexcept {
    Write(TLogLevel::Info, parts...);
  }
  template <class... TParts>
  void Debug(const TParts&... parts) noexcept {
    Write(TLogLevel::Debug, parts...);
  }

  // Writes every pending repeat count now.
  void Flush() noexcept EXCLUDES(mutex_);

 private:
  using TKey = std::pair<TLogLevel, std::string>;
  struct TSeen {
    std::chrono::system_clock::time_point written;  // when the line or its count was last written
    long long repeats = 0;                          // counted since then, not yet written
  };

  static void Append(std::string& out, std::string_view text);
  static void Append(std::string& out, const char* text) { Append(out, std::string_view(text)); }
  static void Append(std::string& out, const std::string& text) {
    Append(out, std::string_view(text));
  }
  template <std::integral TNumber>
  static void Append(std::string& out, TNumber number) {
    char digits[24];
    out.append(digits, std::to_chars(digits, digits + sizeof digits, number).ptr);
  }

  template <class... TParts>
  void Emit(TLogLevel level, bool fold, const TParts&... parts) noexcept {
    if (!Enabled(level)) return;
    try {
      std::string message;
      (Append(message, parts), ...);
      EmitMessage(level, fold, message);
    } catch (...) {
    }
  }
  void EmitMessage(TLogLevel level, bool fold, const std::string& message) EXCLUDES(mutex_);
  void WriteLine(std::chrono::system_clock::time_point time, TLogLevel level,
                 std::string_view message, long long repeats) REQUIRES(mutex_);
  void FlushLocked(std::chrono::system_clock::time_point time) REQUIRES(mutex_);
  // Writes the counts whose interval has passed, but that of `except`.
  void WriteDueCounts(std::chrono::system_clock::time_point now,
                      std::map<TKey, TSeen>::iterator except) REQUIRES(mutex_);

  std::atomic<TLogLevel> threshold_;
  const TWriter writer_;
  const TClock clock_;
  // Any thread may log: the lock keeps lines whole and in order. It is held
  // while a line is written, never while a caller runs.
  Mutex mutex_;
  // Folded lines written lately, keyed by level and message.
  std::map<TKey, TSeen> seen_ GUARDED_BY(mutex_);
};

// The process's log: standard error, at info until ApplyLogSetting says
// otherwise. Made on first use; lives until the program ends, when it writes
// the counts still pending.
TLog& Log();

// Sets the process's log threshold from HALVARD_LOG's value (`setting`, as
// the environment gave it; empty: info). An unknown value is said in the log
// and info is used.
void ApplyLogSetting(std::string_view setting);

}  // namespace hvd
