// Query texts written one clause a line and sent on one line: the database,
// its logs and whoever reads them see the same text however the source is laid
// out. The joining happens at compile time.
#pragma once

#include <cstddef>
#include <string_view>

namespace hvd {

// A joined query text (N: the raw literal's size, which bounds the joined one).
template <std::size_t N>
struct TOneLineSQL {
  char text[N]{};
  std::size_t size = 0;

  constexpr std::string_view View() const { return {text, size}; }
  constexpr operator std::string_view() const { return View(); }
};

// Joins the lines of a raw literal: the line break that opens it and the one
// before the closing delimiter are dropped, each with the indentation after
// it; every other line break, with the indentation after it, becomes one
// blank. Blanks inside a line stay. A text that a reader could not see whole
// does not compile: a blank before a line break, an empty line, a tab or a
// carriage return.
template <std::size_t N>
consteval TOneLineSQL<N> OneLineSQL(const char (&raw)[N]) {
  std::size_t begin = 0;
  std::size_t end = N - 1;  // the terminating zero
  if (begin < end && raw[begin] == '\n') {
    ++begin;
    while (begin < end && raw[begin] == ' ') ++begin;
  }
  std::size_t last = end;
  while (last > begin && raw[last - 1] == ' ') --last;
  if (last > begin && raw[last - 1] == '\n') end = last - 1;
  if (begin < end && raw[begin] == '\n') throw "an empty line in a query text";

  TOneLineSQL<N> joined;
  for (std::size_t i = begin; i < end; ++i) {
    const char c = raw[i];
    if (c == '\t' || c == '\r') throw "a tab or carriage return in a query text";
    if (c == ' ' && raw[i + 1] == '\n') throw "a blank before a line break";
    if (c != '\n') {
      joined.text[joined.size++] = c;
      continue;
    }
    while (i + 1 < end && raw[i + 1] == ' ') ++i;
    if (i + 1 < end && raw[i + 1] == '\n') throw "an empty line in a query text";
    joined.text[joined.size++] = ' ';
  }
  return joined;
}

}  // namespace hvd
