// EchoString and ReverseString: the plain text services; no database, no failure.
#include "services/server_methods.h"
#include "support/utf8.h"

namespace hvd {

std::string TServerMethods::EchoString(const std::string& Value) { return Value; }

// Reversed by character, so a multi-byte UTF-8 sequence (and a character
// outside the basic plane) stays whole; a byte that is not valid UTF-8 counts
// as one character and is kept as it is.
std::string TServerMethods::ReverseString(const std::string& Value) {
  std::string reversed(Value.size(), '\0');
  std::size_t out = Value.size();
  std::size_t pos = 0;
  while (pos < Value.size()) {
    const std::size_t start = pos;
    DecodeUtf8(Value, pos);
    out -= pos - start;
    Value.copy(reversed.data() + out, pos - start, start);
  }
  return reversed;
}

}  // namespace hvd
