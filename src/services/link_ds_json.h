// The JSON text form of the link saturation layer (also used for the control
// channel's replies): compact, strings keep their UTF-8 characters as they are
// (Korean road names stay readable) and escape only what JSON requires.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>

namespace hvd {

// Appends `text` as a JSON string: quote and backslash get a backslash,
// characters below 0x20 become \b \t \n \f \r or \u00XX; everything else,
// non-ASCII included, is copied unchanged.
void AppendJsonString(std::string& out, std::string_view text);

// True when `text` is a JSON number as it stands (e.g. "37.5000", "-0.5", "127");
// false for "", "+1", ".5", "1.", "0127", "1e", blanks.
bool IsJsonNumber(std::string_view text);

// The link saturation layer's answer, written front to back: the root with
// "type" and "crs", then the features, each a LineString.
class TLinkDSDocument {
 public:
  using TProperty = std::pair<std::string_view, std::string_view>;  // key, value text

  TLinkDSDocument();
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
