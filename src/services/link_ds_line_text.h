// Taking apart the line text (well-known text, latitude first) of a link in
// the link saturation layer, whose coordinates keep their texts unchanged.
#pragma once

#include <string_view>
#include <vector>

namespace hvd {

struct TVertexText {
  std::string_view lat, lng;  // either may be empty when the piece lacks it
};

// The body runs from after the first "(" (from the start when there is none)
// up to, not including, the text's last character; it is split at every ",",
// a piece after a final "," dropped. Each piece is cut into words with
// NextLineTextWord (characters 0..32 separate): the first part is the latitude, the second the
// longitude, further parts (Z, M) are ignored. The views point into `lineText`.
std::vector<TVertexText> SplitLinkDSLineText(std::string_view lineText);

}  // namespace hvd
