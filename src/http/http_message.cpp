#include "http/http_message.h"

#include <boost/beast/http/field.hpp>

namespace hvd {

THttpResponse MakeResponse(THttpStatus status, std::string content) {
  THttpResponse res{status, 11};
  res.body() = std::move(content);
  return res;
}

std::string HtmlEscaped(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&#39;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

THttpResponse StandardErrorPage(THttpStatus status) {
  const std::string title = std::to_string(static_cast<unsigned>(status)) + " " +
                            std::string(boost::beast::http::obsolete_reason(status));
  return MakeResponse(status, "<html><head><title>" + title + "</title></head><body><h1>" + title +
                                  "</h1></body></html>");
}

THttpResponse BusyPage() {
  THttpResponse res = StandardErrorPage(THttpStatus::service_unavailable);
  res.set(boost::beast::http::field::retry_after, ToBeast(kBusyRetryAfter));
  return res;
}

}  // namespace hvd
