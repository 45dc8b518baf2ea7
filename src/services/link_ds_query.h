// The query of the link saturation layer: one fixed text with four slots
// (geometry column, phase filter, time window, box filter) whose values
// depend on the database kind and the query mode (TDBInfo.Geometry).
#pragma once

#include <string>

#include "database/db_info.h"
#include "services/box_argument.h"

namespace hvd {

// The four slot values, the box already filled into the box filter.
struct TLinkDSSlots {
  std::string geometryColumn, phaseHaving, timeWindow, boxFilter;
};

// Oracle and Tibero share their values; MariaDB has its own phase filter and
// time window in both modes, with the detail-point columns and filter in
// detail-point mode (the spatial ones could never answer there). Throws
// std::invalid_argument when a box item is not a plain decimal: only checked
// numbers go into the text (F3 even puts them inside quotes).
TLinkDSSlots LinkDSSlots(const TDBInfo& db, const TBox& box);

// The whole query text for `db` and `box`.
std::string LinkDSQuery(const TDBInfo& db, const TBox& box);

}  // namespace hvd
