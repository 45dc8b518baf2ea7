// Tfdt, the detector layer: every detector in the box, coloured by the degree
// of saturation of its latest record of the last 300 seconds.
#pragma once

#include <string>

#include "database/db_info.h"
#include "services/box_argument.h"

namespace hvd {

// The detector query for a database kind: the time window as that kind writes
// it, then the placeholders filled with S, N, W, E.
std::string TfdtQueryText(TDBType kind, const TBox& box);

}  // namespace hvd
