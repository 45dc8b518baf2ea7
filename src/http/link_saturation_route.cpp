/*
 * Serves the city-wide link saturation list. Dispatch refuses a wrong method at once and otherwise
 * hands back a waiting answer whose Answer runs on a worker. Answer reads the movement rows
 * through the shared-answer cache under one key and groups them by link with LinkSaturationText.
 * Any exception becomes a 503.
 */
#include "http/link_saturation_route.h"

#include <algorithm>
#include <exception>
#include <map>
#include <string>
#include <utility>

#include <boost/beast/http/field.hpp>

#include "http/json_answer.h"
#include "support/json_writer.h"

namespace hvd {

namespace {

namespace http = boost::beast::http;

constexpr std::string_view kOnlyGet = "only GET is served here";
constexpr std::string_view kDatabaseFailed =
    "the database did not answer: no saturation records can be read now";
// What identifies this answer among the calls that may share theirs.
constexpr std::string_view kSharedKey = "LinkSaturation";

// An empty string stands for an unknown value and is written as JSON null.
void NameOrNull(TJsonWriter& json, std::string_view name, const std::string& value) {
  json.Name(name);
  if (value.empty()) {
    json.Null();
  } else {
    json.String(value);
  }
}

void WriteMovement(TJsonWriter& json, const TMovementSaturation& row) {
  json.StartObject();
  json.Name("lcNo");
  json.Number(row.lcNo);
  NameOrNull(json, "lcName", row.lcName);
  json.Name("movement");
  json.Number(row.movement);
  json.Name("plan");
  json.Number(row.plan);
  json.Name("phase");
  json.Number(row.phase);
  json.Name("ring");
  json.Number(row.ring);
  json.Name("ds");
  json.Number(row.ds);
  json.Member("colour", row.colour);
  json.Member("recordedAt", row.recordedAt);
  json.EndObject();
}

void WriteLink(TJsonWriter& json, const std::vector<const TMovementSaturation*>& movements) {
  // movements is never empty, because each group is created together with its first row.
  const TMovementSaturation& first = *movements.front();
  json.StartObject();
  json.Member("linkId", first.linkId);
  NameOrNull(json, "road", first.road);
  json.Member("fromNode", first.fromNode);
  json.Member("toNode", first.toNode);
  json.Name("ends");
  if (first.ends) {
    json.StartArray();
    // ends becomes [[fromLng,fromLat],[toLng,toLat]], or null when the link has no end
    // coordinates.
    for (const auto& [lng, lat] : {std::pair{first.ends->fromLng, first.ends->fromLat},
                                   std::pair{first.ends->toLng, first.ends->toLat}}) {
      json.StartArray();
      json.Number(lng);
      json.Number(lat);
      json.EndArray();
    }
    json.EndArray();
  } else {
    json.Null();
  }
  json.Name("ds");
  // A link's ds is its first movement's, which after the sort is its highest.
  json.Number(first.ds);
  json.Name("movements");
  json.StartArray();
  for (const TMovementSaturation* row : movements) WriteMovement(json, *row);
  json.EndArray();
  json.EndObject();
}

}  // namespace

std::string LinkSaturationText(std::vector<TMovementSaturation> rows) {
  // Highest first, so that each link's first movement is its worst and the
  // links come in the order of their first movement.
  std::stable_sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) {
    return a.ds != b.ds ? a.ds > b.ds : a.linkId < b.linkId;
  });
  std::vector<std::vector<const TMovementSaturation*>> links;
  // Keys are views of the rows' linkId strings; rows is not changed after this point, so both the
  // views and the row pointers stay valid.
  std::map<std::string_view, std::size_t> indexOf;
  for (const TMovementSaturation& row : rows) {
    // Groups keep the order of their first row: rows A 0.9, B 0.8, A 0.5 give link A [0.9, 0.5],
    // then link B [0.8].
    const auto [at, fresh] = indexOf.emplace(row.linkId, links.size());
    if (fresh) links.emplace_back();
    links[at->second].push_back(&row);
  }
  // The capacity hint grows by 256 bytes per row on top of a 4096-byte base.
  TJsonWriter json(TJsonForm::Bare, 4096 + rows.size() * 256);
  json.StartObject();
  json.Name("links");
  json.StartArray();
  for (const auto& movements : links) WriteLink(json, movements);
  json.EndArray();
  json.EndObject();
  return json.Take();
}

std::optional<std::variant<THttpAnswer, TWaitingAnswer>> TLinkSaturationRoute::Dispatch(
    const THttpRequest& req) {
  if (PathOf(req) != kLinkSaturationPath) return std::nullopt;
  if (!IsGetOrHead(req)) {
    THttpResponse res = JsonError(THttpStatus::method_not_allowed, kOnlyGet);
    res.set(http::field::allow, "GET, HEAD");
    return THttpAnswer(std::move(res));
  }
  // The lambda captures this, so the route must outlive the waiting answer until it has run.
  return TWaitingAnswer{[this] { return Answer(); }};
}

THttpAnswer TLinkSaturationRoute::Answer() {
  std::string text;
  try {
    // Every open map asks every few seconds: calls in flight share one query.
    text = host_.SharedAnswers().Answer(kSharedKey, std::string(kSharedKey), [this] {
      return LinkSaturationText(ReadMovementSaturation(host_));
    });
  } catch (const std::exception&) {
    // Logged where it failed; the map says that the list could not be read.
    return JsonError(THttpStatus::service_unavailable, kDatabaseFailed);
  }
  THttpResponse res = MakeResponse(THttpStatus::ok, std::move(text));
  res.set(http::field::content_type, ToBeast(kJsonContentType));
  res.set(http::field::cache_control, "no-store");
  return res;
}

}  // namespace hvd
