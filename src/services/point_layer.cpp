#include "services/point_layer.h"

#include "services/feature_document.h"

namespace hvd {

void WritePointFeatures(TDBQuery& query, TJsonWriter& json, const TPointLayer& layer) {
  StartFeatureCollection(json);
  for (; !query.Eof(); query.Next()) {
    StartFeature(json);
    for (const TPointProperty& property : layer.properties) {
      const std::string text = query.AsString(property.column);
      json.Member(property.key, property.nameRule ? NameOrDash(text) : std::string_view(text));
    }
    StartGeometry(json, "Point");
    json.StartArray();
    json.Number(query.AsFloat(layer.lngColumn));
    json.Number(query.AsFloat(layer.latColumn));
    json.EndArray();
    EndFeature(json);
  }
  EndFeatureCollection(json);
}

}  // namespace hvd
