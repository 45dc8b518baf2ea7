// The shapes every layer document shares: the list answer and the GeoJSON
// skeleton {"type":"FeatureCollection","features":[{"type":"Feature",
// "properties":{...},"geometry":{"type":...,"coordinates":...}},...]}.
#pragma once

#include <string>
#include <string_view>

#include "database/database.h"
#include "support/json_writer.h"

namespace hvd {

// {"list":[...]} with `column` of every row, from the current row to the last.
void WriteListDocument(TDBQuery& query, TJsonWriter& json, std::string_view column);

// Opens the root object and its "features" array.
void StartFeatureCollection(TJsonWriter& json);
void EndFeatureCollection(TJsonWriter& json);

// Opens a feature and its "properties" object; the caller writes the members.
void StartFeature(TJsonWriter& json);
// Closes "properties" and opens "geometry" up to its "coordinates" value,
// which the caller writes next.
void StartGeometry(TJsonWriter& json, std::string_view type);
// Closes "geometry" and the feature.
void EndFeature(TJsonWriter& json);

// The number in `column` of the current row: its text when that is a plain
// decimal (the same bytes as the number written from its value, without the
// detour), else its value (NULL as 0; a text that is no number throws as
// TDBQuery::AsFloat does).
void WriteNumberColumn(const TDBQuery& query, int column, TJsonWriter& json);

// The name rule of the point layers: "-" when `name` holds nothing but
// characters of codes 0..32, else `name` unchanged (not trimmed).
std::string_view NameOrDash(std::string_view name);

}  // namespace hvd
