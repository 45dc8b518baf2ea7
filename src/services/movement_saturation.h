// The latest degree of saturation of every movement that feeds a link, over
// the whole city: the records the link saturation layer colours by, with
// their values, times and names, for the operators' list of the worst links
// and the link popup. Read-only; one database call.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "services/service_host.h"

namespace hvd {

// Where a link's end nodes stand, when both have a position.
struct TLinkEnds {
  double fromLng, fromLat, toLng, toLat;
};

// One movement of one controller feeding one link, with its latest record.
struct TMovementSaturation {
  std::string linkId;
  std::string road;  // "" when the database has no name for it
  std::string fromNode, toNode;
  std::optional<TLinkEnds> ends;
  int lcNo = 0;
  std::string lcName;
  int plan = 0, movement = 0, phase = 0, ring = 0;
  double ds = 0;           // INT_DS of the latest record
  std::string colour;      // that record's colour as the layer draws it
  std::string recordedAt;  // its INT_CREDATE, as the database writes it
};

// Every movement with a record in the last 120 seconds. As the layer draws
// them: in spatial mode only the rows of the plan each controller runs now;
// one row per link, controller and movement. Throws when the database fails,
// the failure written to the operators' log first.
std::vector<TMovementSaturation> ReadMovementSaturation(TServiceHost& host);

// The query text for `db`.
std::string MovementSaturationQuery(const TDBInfo& db);

}  // namespace hvd
