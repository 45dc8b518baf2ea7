/*
 * Formats and reads HTTP dates without depending on the process locale. FormatHttpDate writes
 * IMF-fixdate from fixed English name tables, and THttpDateCache::Now reformats only when the
 * clock's whole second changes, under its mutex. ParseHttpDate first tries a hand-checked exact
 * fixdate layout, then three sscanf patterns in turn, each of which must consume the whole text.
 * Every reading ends in Compose, which gives the time, or nothing when the fields name no real
 * time.
 */
#include "http/http_date.h"

#include <array>
#include <cstdio>
#include <cstring>

namespace hvd {

namespace {

// English names whatever the process locale (a GUI toolkit may switch it), so
// neither strftime nor strptime.
constexpr std::array<const char*, 7> kDays = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
constexpr std::array<const char*, 12> kMonths = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                 "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// The month is found by exact, case-sensitive match in kMonths, so "nov" leaves month at 0 and
// date.ok() rejects it. Day ranges, leap years included, are checked by year_month_day. A second
// of 60 passes and carries into the next minute.
std::optional<TSystemSeconds> Compose(int year, const char* monthName, int day, int hour,
                                      int minute, int second) {
  unsigned month = 0;
  for (unsigned i = 0; i < kMonths.size(); ++i) {
    if (std::strcmp(kMonths[i], monthName) == 0) month = i + 1;
  }
  const std::chrono::year_month_day date{std::chrono::year{year}, std::chrono::month{month},
                                         std::chrono::day{static_cast<unsigned>(day)}};
  if (!date.ok() || hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 ||
      second > 60) {
    return std::nullopt;
  }
  return std::chrono::sys_days{date} + std::chrono::hours{hour} + std::chrono::minutes{minute} +
         std::chrono::seconds{second};
}

bool IsLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// The number written by the decimal digits text[at, at + count), or -1.
int DigitsAt(std::string_view text, std::size_t at, std::size_t count) {
  int value = 0;
  // There is no bounds check: the only caller has already required the text to be 29 characters
  // long.
  for (std::size_t i = at; i < at + count; ++i) {
    if (text[i] < '0' || text[i] > '9') return -1;
    value = value * 10 + (text[i] - '0');
  }
  return value;
}

// IMF-fixdate in its exact layout ("Sun, 06 Nov 1994 08:49:37 GMT"), the form
// browsers send back on every revalidation, read without sscanf. Nothing when
// the text is laid out otherwise: the general reading decides then.
std::optional<std::optional<TSystemSeconds>> ReadExactFixdate(std::string_view s) {
  // Outer nothing means the layout differs; inner nothing means the layout matches but the values
  // name no time, and ParseHttpDate then stops without trying sscanf. Fields sit at fixed offsets:
  // day 5-6, month 8-10, year 12-15, hour 17-18, minute 20-21, second 23-24.
  if (s.size() != 29 || s.substr(3, 2) != ", " || s[7] != ' ' || s[11] != ' ' || s[16] != ' ' ||
      s[19] != ':' || s[22] != ':' || s.substr(25) != " GMT" || !IsLetter(s[0]) ||
      !IsLetter(s[1]) || !IsLetter(s[2])) {
    return std::nullopt;
  }
  const int day = DigitsAt(s, 5, 2), year = DigitsAt(s, 12, 4), hour = DigitsAt(s, 17, 2),
            minute = DigitsAt(s, 20, 2), second = DigitsAt(s, 23, 2);
  // A non-digit in a number field, such as " 6" for the day, hands the text on to the sscanf
  // forms.
  if (day < 0 || year < 0 || hour < 0 || minute < 0 || second < 0) return std::nullopt;
  const char month[4] = {s[8], s[9], s[10], '\0'};
  return Compose(year, month, day, hour, minute, second);
}

}  // namespace

std::string FormatHttpDate(TSystemSeconds time) {
  // Flooring to days keeps a time before the epoch on its own calendar day, so time - days stays
  // within [0, 24h) for hh_mm_ss. c_encoding counts Sunday as 0, matching kDays.
  const auto days = std::chrono::floor<std::chrono::days>(time);
  const std::chrono::year_month_day date{days};
  const std::chrono::hh_mm_ss clock{time - days};
  const std::chrono::weekday weekday{days};
  char out[40];
  std::snprintf(out, sizeof out, "%s, %02u %s %04d %02d:%02d:%02d GMT", kDays[weekday.c_encoding()],
                static_cast<unsigned>(date.day()), kMonths[static_cast<unsigned>(date.month()) - 1],
                static_cast<int>(date.year()), static_cast<int>(clock.hours().count()),
                static_cast<int>(clock.minutes().count()),
                static_cast<int>(clock.seconds().count()));
  return out;
}

std::string THttpDateCache::Now() {
  const auto second = std::chrono::floor<std::chrono::seconds>(clock_());
  MutexLock lock(mutex_);
  // The emptiness check covers a first call whose second equals the default epoch value of
  // second_.
  if (text_.empty() || second != second_) {
    second_ = second;
    text_ = FormatHttpDate(second);
  }
  return text_;
}

std::optional<TSystemSeconds> ParseHttpDate(std::string_view text) {
  if (const auto exact = ReadExactFixdate(text)) return *exact;
  // The copy supplies the terminating null that sscanf needs and a string_view may lack.
  const std::string s(text);
  char weekday[16] = {}, month[4] = {};
  int day = 0, year = 0, hour = 0, minute = 0, second = 0, used = 0;
  // %n is stored only when the pattern, trailing GMT included, matched in full. used is reset
  // before each attempt so a value left by an earlier attempt cannot pass, and comparing it with
  // the size rejects trailing text.
  const auto whole = [&] { return used == static_cast<int>(s.size()); };

  // IMF-fixdate: "Sun, 06 Nov 1994 08:49:37 GMT"
  if (std::sscanf(s.c_str(), "%3[A-Za-z], %2d %3[A-Za-z] %4d %2d:%2d:%2d GMT%n", weekday, &day,
                  month, &year, &hour, &minute, &second, &used) == 7 &&
      whole()) {
    return Compose(year, month, day, hour, minute, second);
  }
  // RFC 850: "Sunday, 06-Nov-94 08:49:37 GMT"; a two-digit year is taken as the nearest past one.
  used = 0;
  if (std::sscanf(s.c_str(), "%15[A-Za-z], %2d-%3[A-Za-z]-%2d %2d:%2d:%2d GMT%n", weekday, &day,
                  month, &year, &hour, &minute, &second, &used) == 7 &&
      whole()) {
    // Example: 94 gives 1994, and 05 gives 2005.
    return Compose(year < 70 ? 2000 + year : 1900 + year, month, day, hour, minute, second);
  }
  // asctime: "Sun Nov  6 08:49:37 1994"
  used = 0;
  // The space before %2d skips any run of spaces, so asctime's padded " 6" reads as day 6.
  if (std::sscanf(s.c_str(), "%3[A-Za-z] %3[A-Za-z] %2d %2d:%2d:%2d %4d%n", weekday, month, &day,
                  &hour, &minute, &second, &year, &used) == 7 &&
      whole()) {
    return Compose(year, month, day, hour, minute, second);
  }
  return std::nullopt;
}

}  // namespace hvd
