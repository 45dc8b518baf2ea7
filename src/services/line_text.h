// Taking apart the line text (well-known text) that the spatial queries give
// back for a link's GEOM, whose points are stored latitude first.
#pragma once

#include <string_view>

#include "support/json_writer.h"

namespace hvd {

// Writes the coordinates array [[lng,lat],...] of `lineText`.
//   - The vertices are the first innermost parenthesised list: a LINESTRING's
//     own list (the layers take other shapes apart by LineShapeOf first). A
//     missing ")" ends the list at the end of the text.
//   - No "(" at all (NULL, empty, "LINESTRING EMPTY"), or an empty list: [].
//   - The list is split at ","; a final empty piece is dropped. Each piece is
//     trimmed of characters 0..32 and cut into ordinates at blanks: the first
//     is the latitude, the second the longitude, any more (Z, M) are ignored.
//     A piece of one ordinate is a longitude with latitude 0.
//   - An ordinate that is not a decimal number counts as 0.
// So the answer is always well-formed JSON, whatever the text holds.
void WriteLineCoordinates(TJsonWriter& json, std::string_view lineText);

// What a GEOM's text holds, by its leading word: one line (LINESTRING, or no
// shape at all: a NULL GEOM reads as the empty text), several lines
// (MULTILINESTRING), or a shape no link layer draws as a line (a point, a
// polygon, a collection, ...).
enum class TLineShape { Line, MultiLine, Other };
TLineShape LineShapeOf(std::string_view lineText);

// Writes the coordinates array of a MULTILINESTRING's text, one array of
// vertices per parenthesised line, each read as WriteLineCoordinates reads
// its list: [[[lng,lat],...],...]. An empty one ("MULTILINESTRING EMPTY"): [].
void WriteMultiLineCoordinates(TJsonWriter& json, std::string_view lineText);

// Logged (folded) after an answer of `operation` that left out links whose
// GEOM is no shape it draws.
void LogShapesLeftOut(std::string_view operation, std::string_view shapesDrawn);

// One ordinate's text as WriteLineCoordinates writes it: a plain decimal as
// it stands (within the number form), anything else through ReadOrdinate.
void WriteLineOrdinate(TJsonWriter& json, std::string_view text);

// The next word of `text` (characters 0..32 separate words and are skipped
// around it); `text` loses it. Both line-text readers cut pieces with it.
std::string_view NextLineTextWord(std::string_view& text);

// A decimal number with "." as the point (sign, exponent allowed); anything
// else, NaN and infinities included, reads as 0.
double ReadOrdinate(std::string_view text);

}  // namespace hvd
