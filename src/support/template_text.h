// Text templates with printf-like directives, used for query texts, error
// texts and connection strings. Values are pasted as they are: a caller that
// pastes outside input must have checked it (queries bind it instead).
#pragma once

#include <initializer_list>
#include <stdexcept>
#include <string>
#include <string_view>

namespace hvd {

// Replaces each directive of `pattern`: "%s" or "%d" takes the next value;
// "%N:s" or "%N:d" (N = 0..9) takes value N and makes the next plain directive
// take value N+1; "%%" is a literal "%". Throws std::invalid_argument for any
// other "%" form or when a directive has no value: templates are our own
// texts, so either is a programming error.
std::string FillTemplate(std::string_view pattern, std::initializer_list<std::string_view> values);

// Replaces the first `slot` (a marked place such as "{TIME_WINDOW}") of
// `text` with `value`. Throws std::logic_error when `text` has no such slot:
// a programming error, as above.
void ReplaceSlot(std::string& text, std::string_view slot, std::string_view value);

}  // namespace hvd
