// The point layers (Node, Tcdv, Tfdt) differ only in their query and in which
// columns become which properties; this writes any of them from a table.
#pragma once

#include <span>
#include <string_view>

#include "database/database.h"
#include "support/json_writer.h"

namespace hvd {

struct TPointProperty {
  std::string_view key;     // the member name in "properties"
  std::string_view column;  // the column whose text is its value
  bool nameRule;            // blank or empty text is written as "-"
};

struct TPointLayer {
  std::span<const TPointProperty> properties;  // in the order they are written
  std::string_view lngColumn;
  std::string_view latColumn;
};

// The feature collection of one Point feature per row, from the current row to
// the last, with coordinates [lng, lat] (a NULL reads as 0).
void WritePointFeatures(TDBQuery& query, TJsonWriter& json, const TPointLayer& layer);

}  // namespace hvd
