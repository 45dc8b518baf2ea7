#include "http/http_request_reader.h"

#include <string>
#include <string_view>

#include <boost/asio/buffer.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/field.hpp>

#include "support/text_helpers.h"

namespace hvd {

namespace {

namespace http = boost::beast::http;

constexpr std::string_view kCrLf = "\r\n";

std::string_view Pending(const boost::beast::flat_buffer& buffer) {
  return {static_cast<const char*>(buffer.data().data()), buffer.size()};
}

// The status that answers a request the parser refused.
THttpStatus StatusOf(const boost::beast::error_code& ec) {
  if (ec == http::error::header_limit) return THttpStatus::request_header_fields_too_large;
  if (ec == http::error::body_limit) return THttpStatus::payload_too_large;
  return THttpStatus::bad_request;
}

// True for the size line of the last chunk: zeros, then extensions or nothing.
bool IsLastChunkLine(std::string_view line) {
  if (!line.starts_with('0')) return false;
  const std::size_t end = line.find_first_not_of('0');
  return end == std::string_view::npos || HexDigitValue(line[end]) < 0;
}

enum class TChunkLine { Parse, Wait, Refuse };

// What to do with `pending`, which begins with a chunk size line that the
// parser has not taken whole yet (after the CRLF that ends the chunk before).
// Once that line is the last chunk's, the parser sees it again only with the
// empty line that ends the body; anything else there is a trailer.
TChunkLine CheckChunkLine(std::string_view pending, std::size_t maxLine) {
  if (pending.starts_with(kCrLf)) pending.remove_prefix(kCrLf.size());
  const std::size_t eol = pending.find(kCrLf);
  if ((eol == std::string_view::npos ? pending.size() : eol) > maxLine) return TChunkLine::Refuse;
  if (eol == std::string_view::npos || !IsLastChunkLine(pending.substr(0, eol)))
    return TChunkLine::Parse;
  const std::string_view after = pending.substr(eol + kCrLf.size());
  if (after.size() < kCrLf.size()) return TChunkLine::Wait;
  return after.starts_with(kCrLf) ? TChunkLine::Parse : TChunkLine::Refuse;
}

// The path and query of an absolute-form target ("http://host:port/path?q",
// as a client sends to a proxy); nothing for any other target.
std::optional<std::string> OriginForm(std::string_view target) {
  for (const std::string_view scheme : {"http://", "https://"}) {
    if (target.size() < scheme.size() ||
        !EqualsIgnoringCase(target.substr(0, scheme.size()), scheme))
      continue;
    const std::size_t path = target.find_first_of("/?", scheme.size());
    if (path == std::string_view::npos) return "/";
    return (target[path] == '?' ? "/" : "") + std::string(target.substr(path));
  }
  return std::nullopt;
}

}  // namespace

THttpRequestReader::THttpRequestReader(const THttpServerLimits& limits)
    : limits_(limits),
      onChunkHeader_(
          [this](std::uint64_t size, boost::beast::string_view extensions,
                 boost::beast::error_code& ec) { OnChunkHeader(size, extensions, ec); }) {}

void THttpRequestReader::Start() {
  parser_.emplace();
  parser_->header_limit(limits_.maxHeaderBytes);
  parser_->body_limit(limits_.maxBodyBytes);
  parser_->eager(true);
  parser_->on_chunk_header(onChunkHeader_);
  headerChecked_ = false;
  atChunkLine_ = false;
  continueDue_ = false;
  refusal_.reset();
}

THttpRequestReader::TProgress THttpRequestReader::Parse(boost::beast::flat_buffer& buffer) {
  if (!parser_->got_some()) {
    // Empty lines before a request line are ignored (a client may send one after a body).
    std::string_view pending = Pending(buffer);
    while (pending.starts_with(kCrLf)) pending.remove_prefix(kCrLf.size());
    buffer.consume(buffer.size() - pending.size());
    if (pending == "\r") return TProgress::More;
  }
  while (buffer.size() > 0 && !parser_->is_done()) {
    const std::string_view pending = Pending(buffer);
    if (atChunkLine_) {
      const TChunkLine line = CheckChunkLine(pending, limits_.maxHeaderBytes);
      if (line == TChunkLine::Refuse) return Refuse(THttpStatus::bad_request);
      if (line == TChunkLine::Wait) return TProgress::More;
    }
    boost::beast::error_code ec;
    parsedEnd_ = pending.data() + pending.size();
    const std::size_t used = parser_->put(boost::asio::buffer(pending.data(), pending.size()), ec);
    buffer.consume(used);
    if (refusal_) return TProgress::Refused;
    const bool needMore = ec == http::error::need_more;
    if (ec && !needMore) return Refuse(StatusOf(ec));
    if (parser_->is_header_done() && !headerChecked_) {
      headerChecked_ = true;
      if (const auto status = CheckHeader()) return Refuse(*status);
    }
    // Only a chunk size line is left unparsed in a chunked body: the parser takes data as it comes.
    atChunkLine_ = needMore && parser_->is_header_done() && parser_->chunked();
    if (needMore || used == 0) break;
  }
  if (parser_->is_done()) return TProgress::Request;
  if (continueDue_) {
    continueDue_ = false;
    return TProgress::Continue;
  }
  return TProgress::More;
}

THttpRequestReader::TProgress THttpRequestReader::Refuse(THttpStatus status) {
  refusal_ = status;
  return TProgress::Refused;
}

void THttpRequestReader::OnChunkHeader(std::uint64_t size, boost::beast::string_view extensions,
                                       boost::beast::error_code& ec) {
  if (size != 0) return;
  // The extensions are a view of the bytes being parsed; the trailer follows
  // the CRLF that ends their line, and an empty one is just the final CRLF.
  const char* trailer = extensions.data() + extensions.size() + kCrLf.size();
  if (parsedEnd_ - trailer >= 2 && std::string_view(trailer, 2) == kCrLf) return;
  refusal_ = THttpStatus::bad_request;
  ec = http::error::bad_chunk;
}

std::optional<THttpStatus> THttpRequestReader::CheckHeader() {
  THttpRequest& req = parser_->get();
  if (req.count(http::field::host) > 1) return THttpStatus::bad_request;
  if (const auto coding = req.find(http::field::transfer_encoding); coding != req.end()) {
    if (!EqualsIgnoringCase(Trim(ToStd(coding->value())), "chunked")) {
      // Without chunked last, where the body ends is unknown; before it, a coding we cannot undo.
      return parser_->chunked() ? THttpStatus::not_implemented : THttpStatus::bad_request;
    }
  }
  if (const auto origin = OriginForm(ToStd(req.target()))) req.target(*origin);
  continueDue_ = !parser_->is_done() && req.version() >= 11 &&
                 EqualsIgnoringCase(Trim(ToStd(req[http::field::expect])), "100-continue");
  return std::nullopt;
}

}  // namespace hvd
