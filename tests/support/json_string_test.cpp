/*
 * Tests the quoted-string writer and the number check. AppendJsonString must add quotes and escape
 * quotes, backslashes, control characters and <, > and &, yet leave slashes and Korean as they
 * are. Every output must also parse back to its input. IsJsonNumber must follow the JSON number
 * grammar, refusing a plus sign, leading zeros, bare points, partial exponents, blanks and commas.
 */
#include "support/json_string.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace hvd {
namespace {

TEST(JsonString, StringsEscapeWhatJsonRequiresAndKeepKorean) {
  struct Case {
    std::string text, expected;
  };
  for (const Case& c : std::vector<Case>{
           {"plain", R"("plain")"},
           {"say \"hi\"", R"("say \"hi\"")"},
           {"C:\\road", R"("C:\\road")"},
           {"a/b", R"("a/b")"},
           {"tab\tnl\ncr\r\x01", R"("tab\tnl\ncr\r\u0001")"},
           {"세종대로", "\"세종대로\""},
           {"<img src=x onerror=a()>&", R"("\u003Cimg src=x onerror=a()\u003E\u0026")"},
       }) {
    std::string out;
    AppendJsonString(out, c.text);
    EXPECT_EQ(out, c.expected);
    EXPECT_EQ(nlohmann::json::parse(out), c.text);
  }
}

TEST(JsonString, NumberTexts) {
  for (const char* good : {"0", "-0", "127", "37.5000", "-0.5", "1e5", "1.5E-3", "127.0150"})
    EXPECT_TRUE(IsJsonNumber(good)) << good;
  for (const char* bad :
       {"", "-", "+1", ".5", "1.", "0127", "1e", "1e+", " 1", "1 ", "37,5", "NaN", "(37.5", "127)"})
    EXPECT_FALSE(IsJsonNumber(bad)) << bad;
}

}  // namespace
}  // namespace hvd
