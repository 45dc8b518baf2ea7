// A link's line text (well-known text from the database) written as JSON
// coordinates: whatever the text holds, the answer must be well-formed JSON.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include <nlohmann/json.hpp>

#include "services/line_text.h"
#include "support/json_writer.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  hvd::TJsonWriter json;
  hvd::WriteLineCoordinates(json, text);
  const auto parsed = nlohmann::json::parse(json.Text(), nullptr, false);
  if (!parsed.is_array()) std::abort();
  for (const auto& vertex : parsed)
    if (!vertex.is_array() || vertex.size() != 2 || !vertex[0].is_number() ||
        !vertex[1].is_number())
      std::abort();
  return 0;
}
