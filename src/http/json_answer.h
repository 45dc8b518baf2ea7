// The small answers the read-only routes under /api/ share: a JSON error
// {"error":"..."} that no cache keeps, and the check of their one verb.
#pragma once

#include <string_view>

#include "http/http_message.h"

namespace hvd {

inline constexpr std::string_view kJsonContentType = "application/json";

// `status` with {"error":"message"} (application/json, Cache-Control: no-store).
THttpResponse JsonError(THttpStatus status, std::string_view message);

bool IsGetOrHead(const THttpRequest& req);

}  // namespace hvd
