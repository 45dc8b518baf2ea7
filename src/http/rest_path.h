// Cutting the path of a REST call into its segments: class name, operation
// name and arguments, each URL-decoded the way clients of the REST interface
// encode them.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace hvd {

// One segment as the operation receives it. A segment without "%" is taken
// unchanged. Otherwise "%XX" stands for one byte and "%uXXXX" for one UTF-16
// code unit (written as UTF-8; a surrogate pair becomes one character, a lone
// surrogate U+FFFD); "+" stays "+". A "%" not followed by two or "u" and four
// hexadecimal digits throws std::invalid_argument.
std::string DecodeSegment(std::string_view segment);

// The decoded segments of `rest`, the path after "/rest": cut at every "/";
// two slashes in a row give an empty segment, one slash at the very end gives
// none. Throws as DecodeSegment does.
std::vector<std::string> CutRestSegments(std::string_view rest);

}  // namespace hvd
