#include "http/answer_compression.h"

#include <isa-l/igzip_lib.h>
#include <libdeflate.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <exception>
#include <iterator>
#include <optional>
#include <stdexcept>
#include <utility>
#include <vector>

#include <boost/beast/http/field.hpp>

#include "http/entity_tag.h"
#include "support/log.h"
#include "support/text_helpers.h"

namespace hvd {

namespace {

namespace http = boost::beast::http;

struct TCompressorFree {
  void operator()(libdeflate_compressor* compressor) const {
    libdeflate_free_compressor(compressor);
  }
};

// A q-value as the grammar allows it: "0" or "1", or either with a point and
// at most three decimals, never above 1; in thousandths. Nothing for any other
// text ("inf", "1e-9", "0x1"), which accepts nothing.
std::optional<int> QValueOf(std::string_view text) {
  if (text.empty() || (text[0] != '0' && text[0] != '1')) return std::nullopt;
  int thousandths = (text[0] - '0') * 1000;
  if (text.size() == 1) return thousandths;
  if (text[1] != '.' || text.size() > 5) return std::nullopt;
  int scale = 100;
  for (const char c : text.substr(2)) {
    if (c < '0' || c > '9') return std::nullopt;
    thousandths += (c - '0') * scale;
    scale /= 10;
  }
  if (thousandths > 1000) return std::nullopt;
  return thousandths;
}

// The weight of one item of Accept-Encoding ("gzip;q=0.5") in thousandths:
// 1000 when it has none, 0 when it is not a q-value.
int QualityOf(std::string_view parameters) {
  for (std::size_t start = 0; start < parameters.size();) {
    const std::size_t end = std::min(parameters.find(';', start), parameters.size());
    const std::string_view parameter = Trim(parameters.substr(start, end - start));
    if (parameter.size() >= 2 && (parameter[0] == 'q' || parameter[0] == 'Q') &&
        parameter[1] == '=')
      return QValueOf(Trim(parameter.substr(2))).value_or(0);
    start = end + 1;
  }
  return 1000;
}

// Only text gains: the pictures the map serves are compressed already.
bool IsCompressible(std::string_view contentType) {
  return contentType.starts_with("text/") || contentType.find("json") != std::string_view::npos ||
         contentType.find("javascript") != std::string_view::npos;
}

template <class TBody>
bool Wanted(const boost::beast::http::response<TBody>& res, std::uint64_t size) {
  const auto type = res.find(http::field::content_type);
  // An answer without a type of its own goes out with the default one.
  return size >= kMinCompressedBytes && res.find(http::field::content_encoding) == res.end() &&
         IsCompressible(type == res.end() ? kDefaultContentType : ToStd(type->value()));
}

// The bytes a file answer would send, or nothing when they cannot be read.
std::optional<std::string> ReadFileContent(TFileResponse& res) {
  auto& body = res.body();
  std::string content(static_cast<std::size_t>(body.size()), '\0');
  std::size_t got = 0;
  while (got < content.size()) {
    const ssize_t n = ::pread(body.file().native_handle(), content.data() + got,
                              content.size() - got, static_cast<off_t>(body.offset() + got));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return std::nullopt;  // a read error, or the file shrank
    got += static_cast<std::size_t>(n);
  }
  return content;
}

// `res` with `gzipped` as its body, its other header fields kept.
template <class TBody>
THttpResponse Compressed(const boost::beast::http::response<TBody>& res, std::string gzipped) {
  THttpResponse out{res.result(), res.version()};
  for (const auto& field : res) out.set(field.name_string(), field.value());
  out.set(http::field::content_encoding, "gzip");
  out.set(http::field::vary, "Accept-Encoding");
  // Other bytes of the same content: the tag stays, made weak.
  if (const auto tag = out.find(http::field::etag); tag != out.end())
    out.set(http::field::etag, WeakTag(ToStd(tag->value())));
  out.body() = std::move(gzipped);
  return out;
}

}  // namespace

bool AcceptsGzip(std::string_view acceptEncoding) {
  std::optional<bool> gzip;
  bool any = false;
  for (std::size_t start = 0; start <= acceptEncoding.size();) {
    const std::size_t end = std::min(acceptEncoding.find(',', start), acceptEncoding.size());
    const std::string_view item = acceptEncoding.substr(start, end - start);
    const std::size_t semicolon = std::min(item.find(';'), item.size());
    const std::string_view coding = Trim(item.substr(0, semicolon));
    const bool accepted = QualityOf(item.substr(semicolon)) > 0;
    if (EqualsIgnoringCase(coding, "gzip") || EqualsIgnoringCase(coding, "x-gzip")) {
      gzip = gzip.value_or(false) || accepted;
    } else if (coding == "*") {
      any = accepted;
    }
    start = end + 1;
  }
  return gzip.value_or(any);
}

std::string Gzip(std::string_view data, int level) {
  const std::unique_ptr<libdeflate_compressor, TCompressorFree> compressor(
      libdeflate_alloc_compressor(level));
  if (!compressor) throw std::runtime_error("gzip: cannot start the compressor");
  std::string out(libdeflate_gzip_compress_bound(compressor.get(), data.size()), '\0');
  const std::size_t size =
      libdeflate_gzip_compress(compressor.get(), data.data(), data.size(), out.data(), out.size());
  if (size == 0) throw std::runtime_error("gzip: the compressor did not finish");
  out.resize(size);
  return out;
}

std::string GzipAnswer(std::string_view data) {
  if (data.size() < kFastGzipFromBytes) return Gzip(data);
  // ISA-L's level 1 with its default work buffer.
  std::vector<std::uint8_t> work(ISAL_DEF_LVL1_DEFAULT);
  isal_zstream stream{};
  isal_deflate_init(&stream);
  stream.level = 1;
  stream.level_buf = work.data();
  stream.level_buf_size = static_cast<std::uint32_t>(work.size());
  stream.gzip_flag = IGZIP_GZIP;
  stream.end_of_stream = 1;
  stream.flush = NO_FLUSH;
  stream.next_in = reinterpret_cast<std::uint8_t*>(const_cast<char*>(data.data()));
  stream.avail_in = static_cast<std::uint32_t>(data.size());
  // Room for incompressible input; grown should it not do.
  std::string out(data.size() + data.size() / 64 + 1024, '\0');
  while (true) {
    stream.next_out = reinterpret_cast<std::uint8_t*>(out.data()) + stream.total_out;
    stream.avail_out = static_cast<std::uint32_t>(out.size() - stream.total_out);
    if (isal_deflate(&stream) != COMP_OK) throw std::runtime_error("gzip: the compressor failed");
    if (stream.internal_state.state == ZSTATE_END) break;
    if (stream.avail_out != 0) throw std::runtime_error("gzip: the compressor did not finish");
    out.resize(out.size() * 2);
  }
  out.resize(stream.total_out);
  return out;
}

std::shared_ptr<const std::string> TCompressedFiles::Gzipped(TFileResponse& res) {
  auto& body = res.body();
  struct stat st {};
  if (::fstat(body.file().native_handle(), &st) != 0) return nullptr;
  const TKey key{st.st_dev,          st.st_ino,     st.st_size, st.st_mtim.tv_sec,
                 st.st_mtim.tv_nsec, body.offset(), body.size()};
  {
    MutexLock lock(mutex_);
    if (const auto kept = files_.find(key); kept != files_.end()) return kept->second;
  }
  // Compressed without the lock: two threads may both compress a file new to
  // the cache, which costs time but no wrong answer.
  const auto content = ReadFileContent(res);
  if (!content) return nullptr;
  // Kept and sent many times: worth the slowest level.
  auto gzipped = std::make_shared<const std::string>(Gzip(*content, kStaticGzipLevel));
  MutexLock lock(mutex_);
  if (bytes_ + gzipped->size() > maxBytes_) {
    files_.clear();
    bytes_ = 0;
  }
  if (files_.emplace(key, gzipped).second) bytes_ += gzipped->size();
  return gzipped;
}

std::shared_ptr<const std::string> TCompressedAnswers::Gzipped(std::string_view tag,
                                                               std::string_view body) {
  {
    MutexLock lock(mutex_);
    if (const auto kept = answers_.find(tag); kept != answers_.end()) return kept->second;
  }
  // Compressed without the lock, as files are.
  auto gzipped = std::make_shared<const std::string>(GzipAnswer(body));
  MutexLock lock(mutex_);
  if (bytes_ + gzipped->size() > kMaxBytes) {
    answers_.clear();
    bytes_ = 0;
  }
  if (answers_.emplace(std::string(tag), gzipped).second) bytes_ += gzipped->size();
  return gzipped;
}

bool AcceptsGzip(const THttpRequest& req) {
  const auto fields = req.equal_range(http::field::accept_encoding);
  if (fields.first == fields.second) return false;
  if (std::next(fields.first) == fields.second) return AcceptsGzip(ToStd(fields.first->value()));
  // Several fields are one list, joined by commas.
  std::string list;
  for (auto field = fields.first; field != fields.second; ++field)
    (list += list.empty() ? "" : ",") += ToStd(field->value());
  return AcceptsGzip(list);
}

bool VariesWithGzip(const THttpRequest& req, std::string_view contentType, std::uint64_t fileSize) {
  return req.method() != http::verb::head && fileSize >= kMinCompressedBytes &&
         fileSize <= kMaxCompressedFileBytes && IsCompressible(contentType) && AcceptsGzip(req);
}

THttpAnswer CompressForClient(const THttpRequest& req, THttpAnswer answer, TCompressedFiles& files,
                              TCompressedAnswers& answers) {
  if (req.method() == http::verb::head || !AcceptsGzip(req)) return answer;
  try {
    if (auto* text = std::get_if<THttpResponse>(&answer)) {
      if (Wanted(*text, text->body().size())) {
        const auto tag = text->find(http::field::etag);
        if (tag == text->end() || tag->value().starts_with("W/"))
          return Compressed(*text, GzipAnswer(text->body()));
        return Compressed(*text, *answers.Gzipped(ToStd(tag->value()), text->body()));
      }
    } else if (auto* file = std::get_if<TFileResponse>(&answer)) {
      const std::uint64_t size = file->body().size();
      if (Wanted(*file, size) && size <= kMaxCompressedFileBytes) {
        if (const auto gzipped = files.Gzipped(*file)) return Compressed(*file, *gzipped);
      }
    }
  } catch (const std::exception& e) {
    // The client accepts the plain answer as well: it goes out unchanged.
    Log().Folded(TLogLevel::Warning, "answer sent uncompressed: ", e.what());
  }
  return answer;
}

}  // namespace hvd
