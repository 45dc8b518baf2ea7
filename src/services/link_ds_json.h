// The JSON text form of the link saturation layer: compact, strings in their
// readable form (support/json_string.h).
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>

namespace hvd {

// The link saturation layer's answer, written front to back: the root with
// "type" and "crs", then the features, each a LineString.
class TLinkDSDocument {
 public:
  using TProperty = std::pair<std::string_view, std::string_view>;  // key, value text

  // Room for `expectedSize` bytes from the start.
  explicit TLinkDSDocument(std::size_t expectedSize = 0);
  TLinkDSDocument(const TLinkDSDocument&) = delete;
  TLinkDSDocument& operator=(const TLinkDSDocument&) = delete;

  // Closes the open feature, if any, and opens one with `properties` in the
  // order given; a property whose value text is empty is left out.
  void StartFeature(std::initializer_list<TProperty> properties);
  // Appends the vertex [lng, lat] to the open feature, both texts as they
  // stand. A vertex whose texts are not both JSON numbers (a missing ordinate,
  // a NULL column, a stray word) or not both within a double's range (1e400)
  // is skipped, so the answer stays valid JSON that every client reads.
  void AddVertex(std::string_view lng, std::string_view lat);
  // Closes everything and hands the text over; "features" is [] when no
  // feature was started.
  std::string Finish();

 private:
  void EndFeature();

  std::string text_;
  bool featureOpen_ = false;
  bool firstFeature_ = true;
  bool firstVertex_ = true;
};

}  // namespace hvd
