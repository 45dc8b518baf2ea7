/*
 * Answers an operator's alarm acknowledgement. The request passes, in order, a method check, a
 * media-type check and a body parse, each failing with its own JSON error (405, 415, 400). Only
 * then does TLCStatusBoard::Acknowledge choose between 404, 409 and 200, and the success body is
 * written by WriteAck with the time the board returns.
 */
#include "http/lc_ack_answer.h"

#include <cstdint>
#include <limits>
#include <optional>
#include <string>

#include <boost/beast/http/field.hpp>
#include <nlohmann/json.hpp>

#include "http/json_answer.h"
#include "monitor/alarm_acks.h"
#include "support/json_writer.h"

namespace hvd {

namespace {

namespace http = boost::beast::http;

constexpr std::string_view kOnlyPost = "only POST is served here";
constexpr std::string_view kOnlyJson = "the body must be JSON (Content-Type: application/json)";
constexpr std::string_view kBadBody =
    "the body must be {\"lcNo\": an LC number, \"kind\": \"comm-lost\" or a fault name}";

struct TAckRequest {
  int lcNo = 0;
  std::string kind;
};

// Compares only the media type: parameters after ';' are cut and trailing blanks trimmed, so
// "Application/JSON ; charset=utf-8" matches case-insensitively; a missing header counts as not
// JSON.
bool IsJson(const THttpRequest& req) {
  const auto type = req.find(http::field::content_type);
  if (type == req.end()) return false;
  std::string_view media = ToStd(type->value());
  media = media.substr(0, media.find(';'));
  while (!media.empty() && media.back() == ' ') media.remove_suffix(1);
  return boost::beast::iequals(ToBeast(media), "application/json");
}

std::optional<TAckRequest> ReadBody(const std::string& body) {
  // Parsing without exceptions yields a discarded value on malformed text, which fails is_object
  // below, so bad JSON becomes a 400.
  const auto json = nlohmann::json::parse(body, nullptr, false);
  if (!json.is_object()) return std::nullopt;
  const auto lcNo = json.find("lcNo");
  const auto kind = json.find("kind");
  if (lcNo == json.end() || !lcNo->is_number_integer() || kind == json.end() || !kind->is_string())
    return std::nullopt;
  const auto number = lcNo->get<std::int64_t>();
  // lcNo must be non-negative and fit an int: 3000000000 is refused here rather than narrowed by
  // the cast.
  if (number < 0 || number > std::numeric_limits<int>::max()) return std::nullopt;
  TAckRequest request{static_cast<int>(number), kind->get<std::string>()};
  // The kind is checked against the known alarm kinds before the board is asked, so an unknown
  // kind is a 400 rather than a 409.
  if (!IsAlarmKind(request.kind)) return std::nullopt;
  return request;
}

THttpResponse Acknowledged(const TAckRequest& request, TLCStatusBoard::TTime at) {
  TJsonWriter json(TJsonForm::Bare, 128);
  WriteAck(json, request.lcNo, request.kind, at);
  THttpResponse res = MakeResponse(THttpStatus::ok, json.Take());
  res.set(http::field::content_type, "application/json");
  res.set(http::field::cache_control, "no-store");
  return res;
}

}  // namespace

THttpResponse LCAckAnswer(TLCStatusBoard& board, const THttpRequest& req,
                          std::chrono::system_clock::time_point now) {
  if (req.method() != http::verb::post) {
    THttpResponse res = JsonError(THttpStatus::method_not_allowed, kOnlyPost);
    res.set(http::field::allow, "POST");
    return res;
  }
  if (!IsJson(req)) return JsonError(THttpStatus::unsupported_media_type, kOnlyJson);
  const auto request = ReadBody(req.body());
  if (!request) return JsonError(THttpStatus::bad_request, kBadBody);
  const auto answer = board.Acknowledge(request->lcNo, request->kind, now);
  // Only Acknowledged leaves the switch; the other outcomes return their errors with the LC number
  // and kind in the message.
  switch (answer.outcome) {
    case TLCStatusBoard::TAckOutcome::UnknownLC:
      return JsonError(THttpStatus::not_found, "no LC " + std::to_string(request->lcNo));
    case TLCStatusBoard::TAckOutcome::NotActive:
      return JsonError(THttpStatus::conflict, "LC " + std::to_string(request->lcNo) + " has no " +
                                                  request->kind + " alarm now");
    case TLCStatusBoard::TAckOutcome::Acknowledged:
      break;
  }
  return Acknowledged(*request, answer.at);
}

}  // namespace hvd
