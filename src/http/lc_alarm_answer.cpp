/*
 * Builds the city-wide alarm GeoJSON in one pass over the board. Alarmed LCs are copied aside,
 * while the extent grows over every LC with a position, alarmed or not. The alarms are then
 * ordered and written as features, followed by the extent and the time zone at `now`.
 */
#include "http/lc_alarm_answer.h"

#include <algorithm>
#include <optional>
#include <vector>

#include <boost/beast/http/field.hpp>

#include "support/json_writer.h"
#include "support/local_time_zone.h"

namespace hvd {

namespace {

struct TExtent {
  double west, south, east, north;
  void Take(const TLCPosition& p) {
    west = std::min(west, p.lng);
    east = std::max(east, p.lng);
    south = std::min(south, p.lat);
    north = std::max(north, p.lat);
  }
};

bool InAlarm(const TLCStatus& status) {
  return status.summary == TLCSummary::CommLost || status.summary == TLCSummary::Fault;
}

void WriteTimeZone(TJsonWriter& json, const TLocalTimeZone& zone) {
  json.StartObject();
  json.Name("name");
  // An empty zone name is written as null.
  if (zone.name.empty()) {
    json.Null();
  } else {
    json.String(zone.name);
  }
  json.Member("abbreviation", zone.abbreviation);
  json.Name("utcOffsetSeconds");
  json.Number(static_cast<double>(zone.utcOffsetSeconds));
  json.EndObject();
}

}  // namespace

THttpResponse LCAlarmsAnswer(const TLCStatusBoard& board,
                             std::chrono::system_clock::time_point now) {
  std::vector<TLCStatus> alarms;
  std::optional<TExtent> extent;
  board.ForEach([&](const TLCStatus& status) {
    if (InAlarm(status)) alarms.push_back(status);
    if (!status.position) return;
    // The first positioned LC seeds the box so that min and max start from real coordinates; Take
    // on that same point then changes nothing.
    if (!extent) {
      const TLCPosition& p = *status.position;
      extent = TExtent{p.lng, p.lat, p.lng, p.lat};
    }
    extent->Take(*status.position);
  });
  // Communication lost first: nothing else is known of those LCs.
  std::stable_sort(alarms.begin(), alarms.end(), [](const TLCStatus& a, const TLCStatus& b) {
    // True sorts before false, so comm-lost LCs come first; the stable sort keeps the board's
    // ForEach order within each group.
    return (a.summary == TLCSummary::CommLost) > (b.summary == TLCSummary::CommLost);
  });

  TJsonWriter json;
  json.StartObject();
  json.Member("type", "FeatureCollection");
  json.Name("features");
  json.StartArray();
  for (const TLCStatus& status : alarms) WriteLCFeature(json, status);
  json.EndArray();
  json.Name("extent");
  // When no LC has a position, extent stays empty and is written as null rather than an array.
  if (extent) {
    json.StartArray();
    for (double v : {extent->west, extent->south, extent->east, extent->north}) json.Number(v);
    json.EndArray();
  } else {
    json.Null();
  }
  json.Name("timeZone");
  WriteTimeZone(json, LocalTimeZoneAt(now));
  json.EndObject();
  THttpResponse res = MakeResponse(THttpStatus::ok, json.Take());
  res.set(boost::beast::http::field::content_type, "application/geo+json");
  res.set(boost::beast::http::field::cache_control, "no-store");
  return res;
}

}  // namespace hvd
