// The request and answer types that pass from the listener through the
// dispatch to the REST layer, and the few answers every layer may give.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include <boost/asio/ip/address.hpp>
#include <boost/beast/core/string.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/beast/http/status.hpp>
#include <boost/beast/http/string_body.hpp>

#include "http/file_range_body.h"
#include "http/stream_body.h"

namespace hvd {

using THttpRequest = boost::beast::http::request<boost::beast::http::string_body>;
using THttpResponse = boost::beast::http::response<boost::beast::http::string_body>;
using THttpStatus = boost::beast::http::status;
// A static file, streamed from disk while it is sent.
using TFileResponse = boost::beast::http::response<TFileRangeBody>;
// A header whose content the connection's socket carries on after it (an event stream).
using TStreamResponse = boost::beast::http::response<TStreamBody>;
// What the dispatch answers: a text held in memory, a file, or a stream.
using THttpAnswer = std::variant<THttpResponse, TFileResponse, TStreamResponse>;
// The address of the connection's other end.
using TPeerAddress = boost::asio::ip::address;

// Beast 1.74 speaks boost::string_view; the rest of the code std::string_view.
inline std::string_view ToStd(boost::beast::string_view text) { return {text.data(), text.size()}; }
inline boost::beast::string_view ToBeast(std::string_view text) {
  return {text.data(), text.size()};
}

// The path of a request, without its query string.
inline std::string_view PathOf(const THttpRequest& req) {
  const std::string_view target = ToStd(req.target());
  return target.substr(0, target.find('?'));
}

// The query string of a request (after "?"), undecoded; empty when it has none.
inline std::string_view QueryOf(const THttpRequest& req) {
  const std::string_view target = ToStd(req.target());
  const std::size_t mark = target.find('?');
  return mark == std::string_view::npos ? std::string_view() : target.substr(mark + 1);
}

// One "&"-separated item of a query string, undecoded: the key, and the value
// after the first "=" (nothing when the item has no "=").
struct TQueryItem {
  std::string_view key;
  std::optional<std::string_view> value;
};

// The first item of `query` that `wanted` accepts; nothing when none does.
std::optional<TQueryItem> FindQueryItem(std::string_view query,
                                        const std::function<bool(const TQueryItem&)>& wanted);

// Every answer says that its content type is the one to go by: a JSON answer
// sent as text/html must not be read as a page, nor a text as a script.
template <class TBody>
void MarkNoSniff(boost::beast::http::response<TBody>& res) {
  res.set("X-Content-Type-Options", "nosniff");
}

// Content type of every answer whose handler sets none.
inline constexpr std::string_view kDefaultContentType = "text/html; charset=ISO-8859-1";

// An answer with `status` and `content` and no content type of its own (the
// listener adds the default one).
THttpResponse MakeResponse(THttpStatus status, std::string content);

// `text` for an HTML page: the markup characters & < > " ' as references.
std::string HtmlEscaped(std::string_view text);

// The listener's standard error page for `status`: a short HTML text naming
// the status code and its reason.
THttpResponse StandardErrorPage(THttpStatus status);

// Seconds that a client refused for want of room (its share of the
// connections or streams, or a full table) is asked to wait.
inline constexpr std::string_view kBusyRetryAfter = "10";

// The refusal of a request that finds no room: the standard error page of
// 503 with Retry-After.
THttpResponse BusyPage();

}  // namespace hvd
