/*
 * Tests the text reply and the queued command that HandleControlRequest produces for a JSON
 * request, and the local-time text from IsoLocalTime. The reply holds CurrentTime, then Command
 * when it is echoed, then Result, then Error when the request fails. Only an exact command name
 * puts a TAppCommand on the TCommandQueue, and Drain takes those commands back out. Each test
 * fixes the instant with kMoment and the zone with ScopedTimeZone, so whole reply strings can be
 * compared.
 */
#include "app/control_request.h"

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "command_drain.h"

namespace hvd {
namespace {

using nlohmann::json;
using test::Drain;
using namespace std::chrono;

// Runs a test under a fixed time zone (POSIX form: needs no zone database).
class ScopedTimeZone {
 public:
  // The old TZ is saved before setenv replaces it, and tzset makes the C library's local-time
  // conversion pick up the new zone.
  explicit ScopedTimeZone(const char* tz) {
    // The value is copied into a string at once, because the pointer from getenv may not stay
    // valid after setenv.
    if (const char* old = std::getenv("TZ")) saved_ = old;
    ::setenv("TZ", tz, 1);
    ::tzset();
  }
  // The earlier state is restored exactly: TZ is unset again if it was absent, so later tests see
  // the zone they started with.
  ~ScopedTimeZone() {
    if (saved_)
      ::setenv("TZ", saved_->c_str(), 1);
    else
      ::unsetenv("TZ");
    ::tzset();
  }

 private:
  // This is empty when TZ was unset, which tells the destructor to call unsetenv rather than set
  // some value.
  std::optional<std::string> saved_;
};

// 2026-12-13T05:55:03.120Z
const system_clock::time_point kMoment =
    system_clock::time_point(seconds(1797141303)) + milliseconds(120);

// The whole text is compared, so field order and formatting both count. KST-9 is 9 hours east, so
// 05:55:03.120 UTC is shown as 14:55:03.120+09:00.
TEST(ControlRequest, ReplyIsExactWithFieldsInOrder) {
  ScopedTimeZone seoul("KST-9");
  TCommandQueue queue;
  EXPECT_EQ(
      HandleControlRequest(json{{"Command", "ReloadLCInfo"}}, queue, kMoment),
      R"({"CurrentTime":"2026-12-13T14:55:03.120+09:00","Command":"ReloadLCInfo","Result":"ok"})");
  EXPECT_EQ(Drain(queue), std::vector<TAppCommand>{TAppCommand::ReloadLCInfo});
}

TEST(ControlRequest, LocalTimeCarriesTheZoneOffset) {
  struct Case {
    const char* tz;
    const char* expected;
  };
  // The sign in a POSIX zone is inverted: EST5 is 5 hours west, so the offset is -05:00. IST-5:30
  // gives 05:55 + 5:30 = 11:25, and NST3:30 gives 05:55 - 3:30 = 02:25, which checks minutes in
  // the offset.
  for (const Case& c : {Case{"UTC0", "2026-12-13T05:55:03.120+00:00"},
                        Case{"EST5", "2026-12-13T00:55:03.120-05:00"},
                        Case{"IST-5:30", "2026-12-13T11:25:03.120+05:30"},
                        Case{"NST3:30", "2026-12-13T02:25:03.120-03:30"}}) {
    // Each case's destructor restores TZ before the next case sets its own zone.
    ScopedTimeZone zone(c.tz);
    EXPECT_EQ(IsoLocalTime(kMoment), c.expected) << c.tz;
  }
}

TEST(ControlRequest, CommandsAreMatchedByteForByteAndOnlyThoseAnswerOk) {
  struct Case {
    const char* name;
    json request;
    std::optional<std::string> echoed;  // "Command" in the reply, if any
    std::vector<TAppCommand> posted;
    std::string error;  // "Error" in the reply; empty for "Result":"ok"
  };
  const std::string unknown = "unknown command; known: ReloadLCInfo, Reconnect, AppClose";
  const std::string noCommand = "the request has no \"Command\" text";
  // An unknown text is still echoed with its spaces, letter case and script unchanged. A missing,
  // empty or non-text Command is not echoed, and nothing is queued except for an exact name.
  const std::vector<Case> cases = {
      {"reload", {{"Command", "ReloadLCInfo"}}, "ReloadLCInfo", {TAppCommand::ReloadLCInfo}, ""},
      {"reconnect", {{"Command", "Reconnect"}}, "Reconnect", {TAppCommand::Reconnect}, ""},
      {"close", {{"Command", "AppClose"}}, "AppClose", {TAppCommand::AppClose}, ""},
      {"other values ignored",
       {{"Command", "Reconnect"}, {"Extra", 1}},
       "Reconnect",
       {TAppCommand::Reconnect},
       ""},
      {"unknown command", {{"Command", "Restart"}}, "Restart", {}, unknown},
      {"other letter case", {{"Command", "reloadlcinfo"}}, "reloadlcinfo", {}, unknown},
      {"not trimmed", {{"Command", " AppClose"}}, " AppClose", {}, unknown},
      {"no Command", json::object(), std::nullopt, {}, noCommand},
      {"empty Command", {{"Command", ""}}, std::nullopt, {}, noCommand},
      {"Command not a text", {{"Command", 1225}}, std::nullopt, {}, noCommand},
      {"not an object",
       json::array({"AppClose"}),
       std::nullopt,
       {},
       "the request is not a JSON object"},
      {"not JSON",
       json::parse("not json", nullptr, false),
       std::nullopt,
       {},
       "the request is not JSON"},
      {"Korean kept", {{"Command", "재접속"}}, "재접속", {}, unknown},
  };
  // A fresh queue for each case means Drain sees only that case's command.
  for (const Case& c : cases) {
    TCommandQueue queue;
    const std::string text = HandleControlRequest(c.request, queue, kMoment);
    // ordered_json keeps keys in the order of the text, so the keys vector shows the reply's real
    // order. Plain json would sort them.
    const auto reply = nlohmann::ordered_json::parse(text);  // throws on invalid JSON
    std::vector<std::string> keys;
    for (const auto& item : reply.items()) keys.push_back(item.key());
    std::vector<std::string> expected{"CurrentTime"};
    if (c.echoed) expected.push_back("Command");
    expected.push_back("Result");
    if (!c.error.empty()) expected.push_back("Error");
    EXPECT_EQ(keys, expected) << c.name;
    // value returns "" when Command is absent, which matches value_or("") for the cases with no
    // echo.
    EXPECT_EQ(reply.value("Command", ""), c.echoed.value_or("")) << c.name;
    EXPECT_EQ(reply["Result"], c.error.empty() ? "ok" : "error") << c.name;
    EXPECT_EQ(reply.value("Error", ""), c.error) << c.name;
    EXPECT_EQ(Drain(queue), c.posted) << c.name;
  }
}

// The quote, backslash, newline and 0x01 must all be escaped for the parse to succeed and give
// back the same bytes.
TEST(ControlRequest, CommandWithQuoteAndControlCharactersStaysValidJson) {
  TCommandQueue queue;
  const std::string command = "a\"b\\c\n\x01";
  const auto reply = json::parse(HandleControlRequest(json{{"Command", command}}, queue, kMoment));
  EXPECT_EQ(reply["Command"], command);
}

}  // namespace
}  // namespace hvd
