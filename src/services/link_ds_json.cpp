#include "services/link_ds_json.h"

#include <charconv>
#include <cmath>
#include <system_error>

#include "support/json_string.h"

namespace hvd {

namespace {

// A JSON number that a double holds: one with an exponent beyond a double's
// range is valid JSON text, yet a browser reads it as Infinity and a strict
// parser refuses the whole answer.
bool FitsADouble(std::string_view t) {
  double value = 0;
  const auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), value);
  return ec == std::errc() && end == t.data() + t.size() && std::isfinite(value);
}

constexpr std::string_view kRootStart =
    "{\"type\":\"FeatureCollection\",\"crs\":{\"type\":\"name\",\"properties\":"
    "{\"name\":\"urn:ogc:def:crs:OGC:1.3:CRS84\"}},\"features\":[";

}  // namespace

TLinkDSDocument::TLinkDSDocument(std::size_t expectedSize) {
  text_.reserve(expectedSize);
  text_ = kRootStart;
}

void TLinkDSDocument::StartFeature(std::initializer_list<TProperty> properties) {
  EndFeature();
  if (!firstFeature_) text_ += ',';
  firstFeature_ = false;
  text_ += "{\"type\":\"Feature\",\"properties\":{";
  bool firstProperty = true;
  for (const auto& [key, value] : properties) {
    if (value.empty()) continue;
    if (!firstProperty) text_ += ',';
    firstProperty = false;
    AppendJsonString(text_, key);
    text_ += ':';
    AppendJsonString(text_, value);
  }
  text_ += "},\"geometry\":{\"type\":\"LineString\",\"coordinates\":[";
  featureOpen_ = true;
  firstVertex_ = true;
}

void TLinkDSDocument::AddVertex(std::string_view lng, std::string_view lat) {
  if (!featureOpen_ || !IsJsonNumber(lng) || !IsJsonNumber(lat) || !FitsADouble(lng) ||
      !FitsADouble(lat))
    return;
  if (!firstVertex_) text_ += ',';
  firstVertex_ = false;
  text_ += '[';
  text_ += lng;
  text_ += ',';
  text_ += lat;
  text_ += ']';
}

void TLinkDSDocument::EndFeature() {
  if (featureOpen_) text_ += "]}}";
  featureOpen_ = false;
}

std::string TLinkDSDocument::Finish() {
  EndFeature();
  text_ += "]}";
  return std::move(text_);
}

}  // namespace hvd
