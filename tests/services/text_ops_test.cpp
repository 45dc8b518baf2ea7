/*
 * Checks that EchoString returns any text unchanged, including quotes, slashes and Korean. It also
 * checks that ReverseString reverses UTF-8 text by code point, keeping each multi-byte sequence
 * whole and treating each invalid byte as a unit of its own.
 */
#include <gtest/gtest.h>

#include "fake_service_host.h"
#include "services/server_methods.h"

namespace hvd {
namespace {

TEST(TextOperations, EchoAndReverseByCharacter) {
  test::TFakeServiceHost host;
  TServerMethods methods(host);
  EXPECT_EQ(methods.EchoString(""), "");
  EXPECT_EQ(methods.EchoString("a/b \"서울\""), "a/b \"서울\"");

  const std::pair<std::string, std::string> reversals[] = {
      {"", ""},
      {"abc", "cba"},
      {"서울역", "역울서"},
      {"a\xf0\x9f\x98\x80"
       "b",
       "b\xf0\x9f\x98\x80"
       "a"},                         // outside the BMP stays whole
      {"x\xff\xc3y", "y\xc3\xffx"},  // invalid bytes kept one by one
  };
  for (const auto& [in, out] : reversals) EXPECT_EQ(methods.ReverseString(in), out) << in;
}

}  // namespace
}  // namespace hvd
