// Fixed-capacity text: the settings and registry records hold single-byte
// strings of a fixed size, and a longer value is cut without notice.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace hvd {

// Cuts `text` to at most `capacity` bytes without splitting a UTF-8 character
// (the system's single-byte code page is UTF-8 here).
std::string CutToBytes(std::string_view text, std::size_t capacity);

}  // namespace hvd
