// LinkList and Link, the road-link layer. Two query modes, chosen at every
// call by TDBInfo.Geometry: spatial (the database's own operators on GEOM, one
// text per database kind) and detail-point (the vertex rows of
// SCS_M_LINK_DETAIL, one text for every kind).
#pragma once

#include <string>

#include "database/db_info.h"
#include "services/box_argument.h"
#include "services/service_frame.h"

namespace hvd {

// The query of each operation for the settings' mode and kind. Oracle gets the
// box as an ordinate list inside the text, Tibero and MariaDB as the polygon
// text bound to :TEXT, detail-point mode as S, N, W, E inside the text.
TBoxQuery LinkListQuery(const TDBInfo& db, const TBox& box);
TBoxQuery LinkQuery(const TDBInfo& db, const TBox& box);

}  // namespace hvd
