/*
 * Cuts the map operations' box argument into items and turns the first four into a TBox: ParseBox
 * runs SplitBoxArgument, then IsPlainDecimal on each of those four.
 */
#include "services/box_argument.h"

namespace hvd {

namespace {

bool IsBlankOrControl(char c) {
  const auto code = static_cast<unsigned char>(c);
  // Code 0 never arrives here, as SplitBoxArgument has already cut the text at the first NUL.
  return code >= 1 && code <= 32;
}

}  // namespace

std::vector<std::string> SplitBoxArgument(std::string_view argument) {
  // With no NUL, find gives npos and the whole argument is kept.
  const std::string_view text = argument.substr(0, argument.find('\0'));
  std::vector<std::string> items;
  std::size_t pos = 0;
  const auto skipBlanks = [&] {
    while (pos < text.size() && IsBlankOrControl(text[pos])) ++pos;
  };

  skipBlanks();
  while (pos < text.size()) {
    std::string item;
    if (text[pos] == '"') {
      for (++pos; pos < text.size(); ++pos) {
        if (text[pos] != '"') {
          item.push_back(text[pos]);
        } else if (pos + 1 < text.size() && text[pos + 1] == '"') {
          item.push_back('"');
          ++pos;
        } else {
          ++pos;  // the closing quote
          break;
        }
      }
    } else {
      const std::size_t start = pos;
      while (pos < text.size() && !IsBlankOrControl(text[pos]) && text[pos] != ',') ++pos;
      item.assign(text.substr(start, pos - start));
    }
    items.push_back(std::move(item));
    skipBlanks();
    // Commas in a row give empty items: ",,1" gives "", "" and "1".
    if (pos < text.size() && text[pos] == ',') {
      ++pos;
      // Only a comma that is the very last character adds the empty item: "1,2," gives three
      // items, "1,2, " gives two.
      if (pos == text.size()) items.emplace_back();
      skipBlanks();
    }
  }
  return items;
}

bool IsPlainDecimal(std::string_view item) {
  std::size_t pos = 0;
  if (pos < item.size() && (item[pos] == '+' || item[pos] == '-')) ++pos;
  const auto digits = [&] {
    const std::size_t start = pos;
    while (pos < item.size() && item[pos] >= '0' && item[pos] <= '9') ++pos;
    return pos > start;
  };
  if (!digits()) return false;
  if (pos < item.size() && item[pos] == '.') {
    ++pos;
    if (!digits()) return false;
  }
  return pos == item.size();
}

std::optional<TBox> ParseBox(std::string_view argument) {
  std::vector<std::string> items = SplitBoxArgument(argument);
  if (items.size() < 4) return std::nullopt;
  for (std::size_t i = 0; i < 4; ++i)
    if (!IsPlainDecimal(items[i])) return std::nullopt;
  return TBox{std::move(items[0]), std::move(items[1]), std::move(items[2]), std::move(items[3])};
}

}  // namespace hvd
