#include "http/http_message.h"

namespace hvd {

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
  return boost::beast::iequals(ToBeast(a), ToBeast(b));
}

THttpResponse MakeResponse(THttpStatus status, std::string content) {
  THttpResponse res{status, 11};
  res.body() = std::move(content);
  return res;
}

THttpResponse StandardErrorPage(THttpStatus status) {
  const std::string title =
      std::to_string(static_cast<unsigned>(status)) + " " + std::string(boost::beast::http::obsolete_reason(status));
  return MakeResponse(status, "<html><head><title>" + title + "</title></head><body><h1>" + title + "</h1></body></html>");
}

}  // namespace hvd
