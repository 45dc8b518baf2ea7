// The JSON text form of the link saturation layer (also used for the control
// channel's replies): compact, strings keep their UTF-8 characters as they are
// (Korean road names stay readable) and escape only what JSON requires.
#pragma once

#include <string>
#include <string_view>

namespace hvd {

// Appends `text` as a JSON string: quote and backslash get a backslash,
// characters below 0x20 become \b \t \n \f \r or \u00XX; everything else,
// non-ASCII included, is copied unchanged.
void AppendJsonString(std::string& out, std::string_view text);

// True when `text` is a JSON number as it stands (e.g. "37.5000", "-0.5", "127");
// false for "", "+1", ".5", "1.", "0127", "1e", blanks.
bool IsJsonNumber(std::string_view text);

}  // namespace hvd
