/*
 * Writes the parts shared by the layer documents through matched open and close calls on one
 * TJsonWriter. A feature takes StartFeature, its members, StartGeometry, its coordinates and
 * EndFeature, in that order, inside StartFeatureCollection and EndFeatureCollection.
 */
#include "services/feature_document.h"

namespace hvd {

void WriteListDocument(TDBQuery& query, TJsonWriter& json, std::string_view column) {
  const int index = query.FieldIndex(column);
  json.StartObject();
  json.Name("list");
  json.StartArray();
  // The loop consumes the query up to Eof.
  for (; !query.Eof(); query.Next()) json.String(query.AsText(index));
  json.EndArray();
  json.EndObject();
}

void StartFeatureCollection(TJsonWriter& json) {
  json.StartObject();
  json.Member("type", "FeatureCollection");
  json.Name("features");
  json.StartArray();
}

void EndFeatureCollection(TJsonWriter& json) {
  json.EndArray();
  json.EndObject();
}

void StartFeature(TJsonWriter& json) {
  json.StartObject();
  json.Member("type", "Feature");
  json.Name("properties");
  json.StartObject();
}

void StartGeometry(TJsonWriter& json, std::string_view type) {
  // Closes the "properties" object that StartFeature left open.
  json.EndObject();
  json.Name("geometry");
  json.StartObject();
  json.Member("type", type);
  json.Name("coordinates");
}

void EndFeature(TJsonWriter& json) {
  json.EndObject();
  json.EndObject();
}

void WriteNumberColumn(const TDBQuery& query, int column, TJsonWriter& json) {
  // A leading "+" is a plain decimal to the writer but no number to AsFloat.
  const std::string_view text = query.AsText(column);
  // The "+" test comes first, so PlainDecimal never sees such a text.
  if (text.starts_with('+') || !json.PlainDecimal(text)) json.Number(query.AsFloat(column));
}

std::string_view NameOrDash(std::string_view name) {
  for (char c : name)
    if (static_cast<unsigned char>(c) > 32) return name;
  return "-";
}

}  // namespace hvd
