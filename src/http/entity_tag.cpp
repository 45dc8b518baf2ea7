/*
 * Hashes bodies into quoted hexadecimal tags, and compares If-None-Match lists against a tag with
 * any "W/" prefix stripped from both sides.
 */
#include "http/entity_tag.h"

#include <xxhash.h>

#include <cstdio>

#include "support/text_helpers.h"

namespace hvd {

namespace {

std::string_view Opaque(std::string_view tag) {
  if (tag.starts_with("W/")) tag.remove_prefix(2);
  return tag;
}

}  // namespace

std::string EntityTagOf(std::string_view body) {
  const XXH128_hash_t hash = XXH3_128bits(body.data(), body.size());
  // Two quotes, 32 hex digits and snprintf's terminating null make 35 bytes; the returned text
  // keeps 34.
  char text[35];
  std::snprintf(text, sizeof text, "\"%016llx%016llx\"",
                static_cast<unsigned long long>(hash.high64),
                static_cast<unsigned long long>(hash.low64));
  return std::string(text, 34);
}

bool NoneMatchNames(std::string_view ifNoneMatch, std::string_view tag) {
  if (Trim(ifNoneMatch) == "*") return true;
  const std::string_view wanted = Opaque(tag);
  for (std::size_t start = 0; start <= ifNoneMatch.size();) {
    // With no comma left, the item runs to the end and start passes size, which ends the loop.
    const std::size_t end = std::min(ifNoneMatch.find(',', start), ifNoneMatch.size());
    if (Opaque(Trim(ifNoneMatch.substr(start, end - start))) == wanted) return true;
    start = end + 1;
  }
  return false;
}

std::string WeakTag(std::string_view tag) {
  return tag.starts_with("W/") ? std::string(tag) : "W/" + std::string(tag);
}

}  // namespace hvd
