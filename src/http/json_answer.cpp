/*
 * Builds the JSON error answers the /api/ routes share and tells whether a request is a GET or a
 * HEAD.
 */
#include "http/json_answer.h"

#include <boost/beast/http/field.hpp>

#include "http/error_envelope.h"

namespace hvd {

namespace http = boost::beast::http;

THttpResponse JsonError(THttpStatus status, std::string_view message) {
  THttpResponse res = MakeResponse(status, ErrorEnvelope(message));
  res.set(http::field::content_type, ToBeast(kJsonContentType));
  res.set(http::field::cache_control, "no-store");
  return res;
}

bool IsGetOrHead(const THttpRequest& req) {
  // HEAD is accepted alongside GET; any other verb gives false.
  return req.method() == http::verb::get || req.method() == http::verb::head;
}

}  // namespace hvd
