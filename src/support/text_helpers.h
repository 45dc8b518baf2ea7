// Small text helpers for ASCII-structured input (settings, connection strings,
// URLs, geometry texts): every byte above 0x7F passes through untouched.
#pragma once

#include <string>
#include <string_view>

namespace hvd {

// `text` without leading and trailing blanks: space and every control byte
// below it (tab, line ends, NUL...).
std::string_view Trim(std::string_view text);

// Equal when the ASCII letters are compared without regard to case.
bool EqualsIgnoringCase(std::string_view a, std::string_view b);

// `text` with ASCII letters in upper case.
std::string UpperAscii(std::string_view text);

// 0..15 for a hexadecimal digit of either case, -1 for any other byte.
int HexDigitValue(char c);

}  // namespace hvd
