/*
 * Tests TLog's levels, the folding of repeated lines, escaping and truncation by playing scripted
 * events. Each TCase gives a threshold, events stamped in seconds after kStart, the second at
 * which the log is destroyed and the lines expected. LinesOf feeds the events to a log whose clock
 * the test moves by hand. Relative turns each written timestamp back into seconds.
 */
#include "support/log.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

namespace hvd {
namespace {

using namespace std::chrono;
using L = TLogLevel;

// 2026-12-13T21:30:00Z, the time of every case's first event.
const system_clock::time_point kStart = sys_days{year{2026} / 12 / 13} + 21h + 30min;

struct TEvent {
  int second;  // after kStart
  TLogLevel level;
  std::string message;
  bool folded = true;  // written with Folded, else with Write
};

struct TCase {
  const char* fault;  // what a wrong sink would do
  TLogLevel threshold;
  std::vector<TEvent> events;
  int endSecond;                   // the log ends (pending counts written) then
  std::vector<std::string> lines;  // "<second> <LEVEL> <message>"
};

// "2026-12-13T21:31:05.000Z WARN A\n" as "65 WARN A": the time as seconds after kStart.
std::string Relative(std::string_view line) {
  // This works only within the starting hour, since minute 31 second 5 becomes (31 - 30) * 60 + 5
  // = 65.
  EXPECT_TRUE(line.starts_with("2026-12-13T21:")) << line;
  EXPECT_EQ(line.substr(19, 6), ".000Z ") << line;
  EXPECT_TRUE(line.ends_with('\n')) << line;
  const int minute = std::stoi(std::string(line.substr(14, 2)));
  const int second = std::stoi(std::string(line.substr(17, 2)));
  // The kept part starts at the blank after the Z and drops the closing line feed.
  return std::to_string((minute - 30) * 60 + second) +
         std::string(line.substr(24, line.size() - 25));
}

// The lines a log writes for the case's events, pending counts included.
std::vector<std::string> LinesOf(const TCase& c) {
  std::vector<std::string> lines;
  system_clock::time_point now = kStart;
  {
    // The clock reads now by reference, so each event is stamped with the time set just before it.
    TLog log(
        c.threshold, [&](std::string_view line) { lines.push_back(Relative(line)); },
        [&] { return now; });
    for (const TEvent& e : c.events) {
      now = kStart + seconds(e.second);
      if (e.folded)
        log.Folded(e.level, e.message);
      else
        log.Write(e.level, e.message);
    }
    // Set before the scope closes because the log writes its pending counts when destroyed,
    // stamped with this end time.
    now = kStart + seconds(c.endSecond);
  }
  return lines;
}

TEST(Log, LevelsAndFolding) {
  // A Folded line is written once and its repeats are counted. An unrelated Write line neither
  // flushes nor resets that count, so A at seconds 0 to 3 and 6 ends as one line plus "4 more" at
  // the end second. A pending count is flushed by the first line logged after the interval, 61 s
  // in these cases. A recurrence after the interval with nothing pending is written anew, and the
  // same text at two levels is counted apart.
  const TCase cases[] = {
      {"info writes debug, or drops a failure",
       L::Info,
       {{0, L::Debug, "detail"}, {1, L::Info, "started"}, {2, L::Warning, "w"}, {3, L::Error, "e"}},
       4,
       {"1 INFO started", "2 WARN w", "3 ERROR e"}},
      {"quiet writes info",
       L::Warning,
       {{0, L::Debug, "detail"}, {1, L::Info, "started"}, {2, L::Warning, "w"}, {3, L::Error, "e"}},
       4,
       {"2 WARN w", "3 ERROR e"}},
      {"debug drops something",
       L::Debug,
       {{0, L::Debug, "detail"}, {1, L::Info, "started"}},
       2,
       {"0 DEBUG detail", "1 INFO started"}},
      {"a failure written once per request, or an unrelated line ends its fold",
       L::Info,
       {{0, L::Error, "db down"},
        {1, L::Error, "db down"},
        {2, L::Error, "db down"},
        {3, L::Error, "db down"},
        {5, L::Info, "command", false},
        {6, L::Error, "db down"}},
       9,
       {"0 ERROR db down", "5 INFO command", "9 ERROR db down (repeated 4 more times)"}},
      {"a count held back past its interval",
       L::Info,
       {{0, L::Error, "A"},
        {1, L::Error, "A"},
        {30, L::Info, "B", false},
        {61, L::Info, "C", false},
        {62, L::Error, "A"}},
       63,
       {"0 ERROR A", "30 INFO B", "61 ERROR A (repeated 1 more time)", "61 INFO C",
        "63 ERROR A (repeated 1 more time)"}},
      {"interleaved failures break the folding, or a count is lost at the end",
       L::Info,
       {{0, L::Error, "A"},
        {0, L::Error, "B"},
        {1, L::Error, "A"},
        {1, L::Error, "B"},
        {2, L::Error, "A"}},
       7,
       {"0 ERROR A", "0 ERROR B", "7 ERROR A (repeated 2 more times)",
        "7 ERROR B (repeated 1 more time)"}},
      {"a lasting failure silent for more than the interval",
       L::Info,
       {{0, L::Warning, "A"}, {10, L::Warning, "A"}, {61, L::Warning, "A"}, {62, L::Warning, "A"}},
       63,
       {"0 WARN A", "61 WARN A (repeated 2 more times)", "63 WARN A (repeated 1 more time)"}},
      {"a failure seen again after the interval is hidden",
       L::Info,
       {{0, L::Error, "A"}, {70, L::Error, "A"}},
       71,
       {"0 ERROR A", "70 ERROR A"}},
      {"the same text at two levels folded together",
       L::Info,
       {{0, L::Warning, "x"}, {1, L::Error, "x"}},
       2,
       {"0 WARN x", "1 ERROR x"}},
      {"a transition or a command folded",
       L::Info,
       {{0, L::Warning, "RC down", false},
        {1, L::Info, "RC up", false},
        {2, L::Warning, "RC down", false},
        {3, L::Info, "command", false},
        {4, L::Info, "command", false}},
       5,
       {"0 WARN RC down", "1 INFO RC up", "2 WARN RC down", "3 INFO command", "4 INFO command"}},
      {"a line break in a message splits the line",
       L::Info,
       {{0, L::Error, "a\nb\x7f"}},
       1,
       {"0 ERROR a\\x0Ab\\x7F"}},
      {"a terminal control or a direction override in a message acts on the reader's screen",
       L::Info,
       {{0, L::Error,
         "c1 \x9b"
         "2J \xc2\x85 \xe2\x80\xa8\xe2\x80\xa9 \xe2\x80\xae \xe2\x81\xa6\xe2\x81\xa9 end"}},
       1,
       {"0 ERROR c1 \\x9B2J \\u0085 \\u2028\\u2029 \\u202E \\u2066\\u2069 end"}},
      {"a text in another script or a stray byte beyond C1 changed",
       L::Info,
       {{0, L::Info, "\xea\xb0\x80\xeb\x8f\x99\xec\xa4\x91 \xef\xbf\xbd \xe2\x80\xa7 \xc3 \xff",
         false}},
       1,
       {"0 INFO \xea\xb0\x80\xeb\x8f\x99\xec\xa4\x91 \xef\xbf\xbd \xe2\x80\xa7 \xc3 \xff"}},
      {"a dropped level counted",
       L::Warning,
       {{0, L::Error, "A"}, {1, L::Info, "hidden", false}, {2, L::Error, "A"}},
       3,
       {"0 ERROR A", "3 ERROR A (repeated 1 more time)"}},
  };
  for (const TCase& c : cases) EXPECT_EQ(LinesOf(c), c.lines) << c.fault;
}

// Beyond kMaxRemembered distinct folded lines the memory starts over: the
// counts pending are written first, and a line forgotten is written anew.
TEST(Log, RememberedLinesStartOverAtTheBound) {
  // End second 5 lies past every event, so any count still pending would show as a final line.
  TCase c{"a count lost, or a forgotten line still folded", L::Info, {}, 5, {}};
  for (std::size_t i = 0; i < TLog::kMaxRemembered; ++i) {
    c.events.push_back({0, L::Error, "L" + std::to_string(i)});
    c.lines.push_back("0 ERROR L" + std::to_string(i));
  }
  c.events.push_back({1, L::Error, "L0"});  // counted
  // This is the first distinct line beyond the bound. It is written, L0's pending count follows at
  // the same second, and the remembered lines are dropped.
  c.events.push_back({2, L::Error, "new"});
  // L0 is no longer remembered, so it is written in full rather than counted.
  c.events.push_back({3, L::Error, "L0"});
  c.lines.insert(c.lines.end(), {"2 ERROR new", "2 ERROR L0 (repeated 1 more time)", "3 ERROR L0"});
  EXPECT_EQ(LinesOf(c), c.lines) << c.fault;
}

TEST(Log, PartsAndLength) {
  std::vector<std::string> lines;
  // The log is built without a clock argument, and the sink keeps only what follows the first
  // blank, which drops the timestamp.
  TLog log(L::Info,
           [&](std::string_view line) { lines.emplace_back(line.substr(line.find(' ') + 1)); });
  // Parts of mixed types, a negative int among them, are joined with no separators.
  log.Info("port ", 12022, ", ", std::string("LCs "), -3, std::string_view(" ok"));
  log.Error(std::string(TLog::kMaxMessage + 100, 'x'));
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], "INFO port 12022, LCs -3 ok\n");
  // An overlong message keeps its first kMaxMessage characters and gains "..." before the line
  // feed.
  EXPECT_EQ(lines[1], "ERROR " + std::string(TLog::kMaxMessage, 'x') + "...\n");
}

TEST(Log, HalvardLogSetting) {
  const std::pair<const char*, std::optional<TLogLevel>> cases[] = {
      {"quiet", L::Warning},     {"INFO", L::Info},  {"Debug", L::Debug},
      {"verbose", std::nullopt}, {"", std::nullopt}, {" info", std::nullopt},
  };
  // Names are matched ignoring case and quiet maps to Warning. An unknown, empty or blank-led text
  // gives no level.
  for (const auto& [text, threshold] : cases) EXPECT_EQ(ParseLogSetting(text), threshold) << text;
}

}  // namespace
}  // namespace hvd
