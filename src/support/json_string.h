// JSON strings in their readable form, for the link saturation layer and the
// control channel's replies: UTF-8 characters (Korean road names) stay as they
// are and only what JSON requires is escaped.
#pragma once

#include <string>
#include <string_view>

namespace hvd {

// Appends `text` as a JSON string: quote and backslash get a backslash,
// characters below 0x20 become \b \t \n \f \r or \u00XX, "<", ">" and "&"
// become \u003C, \u003E and \u0026; everything else,
// non-ASCII included, is copied unchanged.
void AppendJsonString(std::string& out, std::string_view text);

// True when `text` is a JSON number as it stands (e.g. "37.5000", "-0.5", "127");
// false for "", "+1", ".5", "1.", "0127", "1e", blanks.
bool IsJsonNumber(std::string_view text);

}  // namespace hvd
