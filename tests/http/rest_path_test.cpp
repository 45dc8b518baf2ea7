// Cutting and decoding the path of a REST call.
#include <stdexcept>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "http/rest_path.h"

namespace hvd {
namespace {

// Each row holds the fault a mismatch would reveal, the raw segment and the bytes expected back. A
// `%XX` escape yields its byte as is, a `%u`/`%U` escape yields its unit as UTF-8, a high and low
// surrogate pair is joined into one four-byte character, and an unpaired surrogate comes out as
// the same three bytes, the unit after it still decoded on its own.
TEST(DecodeSegment, DecodesByteAndUtf16Escapes) {
  const std::vector<std::tuple<const char*, std::string_view, std::string_view>> table = {
      {"segment without % altered", "a+b,c d", "a+b,c d"},
      {"plus decoded in an encoded segment", "a+b%20", "a+b "},
      {"hex digits of either case", "%2f%2F%41", "//A"},
      {"byte escapes not kept as bytes", "%ED%95%9C", "\xED\x95\x9C"},
      {"%u unit not written as UTF-8", "%u00E9%uD55C", "\xC3\xA9\xED\x95\x9C"},
      {"%U not taken as %u", "%U0041", "A"},
      {"surrogate pair not joined", "%uD83D%uDE00", "\xF0\x9F\x98\x80"},
      {"lone high surrogate", "%uD83Dx", "\xEF\xBF\xBDx"},
      {"high surrogate before a non-surrogate unit", "%uD83D%u0041",
       "\xEF\xBF\xBD"
       "A"},
      {"lone low surrogate", "%uDE00", "\xEF\xBF\xBD"},
  };
  // SCOPED_TRACE attaches the fault name to any failure inside this iteration, so a broken row
  // names itself.
  for (const auto& [fault, segment, decoded] : table) {
    SCOPED_TRACE(fault);
    EXPECT_EQ(DecodeSegment(segment), decoded);
  }
}

// A `%` needs two hex digits and a `%u` four; anything shorter or non-hex throws rather than
// passing through, even a bad unit after a valid high surrogate.
TEST(DecodeSegment, RefusesMalformedEscapes) {
  for (const std::string_view segment :
       {"%", "%4", "%G1", "a%zz", "%u", "%u12", "%u12G4", "%uD83D%u12"}) {
    SCOPED_TRACE(segment);
    EXPECT_THROW(DecodeSegment(segment), std::invalid_argument);
  }
}

// The leading slash and one trailing slash are dropped, so "/C/M//" keeps one empty segment; each
// segment is decoded after cutting, so "%2F" stays inside "a/b".
TEST(CutRestSegments, CutsAtEverySlashButTheLast) {
  using V = std::vector<std::string>;
  const std::vector<std::tuple<std::string_view, V>> table = {
      {"", V{}},
      {"/", V{}},
      {"/C", V{"C"}},
      {"/C/M", V{"C", "M"}},
      {"/C/M/", V{"C", "M"}},
      {"/C/M//", V{"C", "M", ""}},
      {"//M", V{"", "M"}},
      {"/C/M/a%2Fb/c", V{"C", "M", "a/b", "c"}},
  };
  for (const auto& [rest, segments] : table) {
    SCOPED_TRACE(rest);
    EXPECT_EQ(CutRestSegments(rest), segments);
  }
}

}  // namespace
}  // namespace hvd
