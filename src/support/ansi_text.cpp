#include "support/ansi_text.h"

namespace hvd {

std::string CutToBytes(std::string_view text, std::size_t capacity) {
  if (text.size() <= capacity) return std::string(text);
  std::size_t end = capacity;
  // Step back over continuation bytes (10xxxxxx) so the cut lands on a character start.
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return std::string(text.substr(0, end));
}

}  // namespace hvd
