/*
 * Writes JSON strings with minimal escaping, and checks whether a text is a JSON number by walking
 * its grammar with a single index.
 */
#include "support/json_string.h"

#include <cstdio>

namespace hvd {

void AppendJsonString(std::string& out, std::string_view text) {
  out += '"';
  for (char c : text) {
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\r':
        out += "\\r";
        break;
      // No markup survives in a string, whatever the page that shows it.
      case '<':
        out += "\\u003C";
        break;
      case '>':
        out += "\\u003E";
        break;
      case '&':
        out += "\\u0026";
        break;
      default:
        if (static_cast<unsigned char>(c) < 0x20) {
          char escaped[8];
          std::snprintf(escaped, sizeof escaped, "\\u%04X", static_cast<unsigned>(c));
          out += escaped;
        } else {
          out += c;
        }
    }
  }
  out += '"';
}

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Consumes one or more digits at `i`; false when there is none.
bool Digits(std::string_view t, std::size_t& i) {
  const std::size_t start = i;
  while (i < t.size() && IsDigit(t[i])) ++i;
  return i > start;
}

}  // namespace

bool IsJsonNumber(std::string_view t) {
  std::size_t i = 0;
  if (i < t.size() && t[i] == '-') ++i;
  // A leading 0 stands alone: "0127" stops after the 0 and then fails the end check.
  if (i < t.size() && t[i] == '0') {
    ++i;
  } else if (!Digits(t, i)) {
    return false;
  }
  if (i < t.size() && t[i] == '.') {
    ++i;
    // A dot or an exponent must be followed by digits, so "1." and "1e" fail.
    if (!Digits(t, i)) return false;
  }
  if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
    ++i;
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
    if (!Digits(t, i)) return false;
  }
  // Any trailing text, such as a blank, fails here.
  return i == t.size();
}

}  // namespace hvd
