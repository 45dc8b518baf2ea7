/*
 * Reads query items out of request targets and builds the fixed answers. Every answer is made
 * through MakeResponse as HTTP/1.1 text with no content type of its own; BusyPage adds Retry-After
 * to the 503 page.
 */
#include "http/http_message.h"

#include <algorithm>

#include <boost/beast/http/field.hpp>

namespace hvd {

std::optional<TQueryItem> FindQueryItem(std::string_view query,
                                        const std::function<bool(const TQueryItem&)>& wanted) {
  while (!query.empty()) {
    // Each item runs to the next '&' or to the end. remove_prefix is capped at the size because
    // the last item has no '&' to skip. An empty item, as in "a&&b", reaches wanted with an empty
    // key. The returned views point into query's storage.
    const std::string_view item = query.substr(0, query.find('&'));
    query.remove_prefix(std::min(query.size(), item.size() + 1));
    const std::size_t eq = item.find('=');
    TQueryItem found{item.substr(0, eq), std::nullopt};
    if (eq != std::string_view::npos) found.value = item.substr(eq + 1);
    if (wanted(found)) return found;
  }
  return std::nullopt;
}

THttpResponse MakeResponse(THttpStatus status, std::string content) {
  // In Beast's version numbering, 11 is HTTP/1.1.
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
  // Example: 503 gives "503 Service Unavailable" for both the title and the heading.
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
