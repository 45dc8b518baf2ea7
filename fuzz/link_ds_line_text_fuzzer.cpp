// A link's line text in the link saturation layer, split into vertex texts and
// written into the layer's document: the answer must stay well-formed JSON.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <string_view>

#include <nlohmann/json.hpp>

#include "services/link_ds_json.h"
#include "services/link_ds_line_text.h"

namespace {

bool Inside(std::string_view part, std::string_view whole) {
  return part.empty() ||
         (std::less_equal<>()(whole.data(), part.data()) &&
          std::less_equal<>()(part.data() + part.size(), whole.data() + whole.size()));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  hvd::TLinkDSDocument document;
  document.StartFeature({{"LINK_ID", "1"}, {"DS", "green"}});
  for (const hvd::TVertexText& vertex : hvd::SplitLinkDSLineText(text)) {
    if (!Inside(vertex.lat, text) || !Inside(vertex.lng, text)) std::abort();
    document.AddVertex(vertex.lng, vertex.lat);
  }
  const auto parsed = nlohmann::json::parse(document.Finish(), nullptr, false);
  if (parsed.is_discarded()) std::abort();
  return 0;
}
