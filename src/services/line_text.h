// Taking apart the line text (well-known text) that the spatial queries give
// back for a link's GEOM, whose points are stored latitude first.
#pragma once

#include <string_view>

#include "support/json_writer.h"

namespace hvd {

// Writes the coordinates array [[lng,lat],...] of `lineText`.
//   - The vertices are the first innermost parenthesised list: a LINESTRING's
//     own list; for other shapes, a MULTILINESTRING's first line, a POLYGON's
//     outer ring. A missing ")" ends the list at the end of the text.
//   - No "(" at all (NULL, empty, "LINESTRING EMPTY"), or an empty list: [].
//   - The list is split at ","; a final empty piece is dropped. Each piece is
//     trimmed of characters 0..32 and cut into ordinates at blanks: the first
//     is the latitude, the second the longitude, any more (Z, M) are ignored.
//     A piece of one ordinate is a longitude with latitude 0.
//   - An ordinate that is not a decimal number counts as 0.
// So the answer is always well-formed JSON, whatever the text holds.
void WriteLineCoordinates(TJsonWriter& json, std::string_view lineText);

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
