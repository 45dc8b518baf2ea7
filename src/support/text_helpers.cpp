/*
 * ASCII-only text helpers: they compare and change only bytes up to 0x7F. Trim returns a view into
 * the caller's storage, so that storage must outlive the result.
 */
#include "support/text_helpers.h"

#include <algorithm>

namespace hvd {
namespace {

// The cast keeps bytes above 0x7F, which are negative as signed char, from counting as blanks.
bool IsBlank(char c) { return static_cast<unsigned char>(c) <= 0x20; }

// Only a–z change; every other byte, including those above 0x7F, passes through.
char UpperOf(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

}  // namespace

std::string_view Trim(std::string_view text) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  return text;
}

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
  // std::ranges::equal also compares lengths, so texts of different sizes are unequal.
  return std::ranges::equal(a, b, [](char x, char y) { return UpperOf(x) == UpperOf(y); });
}

std::string UpperAscii(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = UpperOf(c);
  return out;
}

int HexDigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace hvd
