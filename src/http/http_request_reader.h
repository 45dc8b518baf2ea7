// THttpRequestReader: makes requests of the bytes that one connection
// receives, one request at a time, within the listener's limits. It decides
// what a request is (or why it is refused) and never touches a socket: the
// connection feeds it what arrives and acts on its verdict.
//
// Beyond Beast's parser it
//   - skips empty lines before a request line;
//   - refuses a chunked body's trailer (nothing here reads one) before the
//     parser stores it or waits for its end, and never hands the parser a
//     last chunk without the two bytes that follow it (Beast 1.74 asserts on
//     that); a chunk size line longer than the header limit is refused too;
//   - refuses two Host fields, and a transfer coding other than chunked;
//   - turns an absolute-form target into its path (and query);
//   - says when a client that expects "100 Continue" should get it.
// Not thread-safe: the connection's thread alone uses it.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>

#include <boost/beast/core/error.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/string.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/string_body.hpp>

#include "http/http_limits.h"
#include "http/http_message.h"

namespace hvd {

class THttpRequestReader {
 public:
  enum class TProgress {
    More,      // read more bytes
    Continue,  // send "100 Continue", then read more
    Request,   // Request() is whole
    Refused,   // answer Refusal(), then close: the rest cannot be told from a next request
  };

  // `limits` must outlive the reader.
  explicit THttpRequestReader(const THttpServerLimits& limits);
  THttpRequestReader(const THttpRequestReader&) = delete;
  THttpRequestReader& operator=(const THttpRequestReader&) = delete;

  // Begins the next request.
  void Start();
  // Parses what `buffer` holds after Start and consumes what it used; any
  // rest belongs to the next request.
  TProgress Parse(boost::beast::flat_buffer& buffer);

  // After Parse gave Request, until Start or Clear.
  const THttpRequest& Request() const { return parser_->get(); }
  // After Parse gave Refused.
  THttpStatus Refusal() const { return *refusal_; }

  // Frees the request's memory.
  void Clear() { parser_.reset(); }

 private:
  using TParser = boost::beast::http::request_parser<boost::beast::http::string_body>;

  TProgress Refuse(THttpStatus status);
  // Called by the parser for each chunk; for the last one after its whole
  // trailer has come, before the trailer's fields are stored.
  void OnChunkHeader(std::uint64_t size, boost::beast::string_view extensions,
                     boost::beast::error_code& ec);
  // Once the header is whole: a refusal, or nothing when the request goes on.
  std::optional<THttpStatus> CheckHeader();

  const THttpServerLimits& limits_;
  std::optional<TParser> parser_;
  // The parser keeps a reference to it.
  std::function<void(std::uint64_t, boost::beast::string_view, boost::beast::error_code&)>
      onChunkHeader_;
  const char* parsedEnd_ = nullptr;  // the end of the bytes being parsed
  bool headerChecked_ = false;
  bool atChunkLine_ = false;  // the parser waits for the rest of a chunk size line
  bool continueDue_ = false;
  std::optional<THttpStatus> refusal_;
};

}  // namespace hvd
