// The JSON error answer of the live status paths: {"error":"<message>"},
// never cached.
#pragma once

#include <string_view>

#include "http/http_message.h"

namespace hvd {

THttpResponse JsonError(THttpStatus status, std::string_view message);

}  // namespace hvd
