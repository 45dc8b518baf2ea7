/*
 * Builds a JSON error response whose body is ErrorEnvelope's wrapping of the message, typed
 * application/json and marked no-store so that no cache keeps it.
 */
#include "http/json_error.h"

#include <boost/beast/http/field.hpp>

#include "http/rest_dispatcher.h"

namespace hvd {

THttpResponse JsonError(THttpStatus status, std::string_view message) {
  THttpResponse res = MakeResponse(status, ErrorEnvelope(message));
  res.set(boost::beast::http::field::content_type, "application/json");
  res.set(boost::beast::http::field::cache_control, "no-store");
  return res;
}

}  // namespace hvd
