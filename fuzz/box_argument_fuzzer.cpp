// The box argument "W,S,E,N" of the map operations.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "services/box_argument.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view argument(reinterpret_cast<const char*>(data), size);
  hvd::SplitBoxArgument(argument);
  // Only plain decimals may reach a query text.
  if (const auto box = hvd::ParseBox(argument)) {
    for (const auto* item : {&box->W, &box->S, &box->E, &box->N}) {
      if (!hvd::IsPlainDecimal(*item)) std::abort();
      for (const char c : *item)
        if (!(c == '+' || c == '-' || c == '.' || (c >= '0' && c <= '9'))) std::abort();
    }
  }
  return 0;
}
