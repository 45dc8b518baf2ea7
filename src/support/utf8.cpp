/*
 * Decodes one UTF-8 character in stages. First it checks the lead byte's range. Then it checks
 * that enough bytes remain, that each continuation byte fits, and that the final value is in
 * range. Any failure advances `pos` by one byte only, so the caller resumes at the very next byte.
 */
#include "support/utf8.h"

namespace hvd {

char32_t DecodeUtf8(std::string_view text, std::size_t& pos) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(pos);
  if (lead < 0x80) {
    ++pos;
    return lead;
  }
  int length;
  char32_t cp;
  char32_t smallest;  // below it the form is overlong
  // 0xC0 and 0xC1 are left out because they can only start overlong two-byte forms; 0xF5 and above
  // would exceed U+10FFFF.
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2, cp = lead & 0x1F, smallest = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3, cp = lead & 0x0F, smallest = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4, cp = lead & 0x07, smallest = 0x10000;
  } else {
    ++pos;
    return kReplacementChar;
  }
  // `length` counts the lead byte: a trailing E2 82 leaves 2 < 3 bytes.
  if (text.size() - pos < static_cast<std::size_t>(length)) {
    ++pos;
    return kReplacementChar;
  }
  for (int i = 1; i < length; ++i) {
    const unsigned char next = byte(pos + i);
    if ((next & 0xC0) != 0x80) {
      ++pos;
      return kReplacementChar;
    }
    cp = (cp << 6) | (next & 0x3F);
  }
  // E0 80 80 decodes to 0, below 0x800, so it is overlong; ED A0 80 decodes to the surrogate
  // 0xD800.
  if (cp < smallest || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
    ++pos;
    return kReplacementChar;
  }
  pos += length;
  return cp;
}

}  // namespace hvd
