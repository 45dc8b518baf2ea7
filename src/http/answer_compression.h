// Answers compressed with gzip for the clients that accept it: the map's
// layers are large, repetitive JSON texts and its scripts plain text, which
// gzip shrinks several times over. A client that does not accept gzip, and
// every answer too small to gain, goes out exactly as it was made.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "http/http_message.h"

namespace hvd {

// Answers smaller than this go out as they are: they fit one TCP segment, so
// compressing them saves no round trip and costs CPU.
inline constexpr std::size_t kMinCompressedBytes = 1400;
// Static files larger than this are streamed uncompressed: a compressed file
// is built in memory.
inline constexpr std::size_t kMaxCompressedFileBytes = 16 * 1024 * 1024;
// zlib's default level: on the saturation layer's JSON, 8 % smaller than
// level 4 for 1.7 times its CPU (about 10 ms per MB); higher levels gain 1 to
// 2 % more for three times that (see bench/README.md).
inline constexpr int kGzipLevel = 6;

// True when an Accept-Encoding value accepts gzip: "gzip" (or "x-gzip") or
// "*" with a q-value above 0, unless gzip itself is refused with q=0.
bool AcceptsGzip(std::string_view acceptEncoding);

// `data` as one gzip member at `level`. Throws std::runtime_error when zlib fails.
std::string Gzip(std::string_view data, int level = kGzipLevel);

// `answer` compressed (Content-Encoding: gzip, Vary: Accept-Encoding) when
// `req` accepts gzip, is not a HEAD request, and the answer is text of at
// least kMinCompressedBytes; otherwise `answer` untouched. Never fails: an
// answer that cannot be compressed goes out as it is.
THttpAnswer CompressForClient(const THttpRequest& req, THttpAnswer answer);

}  // namespace hvd
