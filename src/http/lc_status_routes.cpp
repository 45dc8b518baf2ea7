#include "http/lc_status_routes.h"

#include <algorithm>
#include <charconv>
#include <stdexcept>
#include <string>

#include <boost/beast/http/field.hpp>

#include "http/json_answer.h"
#include "http/lc_ack_answer.h"
#include "http/lc_alarm_answer.h"
#include "http/rest_path.h"
#include "services/box_argument.h"
#include "support/json_writer.h"

namespace hvd {

namespace {

namespace http = boost::beast::http;

constexpr std::string_view kBadBox = "bbox must be W,S,E,N: four plain decimals";
constexpr std::string_view kOnlyGet = "only GET is served here";
constexpr std::string_view kNoBody = "the event stream takes no request body";
constexpr std::string_view kGeoJson = "application/geo+json";

// The value of the query parameter `name` of `req`, undecoded; nothing when absent.
std::optional<std::string_view> QueryParameter(const THttpRequest& req, std::string_view name) {
  const auto item =
      FindQueryItem(QueryOf(req), [name](const TQueryItem& i) { return i.key == name; });
  if (!item) return std::nullopt;
  return item->value.value_or("");
}

struct TBounds {
  double west, south, east, north;
  bool Holds(const TLCPosition& p) const {
    return p.lng >= west && p.lng <= east && p.lat >= south && p.lat <= north;
  }
};

// The box of the request as the map layers read theirs, or nothing.
std::optional<TBounds> BoundsOf(const THttpRequest& req) {
  const auto text = QueryParameter(req, "bbox");
  if (!text) return std::nullopt;
  std::string decoded;
  try {
    decoded = DecodeSegment(*text);
  } catch (const std::invalid_argument&) {
    return std::nullopt;
  }
  const auto box = ParseBox(decoded);
  if (!box) return std::nullopt;
  // Plain decimals: each reads whole as a number.
  const auto number = [](const std::string& item) {
    double value = 0;
    std::from_chars(item.data() + (item[0] == '+' ? 1 : 0), item.data() + item.size(), value);
    return value;
  };
  return TBounds{number(box->W), number(box->S), number(box->E), number(box->N)};
}

// A body, or a chunked one even if empty (Content-Length 0 is no body).
bool HasBody(const THttpRequest& req) {
  return !req.body().empty() || req.find(http::field::transfer_encoding) != req.end();
}

}  // namespace

std::optional<THttpAnswer> TLCStatusRoutes::Dispatch(const THttpRequest& req) {
  const std::string_view path = PathOf(req);
  if (path == kLCAcksPath) return LCAckAnswer(board_, req, std::chrono::system_clock::now());
  if (path != kLCStatusPath && path != kLCEventsPath && path != kLCAlarmsPath) return std::nullopt;
  if (!IsGetOrHead(req)) {
    THttpResponse res = JsonError(THttpStatus::method_not_allowed, kOnlyGet);
    res.set(http::field::allow, "GET, HEAD");
    return res;
  }
  if (path == kLCStatusPath) return Layer(req);
  if (path == kLCAlarmsPath) return LCAlarmsAnswer(board_, std::chrono::system_clock::now());
  // A stream reads nothing from its client once it has begun (anything more
  // ends it), and a request that comes with a body is no stream's.
  if (HasBody(req)) return JsonError(THttpStatus::bad_request, kNoBody);
  return Events(req);
}

THttpResponse TLCStatusRoutes::Layer(const THttpRequest& req) const {
  const auto bounds = BoundsOf(req);
  if (!bounds) return JsonError(THttpStatus::bad_request, kBadBox);
  TJsonWriter json;
  json.StartObject();
  json.Member("type", "FeatureCollection");
  json.Name("features");
  json.StartArray();
  int withoutPosition = 0;
  board_.ForEach([&](const TLCStatus& status) {
    if (!status.position) {
      ++withoutPosition;
    } else if (bounds->Holds(*status.position)) {
      WriteLCFeature(json, status);
    }
  });
  json.EndArray();
  // LCs whose node has no position cannot be placed in any box.
  json.Name("withoutPosition");
  json.Number(withoutPosition);
  json.EndObject();
  THttpResponse res = MakeResponse(THttpStatus::ok, json.Take());
  res.set(http::field::content_type, ToBeast(kGeoJson));
  res.set(http::field::cache_control, "no-store");
  return res;
}

TStreamResponse TLCStatusRoutes::Events(const THttpRequest& req) {
  TStreamResponse res{THttpStatus::ok, 11};
  res.set(http::field::content_type, "text/event-stream");
  res.set(http::field::cache_control, "no-store");
  const auto lastEventId = req.find("Last-Event-ID");
  std::string last =
      lastEventId == req.end() ? std::string() : std::string(ToStd(lastEventId->value()));
  res.body().start = [this, last = std::move(last)](TStreamHandOver handOver) {
    hub_.Open(std::move(handOver), last);
  };
  return res;
}

}  // namespace hvd
