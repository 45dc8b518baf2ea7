/*
 * Turns one parsed control request into its reply line and, for a recognised command, posts that
 * command to the queue. HandleControlRequest takes the "Command" text through CommandOf and
 * matches it against the table of known names. It then builds the reply by hand with
 * AppendJsonString, starting from IsoLocalTime(now), and logs the outcome either way. CommandName
 * reads the same table the other way, from command to name.
 */
#include "app/control_request.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string_view>

#include <nlohmann/json.hpp>

#include "support/json_string.h"
#include "support/log.h"

namespace hvd {

namespace {

struct TKnownCommand {
  std::string_view text;
  TAppCommand command;
};

// Compared in this order; the first match is posted.
constexpr TKnownCommand kKnownCommands[] = {
    {"ReloadLCInfo", TAppCommand::ReloadLCInfo},
    {"Reconnect", TAppCommand::Reconnect},
    {"AppClose", TAppCommand::AppClose},
};

// What a refused request is told, in "Error".
constexpr std::string_view kNotJson = "the request is not JSON";
constexpr std::string_view kNotAnObject = "the request is not a JSON object";
constexpr std::string_view kNoCommand = "the request has no \"Command\" text";
constexpr std::string_view kUnknownCommand =
    "unknown command; known: ReloadLCInfo, Reconnect, AppClose";

// An empty result stands for every unusable case: not an object, no "Command", or a value that is
// not a string. An empty text sent as "Command" is treated the same.
std::string CommandOf(const nlohmann::json& request) {
  if (!request.is_object()) return {};
  const auto it = request.find("Command");
  if (it == request.end() || !it->is_string()) return {};
  return it->get<std::string>();
}

}  // namespace

std::string_view CommandName(TAppCommand command) {
  for (const auto& known : kKnownCommands)
    if (known.command == command) return known.text;
  return "unknown";
}

std::string IsoLocalTime(std::chrono::system_clock::time_point time) {
  using namespace std::chrono;
  const std::time_t seconds = system_clock::to_time_t(time);
  const auto millis =
      duration_cast<milliseconds>(time - system_clock::from_time_t(seconds)).count();
  std::tm local{};
  ::localtime_r(&seconds, &local);
  // tm_gmtoff is in seconds east of UTC. For example, 19800 gives 330 minutes and prints "+05:30",
  // while -12600 gives -210 minutes and prints "-03:30".
  const int offsetMinutes = static_cast<int>(local.tm_gmtoff / 60);
  char text[64];
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03d%c%02d:%02d",
                local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min,
                local.tm_sec, static_cast<int>(millis), offsetMinutes < 0 ? '-' : '+',
                std::abs(offsetMinutes) / 60, std::abs(offsetMinutes) % 60);
  return text;
}

std::string HandleControlRequest(const nlohmann::json& request, TCommandQueue& commands,
                                 std::chrono::system_clock::time_point now) {
  const std::string command = CommandOf(request);
  const TKnownCommand* known = nullptr;
  // The loop has no break, but the names are distinct, so at most one entry matches. An empty
  // command matches none.
  for (const auto& candidate : kKnownCommands)
    if (command == candidate.text) known = &candidate;

  std::string reply = "{\"CurrentTime\":";
  AppendJsonString(reply, IsoLocalTime(now));
  if (!command.empty()) {
    reply += ",\"Command\":";
    AppendJsonString(reply, command);
  }
  if (known) {
    reply += ",\"Result\":\"ok\"}";
    Log().Info("command ", known->text, " from the control channel");
    commands.Post(known->command);
    return reply;
  }
  // The first test that applies picks the message. For example, the line "[1]" parses, so it is
  // not discarded, but it is not an object, which gives kNotAnObject.
  const std::string_view problem = request.is_discarded() ? kNotJson
                                   : !request.is_object() ? kNotAnObject
                                   : command.empty()      ? kNoCommand
                                                          : kUnknownCommand;
  reply += ",\"Result\":\"error\",\"Error\":";
  AppendJsonString(reply, problem);
  reply += '}';
  Log().Folded(TLogLevel::Warning, "control channel: request refused: ", problem);
  return reply;
}

}  // namespace hvd
