// The REST path after "/rest", cut into segments and percent / %u decoded.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <string_view>

#include "http/rest_path.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view rest(reinterpret_cast<const char*>(data), size);
  try {
    const auto segments = hvd::CutRestSegments(rest);
    // Decoding never lengthens: "%XX" gives 1 byte, "%uXXXX" at most 3, a pair at most 4.
    std::size_t total = 0;
    for (const auto& segment : segments) total += segment.size();
    if (total > rest.size()) std::abort();
  } catch (const std::invalid_argument&) {
    // A malformed escape: the REST layer answers it with its error envelope.
  }
  return 0;
}
