// The JSON body of a failure that the REST interface and the live status
// share: {"error":"M"}.
#pragma once

#include <string>
#include <string_view>

namespace hvd {

// {"error":"M"} with `message` in the escaped JSON form.
std::string ErrorEnvelope(std::string_view message);

}  // namespace hvd
