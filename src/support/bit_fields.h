// Bit fields of the RC's status blocks.
#pragma once

#include <cstdint>

namespace hvd {

// (byte >> position) & (2^width - 1), with code = position * 256 + width.
// Inline: the RC thread's apply pass calls it some 30 times per LC.
inline int GetBitsByOneByte(std::uint8_t byte, int code) {
  const int position = (code >> 8) & 0xFF;
  const int width = code & 0xFF;
  if (position > 7 || width <= 0) return 0;
  const int mask = width >= 8 ? 0xFF : (1 << width) - 1;
  return (byte >> position) & mask;
}

}  // namespace hvd
