// The box argument of the map operations: "W,S,E,N" (smallest longitude,
// smallest latitude, largest longitude, largest latitude), items kept as texts.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace hvd {

// Cuts an argument into items: blanks/control characters (codes 1..32) and
// commas separate, a double-quoted item may hold them ("" stands for one "),
// a comma that is the text's last character adds one empty item. A NUL byte
// ends the text, as it ends the client's C string.
std::vector<std::string> SplitBoxArgument(std::string_view argument);

// True for an optional sign, digits, and optionally "." and digits; nothing
// else (no blanks, no exponent). Only such texts go into a query text.
bool IsPlainDecimal(std::string_view item);

struct TBox {
  std::string W, S, E, N;
};

// The first four items as a box; items beyond the fourth are ignored. Nothing
// when there are fewer than four items or one of the four is not a plain
// decimal: the operation then answers empty without reaching the database.
std::optional<TBox> ParseBox(std::string_view argument);

}  // namespace hvd
