// Reading UTF-8 one character at a time, forgiving bad input: the escaped JSON
// form and ReverseString must never fail on a text that is not valid UTF-8.
#pragma once

#include <cstddef>
#include <string_view>

namespace hvd {

// The character that stands in for a byte that does not start a valid sequence.
inline constexpr char32_t kReplacementChar = 0xFFFD;

// Decodes the character at `pos` of `text` (pos < text.size()) and moves `pos`
// past it. A byte that does not begin a well-formed sequence (stray
// continuation byte, overlong form, surrogate, beyond U+10FFFF, cut short)
// yields kReplacementChar and advances by exactly that one byte.
char32_t DecodeUtf8(std::string_view text, std::size_t& pos);

}  // namespace hvd
