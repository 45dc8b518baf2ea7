// Query texts compared as SQL reads them, so that laying a query out anew
// fails no test: every run of blanks and line breaks counts as one blank, and
// none counts at either end. The texts actually sent are pinned elsewhere,
// byte for byte.
#pragma once

#include <string>
#include <string_view>

namespace hvd::test {

inline std::string SpacedSQL(std::string_view sql) {
  std::string spaced;
  bool blank = false;
  for (const char c : sql) {
    if (c == ' ' || c == '\n' || c == '\t' || c == '\r') {
      blank = true;
      continue;
    }
    if (blank && !spaced.empty()) spaced += ' ';
    blank = false;
    spaced += c;
  }
  return spaced;
}

}  // namespace hvd::test
