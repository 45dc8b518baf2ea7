#include "services/link_ds_line_text.h"

namespace hvd {

namespace {

bool IsBlank(char c) { return c >= 1 && c <= 32; }

std::string_view Trim(std::string_view text) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  return text;
}

// The next run of non-blank characters of `text`, consumed from it.
std::string_view NextPart(std::string_view& text) {
  text = Trim(text);
  std::size_t end = 0;
  while (end < text.size() && !IsBlank(text[end])) ++end;
  const std::string_view part = text.substr(0, end);
  text.remove_prefix(end);
  return part;
}

}  // namespace

std::vector<TVertexText> SplitLinkDSLineText(std::string_view lineText) {
  std::vector<TVertexText> vertices;
  if (lineText.empty()) return vertices;
  const std::size_t open = lineText.find('(');
  const std::size_t begin = open == std::string_view::npos ? 0 : open + 1;
  if (begin >= lineText.size()) return vertices;
  std::string_view body = lineText.substr(begin, lineText.size() - 1 - begin);

  while (!body.empty()) {
    const std::size_t comma = body.find(',');
    std::string_view piece = body.substr(0, comma);
    body = comma == std::string_view::npos ? std::string_view() : body.substr(comma + 1);
    TVertexText vertex;
    vertex.lat = NextPart(piece);
    vertex.lng = NextPart(piece);
    vertices.push_back(vertex);
  }
  return vertices;
}

}  // namespace hvd
