// The box conditions of the link queries, written once for every query that
// needs them (the link list, the link layer and the link saturation layer).
// Box items are pasted as they stand: callers have checked them as decimals.
#pragma once

#include <string>

#include "services/box_argument.h"

namespace hvd {

// The box as a WKT polygon, latitude first:
// "Polygon((S W,N W,N E,S E,S W))".
std::string BoxPolygonText(const TBox& box);

// Oracle spatial mode: GEOM touching the box, as an SDO_RELATE condition.
std::string OracleBoxRelation(const TBox& box);

}  // namespace hvd
