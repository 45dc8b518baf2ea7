/*
 * Splits a link's line text into latitude and longitude views without reading them as numbers.
 */
#include "services/link_ds_line_text.h"

#include "services/line_text.h"

namespace hvd {

std::vector<TVertexText> SplitLinkDSLineText(std::string_view lineText) {
  std::vector<TVertexText> vertices;
  if (lineText.empty()) return vertices;
  const std::size_t open = lineText.find('(');
  const std::size_t begin = open == std::string_view::npos ? 0 : open + 1;
  if (begin >= lineText.size()) return vertices;
  // The last character is dropped as the closing ")": "LINESTRING(1 2,3 4)" gives the body "1 2,3
  // 4".
  std::string_view body = lineText.substr(begin, lineText.size() - 1 - begin);

  while (!body.empty()) {
    const std::size_t comma = body.find(',');
    std::string_view piece = body.substr(0, comma);
    body = comma == std::string_view::npos ? std::string_view() : body.substr(comma + 1);
    TVertexText vertex;
    // Latitude comes first; a piece of one word leaves lng empty.
    vertex.lat = NextLineTextWord(piece);
    vertex.lng = NextLineTextWord(piece);
    vertices.push_back(vertex);
  }
  return vertices;
}

}  // namespace hvd
