// Answers compressed with gzip for the clients that accept it: the map's
// layers are large, repetitive JSON texts and its scripts plain text, which
// gzip shrinks several times over. A client that does not accept gzip, and
// every answer too small to gain, goes out exactly as it was made.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>

#include "http/http_message.h"
#include "support/thread_safety.h"

namespace hvd {

// Answers smaller than this go out as they are: they fit one TCP segment, so
// compressing them saves no round trip and costs CPU.
inline constexpr std::size_t kMinCompressedBytes = 1400;
// Static files larger than this are streamed uncompressed: a compressed file
// is built in memory.
inline constexpr std::size_t kMaxCompressedFileBytes = 16 * 1024 * 1024;
// How answers are compressed. An answer is compressed on the thread that
// made it, before its first byte goes out, so the time adds to its latency:
// answers of kFastGzipFromBytes or more (a whole-city Link is 6 MB of nearly
// random digits) go through ISA-L's fastest level, about twice as quick as
// libdeflate's fastest for some 3 % more bytes; smaller ones take libdeflate
// at level 6. Static files are compressed once and kept: libdeflate at level
// 9. Measured in bench/README.md.
inline constexpr int kGzipLevel = 6;
inline constexpr std::size_t kFastGzipFromBytes = 1024 * 1024;
inline constexpr int kStaticGzipLevel = 9;

// True when an Accept-Encoding value accepts gzip: "gzip" (or "x-gzip") or
// "*" with a q-value above 0, unless gzip itself is refused with q=0. A weight
// that is not a q-value (0 to 1, at most three decimals) accepts nothing.
bool AcceptsGzip(std::string_view acceptEncoding);
// The same for every Accept-Encoding field of `req`, read as one list.
bool AcceptsGzip(const THttpRequest& req);

// True when a 200 answer with a static file of this type and size would go
// out gzipped to `req`: a 304 in its place then carries the same Vary.
bool VariesWithGzip(const THttpRequest& req, std::string_view contentType, std::uint64_t fileSize);

// `data` as one gzip member, by libdeflate at `level`. Throws
// std::runtime_error when the compressor fails.
std::string Gzip(std::string_view data, int level = kGzipLevel);
// `data` as one gzip member, made the way an answer of its size is (above).
// Throws std::runtime_error when the compressor fails.
std::string GzipAnswer(std::string_view data);

// Static files gzipped once: each kept under what names its content (device,
// inode, size, modification time and the part sent), so a changed file is
// compressed anew, on the first request after the change. Holds at most
// maxBytes of compressed files; when full it starts over (the front end's
// own files are few). Any thread may call Gzipped.
class TCompressedFiles {
 public:
  static constexpr std::size_t kMaxBytes = 32 * 1024 * 1024;

  explicit TCompressedFiles(std::size_t maxBytes = kMaxBytes) : maxBytes_(maxBytes) {}

  // The part of the file that `res` sends, gzipped; nothing when it cannot be read.
  std::shared_ptr<const std::string> Gzipped(TFileResponse& res) EXCLUDES(mutex_);

 private:
  using TKey = std::tuple<dev_t, ino_t, off_t, std::time_t, long, std::uint64_t, std::uint64_t>;

  const std::size_t maxBytes_;
  Mutex mutex_;
  std::map<TKey, std::shared_ptr<const std::string>> files_ GUARDED_BY(mutex_);
  std::size_t bytes_ GUARDED_BY(mutex_) = 0;
};

// Answers gzipped once for every client that asks for the same bytes: many
// web maps refresh the same layer over the same view, and the answer they
// share is compressed once, not once per map. Kept under the answer's strong
// entity tag (a hash of its bytes); holds at most kMaxBytes of compressed
// answers and starts over when full. Any thread may call Gzipped.
class TCompressedAnswers {
 public:
  static constexpr std::size_t kMaxBytes = 32 * 1024 * 1024;

  // `body`, whose strong tag is `tag`, gzipped as GzipAnswer does. Throws
  // what GzipAnswer throws.
  std::shared_ptr<const std::string> Gzipped(std::string_view tag, std::string_view body)
      EXCLUDES(mutex_);

 private:
  Mutex mutex_;
  std::map<std::string, std::shared_ptr<const std::string>, std::less<>> answers_
      GUARDED_BY(mutex_);
  std::size_t bytes_ GUARDED_BY(mutex_) = 0;
};

// `answer` compressed (Content-Encoding: gzip, Vary: Accept-Encoding) when
// `req` accepts gzip, is not a HEAD request, and the answer is text of at
// least kMinCompressedBytes; otherwise `answer` untouched. A static file is
// taken from `files`, an answer with a strong entity tag from `answers`.
// Never fails: an answer that cannot be compressed goes out as it is.
THttpAnswer CompressForClient(const THttpRequest& req, THttpAnswer answer, TCompressedFiles& files,
                              TCompressedAnswers& answers);

}  // namespace hvd
