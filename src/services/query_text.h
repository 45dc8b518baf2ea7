// Filling a query template: the box items go into the text as they stand.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

namespace hvd {

// Replaces each placeholder of `pattern`: "%s" takes the next value, "%n:s"
// (n = 0..9) takes value n and makes the next "%s" take value n+1; "%%" is a
// literal "%". Values are inserted unchanged and never scanned again. A
// placeholder beyond the values, or any other "%" form, throws
// std::invalid_argument (a template fault, never outside input).
std::string FillPlaceholders(std::string_view pattern, std::initializer_list<std::string_view> values);

}  // namespace hvd
