/*
 * Turns well-known line text into GeoJSON coordinate arrays. LineShapeOf picks the shape by the
 * leading word, and the two coordinate writers find the parenthesised lists. WriteVertexList
 * splits each list at commas, and WriteVertex cuts the words with NextLineTextWord and swaps the
 * stored latitude-first order into [lng,lat].
 */
#include "services/line_text.h"

#include <cctype>
#include <charconv>
#include <cmath>

#include "support/log.h"
#include "support/text_helpers.h"

namespace hvd {

namespace {

bool IsBlank(char c) { return static_cast<unsigned char>(c) <= 32; }

void WriteVertex(TJsonWriter& json, std::string_view piece) {
  const std::string_view first = NextLineTextWord(piece);
  const std::string_view second = NextLineTextWord(piece);
  // A piece of one word, such as "30", becomes [30,0]; "37.5 127.0" becomes [127.0,37.5].
  const bool single = second.empty();
  json.StartArray();
  WriteLineOrdinate(json, single ? first : second);  // longitude
  if (single) {
    json.Number(0);
  } else {
    WriteLineOrdinate(json, first);  // latitude
  }
  json.EndArray();
}

// `list` (the text between a line's parentheses) as [[lng,lat],...].
void WriteVertexList(TJsonWriter& json, std::string_view list) {
  json.StartArray();
  // Trimming once up front means a trailing comma leaves an empty rest that ends the loop, while
  // an empty piece between two commas still writes a vertex.
  list = Trim(list);
  while (!list.empty()) {
    const std::size_t comma = list.find(',');
    WriteVertex(json, list.substr(0, comma));
    list = comma == std::string_view::npos ? std::string_view() : list.substr(comma + 1);
  }
  json.EndArray();
}

}  // namespace

// Most ordinates are plain decimals that need no detour through a double.
void WriteLineOrdinate(TJsonWriter& json, std::string_view text) {
  if (!json.PlainDecimal(text)) json.Number(ReadOrdinate(text));
}

std::string_view NextLineTextWord(std::string_view& text) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  std::size_t end = 0;
  while (end < text.size() && !IsBlank(text[end])) ++end;
  const std::string_view word = text.substr(0, end);
  text.remove_prefix(end);
  return word;
}

double ReadOrdinate(std::string_view text) {
  // std::from_chars accepts no leading "+", so it is removed first.
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  double value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // A trailing word ("12abc"), an out-of-range exponent ("1e400") or an empty text all give 0.
  if (text.empty() || ec != std::errc() || end != text.data() + text.size() ||
      !std::isfinite(value))
    return 0;
  return value;
}

void WriteLineCoordinates(TJsonWriter& json, std::string_view lineText) {
  const std::size_t open = lineText.find('(');
  if (open == std::string_view::npos) return WriteVertexList(json, {});
  std::string_view list = Trim(lineText.substr(open + 1));
  while (!list.empty() && list.front() == '(') list = Trim(list.substr(1));
  WriteVertexList(json, list.substr(0, list.find(')')));
}

TLineShape LineShapeOf(std::string_view lineText) {
  lineText = Trim(lineText);
  std::size_t end = 0;
  while (end < lineText.size() && std::isalpha(static_cast<unsigned char>(lineText[end]))) ++end;
  const std::string_view word = lineText.substr(0, end);
  if (word.empty() || EqualsIgnoringCase(word, "LINESTRING")) return TLineShape::Line;
  if (EqualsIgnoringCase(word, "MULTILINESTRING")) return TLineShape::MultiLine;
  return TLineShape::Other;
}

void WriteMultiLineCoordinates(TJsonWriter& json, std::string_view lineText) {
  json.StartArray();
  const std::size_t open = lineText.find('(');
  std::string_view rest =
      open == std::string_view::npos ? std::string_view() : lineText.substr(open + 1);
  // Each "(" after the outer one starts a line: "MULTILINESTRING((1 2,3 4),(5 6))" gives
  // [[[2,1],[4,3]],[[6,5]]].
  for (std::size_t lineOpen; (lineOpen = rest.find('(')) != std::string_view::npos;) {
    rest.remove_prefix(lineOpen + 1);
    const std::size_t close = rest.find(')');
    WriteVertexList(json, rest.substr(0, close));
    // A line without ")" runs to the end of the text and is the last one.
    if (close == std::string_view::npos) break;
    rest.remove_prefix(close + 1);
  }
  json.EndArray();
}

void LogShapesLeftOut(std::string_view operation, std::string_view shapesDrawn) {
  Log().Folded(TLogLevel::Warning, operation, ": links whose GEOM is not a ", shapesDrawn,
               " were left out of the answer");
}

}  // namespace hvd
