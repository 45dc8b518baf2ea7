/*
 * Turns one registry record into the status the live map shows, and writes that status as a
 * GeoJSON Feature. StatusOf copies the master data and parses the position through PositionOf.
 * Only for a decoded LC does it gather fault bits and live values, and then it picks a single
 * summary. WriteLCFeature emits the result, writing each live value as null when there is none.
 * FaultNamed and the feature's fault list both read kFaultNames, so a flag named there is
 * recognised by name and shown in features alike.
 */
#include "monitor/lc_status.h"

#include <charconv>
#include <cmath>
#include <utility>

#include "monitor/lc_info.h"
#include "support/json_writer.h"
#include "support/text_helpers.h"
#include "support/utc_time.h"

namespace hvd {
namespace {

struct TFaultName {
  TLCFault bit;
  std::string_view name;
};
// The order of this table is the order in which a feature's `faults` array lists the set flags.
constexpr TFaultName kFaultNames[] = {
    {kFaultPower, "powerFail"},     {kFaultComm, "commFail"},         {kFaultConflict, "conflict"},
    {kFaultLightsOut, "lightsOut"}, {kFaultFlash, "flash"},           {kFaultDoorOpen, "doorOpen"},
    {kFaultDbError, "dbError"},     {kFaultPedTrouble, "pedTrouble"},
};

// -1 (not reported by the LC type) and 0 read as "not set".
bool Set(int field) { return field > 0; }

// Each of the eight record fields sets one bit. For example, commFail 1 and flash 3 with every
// other field -1 or 0 give kFaultComm | kFaultFlash, which is 0x12.
std::uint16_t FaultsOf(const TLCInfo& info) {
  std::uint16_t faults = 0;
  const auto flag = [&](bool on, TLCFault bit) {
    if (on) faults |= bit;
  };
  flag(Set(info.powerFail), kFaultPower);
  flag(Set(info.commFail), kFaultComm);
  flag(Set(info.conflict), kFaultConflict);
  flag(Set(info.lightsOut), kFaultLightsOut);
  flag(Set(info.flash), kFaultFlash);
  flag(Set(info.doorOpen), kFaultDoorOpen);
  flag(Set(info.dbError), kFaultDbError);
  flag(Set(info.pedTroubleFlags), kFaultPedTrouble);
  return faults;
}

// The whole trimmed text must parse as a number: "12.5x" fails because from_chars stops before the
// x, and empty text fails. Infinite values and values beyond plus or minus `limit` fail too, so a
// latitude of "91" gives none.
std::optional<double> Degrees(std::string_view text, double limit) {
  text = Trim(text);
  double value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || ec != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  if (!std::isfinite(value) || std::fabs(value) > limit) return std::nullopt;
  return value;
}

// Writes the trimmed database text through PlainDecimal, so the coordinate keeps the digits it was
// stored with; only when that returns false is the parsed double written instead.
void Coordinate(TJsonWriter& json, const std::string& text, double value) {
  if (!json.PlainDecimal(Trim(text))) json.Number(value);
}

// The pointer to member picks the TLive field. The name is always written, and the value is null
// when the LC has no decoded live status.
void OptionalNumber(TJsonWriter& json, std::string_view name,
                    const std::optional<TLCStatus::TLive>& live, int TLCStatus::TLive::*field) {
  json.Name(name);
  if (live) {
    json.Number((*live).*field);
  } else {
    json.Null();
  }
}

}  // namespace

std::string_view SummaryName(TLCSummary summary) {
  switch (summary) {
    case TLCSummary::NotMonitored:
      return "not-monitored";
    case TLCSummary::NoData:
      return "no-data";
    case TLCSummary::CommLost:
      return "comm-lost";
    case TLCSummary::Fault:
      return "fault";
    case TLCSummary::Normal:
      return "normal";
  }
  // Reached only for a value outside the enumerators, which falls back to "no-data".
  return "no-data";
}

std::optional<TLCFault> FaultNamed(std::string_view name) {
  for (const auto& fault : kFaultNames)
    if (fault.name == name) return fault.bit;
  return std::nullopt;
}

std::optional<TLCPosition> PositionOf(std::string_view latText, std::string_view lngText) {
  const auto lat = Degrees(latText, 90);
  const auto lng = Degrees(lngText, 180);
  if (!lat || !lng) return std::nullopt;
  // Longitude comes first, and the texts are trimmed copies, so Coordinate later writes them
  // without surrounding blanks.
  return TLCPosition{*lng, *lat, std::string(Trim(lngText)), std::string(Trim(latText))};
}

TLCStatus StatusOf(const TLCInfo& info, bool rcConfigured) {
  TLCStatus status;
  status.lcNo = info.lcNo;
  status.nodeId = info.nodeId.str();
  status.name = info.name.str();
  status.lcType = info.lcType;
  status.monitored = info.monitored;
  status.position = PositionOf(info.latitude.str(), info.longitude.str());
  // Only the two status layouts are decoded; other types have nothing to
  // show, and without an RC nothing shown would be current.
  const bool decoded = rcConfigured && info.monitored && (info.lcType == 1 || info.lcType == 2);
  if (decoded) {
    status.faults = FaultsOf(info);
    status.live = TLCStatus::TLive{info.oprMode, info.planInfo, info.phaseA,      info.stepA,
                                   info.phaseB,  info.stepB,    info.currentCycle};
  }
  // The order of this chain sets precedence. Having no RC outranks everything, then an undecoded
  // record, then a comm fault over any other fault. Faults 0x12 (comm and flash) give CommLost,
  // while 0x10 alone gives Fault.
  if (!rcConfigured) {
    status.summary = TLCSummary::NotMonitored;
  } else if (!decoded) {
    status.summary = TLCSummary::NoData;
  } else if (status.faults & kFaultComm) {
    status.summary = TLCSummary::CommLost;
  } else if (status.faults != 0) {
    status.summary = TLCSummary::Fault;
  } else {
    status.summary = TLCSummary::Normal;
  }
  return status;
}

void WriteLCFeature(TJsonWriter& json, const TLCStatus& status) {
  json.StartObject();
  json.Member("type", "Feature");
  json.Name("geometry");
  if (status.position) {
    json.StartObject();
    json.Member("type", "Point");
    json.Name("coordinates");
    json.StartArray();
    // GeoJSON puts longitude before latitude in a Point's coordinates.
    Coordinate(json, status.position->lngText, status.position->lng);
    Coordinate(json, status.position->latText, status.position->lat);
    json.EndArray();
    json.EndObject();
  } else {
    json.Null();
  }
  json.Name("properties");
  json.StartObject();
  json.Name("lcNo");
  json.Number(status.lcNo);
  json.Member("nodeId", status.nodeId);
  json.Member("name", status.name);
  json.Name("lcType");
  json.Number(status.lcType);
  json.Name("monitored");
  json.Boolean(status.monitored);
  json.Member("state", SummaryName(status.summary));
  json.Name("faults");
  json.StartArray();
  for (const auto& [bit, name] : kFaultNames)
    if (status.faults & bit) json.String(name);
  json.EndArray();
  OptionalNumber(json, "mode", status.live, &TLCStatus::TLive::mode);
  OptionalNumber(json, "plan", status.live, &TLCStatus::TLive::plan);
  OptionalNumber(json, "phaseA", status.live, &TLCStatus::TLive::phaseA);
  OptionalNumber(json, "stepA", status.live, &TLCStatus::TLive::stepA);
  OptionalNumber(json, "phaseB", status.live, &TLCStatus::TLive::phaseB);
  OptionalNumber(json, "stepB", status.live, &TLCStatus::TLive::stepB);
  OptionalNumber(json, "cycle", status.live, &TLCStatus::TLive::cycle);
  // `since` comes from the caller, because StatusOf leaves it at its default; it is written as UTC
  // text.
  std::string since;
  AppendUtcTime(since, status.since);
  json.Member("since", since);
  json.EndObject();
  json.EndObject();
}

}  // namespace hvd
