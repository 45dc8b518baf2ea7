// What an operator reads of one LC on the live map: who and where it is (the
// registry's master data), its decoded status summed up in one state, and
// since when that state has held.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace hvd {

class TLCInfo;
class TJsonWriter;

// The one state a marker is coloured by, most telling first: no RC to ask,
// nothing heard of the LC yet, communication lost, another fault, normal.
enum class TLCSummary { NotMonitored, NoData, CommLost, Fault, Normal };

// "not-monitored", "no-data", "comm-lost", "fault", "normal".
std::string_view SummaryName(TLCSummary summary);

// The decoded fault flags, one bit each, named as the registry names them.
enum TLCFault : std::uint16_t {
  kFaultPower = 1 << 0,
  kFaultComm = 1 << 1,
  kFaultConflict = 1 << 2,
  kFaultLightsOut = 1 << 3,
  kFaultFlash = 1 << 4,
  kFaultDoorOpen = 1 << 5,
  kFaultDbError = 1 << 6,
  kFaultPedTrouble = 1 << 7,  // a pedestrian signal in trouble (type 2 only)
};

// The fault flag a feature names `name` ("doorOpen", ...), or nothing.
std::optional<TLCFault> FaultNamed(std::string_view name);

// A node position: WGS84 degrees, and the texts the database gave them.
struct TLCPosition {
  double lng = 0, lat = 0;
  std::string lngText, latText;
};

struct TLCStatus {
  using TTime = std::chrono::system_clock::time_point;

  int lcNo = 0;
  std::string nodeId;
  std::string name;
  int lcType = 0;
  bool monitored = false;  // a snapshot has reached the LC since the registry was loaded
  std::optional<TLCPosition> position;  // none when the node or its coordinates are missing
  TLCSummary summary = TLCSummary::NoData;
  std::uint16_t faults = 0;  // TLCFault bits
  // The decoded status; nothing until a snapshot has been decoded for the LC.
  struct TLive {
    int mode = 0, plan = 0, phaseA = 0, stepA = 0, phaseB = 0, stepB = 0, cycle = 0;
  };
  std::optional<TLive> live;
  TTime since{};  // when `summary` began to hold

  // What an `lc` event reports a change of.
  bool SameAlarm(const TLCStatus& other) const {
    return summary == other.summary && faults == other.faults;
  }
};

// The status of one registry record now (`since` left for the caller):
// `rcConfigured` false makes every LC not-monitored.
TLCStatus StatusOf(const TLCInfo& info, bool rcConfigured);

// The record's node position: both coordinates plain decimal texts within
// the globe's ranges, else nothing.
std::optional<TLCPosition> PositionOf(std::string_view latText, std::string_view lngText);

// One GeoJSON Feature: a Point at the node (geometry null without a
// position) and the LC's properties.
void WriteLCFeature(TJsonWriter& json, const TLCStatus& status);

}  // namespace hvd
