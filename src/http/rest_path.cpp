/*
 * URL-decodes the segments of a REST path. HexAt reads a fixed number of hexadecimal digits.
 * DecodeSegment walks a segment, turning "%XX" into a byte and "%uXXXX" into UTF-8, joining
 * surrogate pairs. CutRestSegments splits the path at slashes first and then decodes each piece,
 * so an encoded "%2F" stays inside its segment.
 */
#include "http/rest_path.h"

#include <optional>
#include <stdexcept>

#include "support/text_helpers.h"
#include "support/utf8.h"

namespace hvd {

namespace {

// The value of `count` hexadecimal digits at `pos`, or nothing when there are
// fewer or one is not a hexadecimal digit.
std::optional<unsigned> HexAt(std::string_view text, std::size_t pos, std::size_t count) {
  // A too-short tail yields nothing, for example "%4" at the end of a segment.
  if (pos + count > text.size()) return std::nullopt;
  unsigned value = 0;
  for (std::size_t i = pos; i < pos + count; ++i) {
    const int digit = HexDigitValue(text[i]);
    if (digit < 0) return std::nullopt;
    value = value * 16 + static_cast<unsigned>(digit);
  }
  return value;
}

}  // namespace

std::string DecodeSegment(std::string_view segment) {
  if (segment.find('%') == std::string_view::npos) return std::string(segment);
  const auto malformed = [&] {
    return std::invalid_argument("Invalid URL encoding in request segment " + std::string(segment));
  };
  // The UTF-16 unit of a "%uXXXX" escape at `at`, if one stands there.
  const auto unitAt = [&](std::size_t at) -> std::optional<unsigned> {
    // Anything other than "%u" or "%U" returns nothing, so the caller treats it as "%XX". After
    // "%u", four hex digits are required, so "%u12" throws instead of falling back.
    if (at + 1 >= segment.size() || segment[at] != '%' ||
        (segment[at + 1] != 'u' && segment[at + 1] != 'U'))
      return std::nullopt;
    const auto unit = HexAt(segment, at + 2, 4);
    if (!unit) throw malformed();
    return unit;
  };
  std::string out;
  std::size_t pos = 0;
  while (pos < segment.size()) {
    if (segment[pos] != '%') {
      out += segment[pos++];
    } else if (const auto unit = unitAt(pos)) {
      pos += 6;
      // Only a high surrogate looks ahead. "%uD83D%uDE00" becomes one four-byte character and
      // consumes 12 characters. If the next escape is not a low surrogate, only 6 are consumed,
      // and that escape is decoded on its own in the next pass.
      const auto low = IsHighSurrogate(*unit) ? unitAt(pos) : std::nullopt;
      if (low && IsLowSurrogate(*low)) {
        pos += 6;
        AppendUtf8(out, SurrogatePair(*unit, *low));
      } else {
        AppendUtf8(out, IsHighSurrogate(*unit) || IsLowSurrogate(*unit) ? kReplacementChar : *unit);
      }
    } else {
      // For example, "%41" appends 'A' and advances 3. Bytes are copied raw, so the result need
      // not be valid UTF-8.
      const auto byte = HexAt(segment, pos + 1, 2);
      if (!byte) throw malformed();
      out += static_cast<char>(*byte);
      pos += 3;
    }
  }
  return out;
}

std::vector<std::string> CutRestSegments(std::string_view rest) {
  std::vector<std::string> segments;
  // Tracing "/a//b/": strip the first slash, then cut "a", "", "b". The rest is then empty, so the
  // loop ends without a final empty segment.
  if (rest.starts_with('/')) rest.remove_prefix(1);
  while (!rest.empty()) {
    const std::size_t slash = rest.find('/');
    segments.push_back(DecodeSegment(rest.substr(0, slash)));
    if (slash == std::string_view::npos) break;
    rest.remove_prefix(slash + 1);
  }
  return segments;
}

}  // namespace hvd
