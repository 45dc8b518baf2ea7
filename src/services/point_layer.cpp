/*
 * Writes one GeoJSON Point feature for each row from the current one on: the column indexes are
 * looked up once, then each row writes its properties in layer order followed by its [lng, lat]
 * pair.
 */
#include "services/point_layer.h"

#include <vector>

#include "services/feature_document.h"

namespace hvd {

void WritePointFeatures(TDBQuery& query, TJsonWriter& json, const TPointLayer& layer) {
  std::vector<int> columns;  // of layer.properties, in order
  for (const TPointProperty& property : layer.properties)
    columns.push_back(query.FieldIndex(property.column));
  const int lng = query.FieldIndex(layer.lngColumn);
  const int lat = query.FieldIndex(layer.latColumn);
  StartFeatureCollection(json);
  for (; !query.Eof(); query.Next()) {
    StartFeature(json);
    for (std::size_t i = 0; i < columns.size(); ++i) {
      const std::string_view text = query.AsText(columns[i]);
      // Properties under nameRule pass through NameOrDash, so blank or empty text becomes "-"; the
      // others are written as the column's text.
      json.Member(layer.properties[i].key, layer.properties[i].nameRule ? NameOrDash(text) : text);
    }
    StartGeometry(json, "Point");
    json.StartArray();
    WriteNumberColumn(query, lng, json);
    WriteNumberColumn(query, lat, json);
    json.EndArray();
    EndFeature(json);
  }
  EndFeatureCollection(json);
}

}  // namespace hvd
