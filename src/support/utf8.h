// Reading UTF-8 one character at a time, forgiving bad input: the escaped JSON
// form and ReverseString must never fail on a text that is not valid UTF-8.
// Writing it, and the UTF-16 surrogates that a writer must pair first.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace hvd {

// The character that stands in for a byte that does not start a valid sequence.
inline constexpr char32_t kReplacementChar = 0xFFFD;

// Decodes the character at `pos` of `text` (pos < text.size()) and moves `pos`
// past it. A byte that does not begin a well-formed sequence (stray
// continuation byte, overlong form, surrogate, beyond U+10FFFF, cut short)
// yields kReplacementChar and advances by exactly that one byte.
char32_t DecodeUtf8(std::string_view text, std::size_t& pos);

// Appends `cp` to `out` in UTF-8; `cp` is at most U+10FFFF and no surrogate.
void AppendUtf8(std::string& out, char32_t cp);

// The two halves of a UTF-16 surrogate pair; either alone is no character.
inline bool IsHighSurrogate(char32_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
inline bool IsLowSurrogate(char32_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }
// The character of a high and a low surrogate.
inline char32_t SurrogatePair(char32_t high, char32_t low) {
  return 0x10000 + ((high - 0xD800) << 10) + (low - 0xDC00);
}

}  // namespace hvd
