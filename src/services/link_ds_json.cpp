#include "services/link_ds_json.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <system_error>

namespace hvd {

void AppendJsonString(std::string& out, std::string_view text) {
  out += '"';
  for (char c : text) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\f': out += "\\f"; break;
      case '\r': out += "\\r"; break;
      default:
        if (static_cast<unsigned char>(c) < 0x20) {
          char escaped[8];
          std::snprintf(escaped, sizeof escaped, "\\u%04X", static_cast<unsigned>(c));
          out += escaped;
        } else {
          out += c;
        }
    }
  }
  out += '"';
}

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Consumes one or more digits at `i`; false when there is none.
bool Digits(std::string_view t, std::size_t& i) {
  const std::size_t start = i;
  while (i < t.size() && IsDigit(t[i])) ++i;
  return i > start;
}

}  // namespace

bool IsJsonNumber(std::string_view t) {
  std::size_t i = 0;
  if (i < t.size() && t[i] == '-') ++i;
  if (i < t.size() && t[i] == '0') {
    ++i;
  } else if (!Digits(t, i)) {
    return false;
  }
  if (i < t.size() && t[i] == '.') {
    ++i;
    if (!Digits(t, i)) return false;
  }
  if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
    ++i;
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
    if (!Digits(t, i)) return false;
  }
  return i == t.size();
}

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

TLinkDSDocument::TLinkDSDocument() : text_(kRootStart) {}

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
  if (!featureOpen_ || !IsJsonNumber(lng) || !IsJsonNumber(lat) || !FitsADouble(lng) || !FitsADouble(lat)) return;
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
