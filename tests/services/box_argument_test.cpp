/*
 * Tests how a box argument is cut into items, which items count as plain decimals, and how
 * ParseBox combines the two. ParseBox takes the first four items as W, S, E and N. It refuses the
 * whole argument if any of those four is not a plain decimal, and it ignores any item after the
 * fourth.
 */
#include "services/box_argument.h"

#include <gtest/gtest.h>

namespace hvd {
namespace {

using Items = std::vector<std::string>;

struct SplitCase {
  const char* name;
  std::string argument;
  Items items;
};

// Commas and blanks both separate items. Quotes keep blanks and commas inside an item, and a
// doubled quote stands for one quote. A trailing comma adds an empty item only when nothing but
// the end follows it.
TEST(SplitBoxArgument, CutsItemsLikeTheClient) {
  const SplitCase cases[] = {
      {"commas", "126.97,37.55,127.01,37.58", {"126.97", "37.55", "127.01", "37.58"}},
      {"comma and blank", "126.97, 37.55, 127.01, 37.58", {"126.97", "37.55", "127.01", "37.58"}},
      {"blanks only", "126.97 37.55 127.01 37.58", {"126.97", "37.55", "127.01", "37.58"}},
      {"leading controls and blanks", "\t\r\n 1,2", {"1", "2"}},
      {"blanks before comma", "1 , 2", {"1", "2"}},
      {"empty", "", {}},
      {"only blanks", "   ", {}},
      {"trailing comma adds an empty item", "1,2,", {"1", "2", ""}},
      {"trailing comma then blank adds nothing", "1,2, ", {"1", "2"}},
      {"two commas", "1,,2", {"1", "", "2"}},
      {"quoted item keeps blanks and commas", "\"1, 2\",3", {"1, 2", "3"}},
      {"doubled quote inside quotes", "\"a\"\"b\" c", {"a\"b", "c"}},
      {"unclosed quote runs to the end", "1 \"2 3", {"1", "2 3"}},
      {"NUL ends the text", std::string("1,2\0,3,4", 8), {"1", "2"}},
      {"fifth item kept by the split", "1,2,3,4,5", {"1", "2", "3", "4", "5"}},
  };
  for (const auto& c : cases) EXPECT_EQ(SplitBoxArgument(c.argument), c.items) << c.name;
}

// An item passes only as an optional sign, then digits, then at most one point that has digits on
// both sides. Blanks, exponents, hex and full-width digits all fail.
TEST(IsPlainDecimal, AcceptsOnlySignDigitsAndOnePoint) {
  const std::pair<const char*, bool> cases[] = {
      {"127", true}, {"-37.5", true}, {"+126.97", true}, {"0.000001", true},    {"", false},
      {"-", false},  {".5", false},   {"5.", false},     {"1e5", false},        {"1.2.3", false},
      {" 1", false}, {"1 ", false},   {"0x10", false},   {"1) OR (1=1", false}, {"1;DROP", false},
      {"1'", false}, {"NaN", false},  {"１２", false},
  };
  for (const auto& [item, plain] : cases) EXPECT_EQ(IsPlainDecimal(item), plain) << item;
}

TEST(ParseBox, TakesFourPlainItemsOrNothing) {
  // Mixes blank and comma separators. The fifth item, 5, is dropped.
  const auto box = ParseBox("126.97 37.55,127.01, 37.58,5");
  ASSERT_TRUE(box);
  EXPECT_EQ(box->W, "126.97");
  EXPECT_EQ(box->S, "37.55");
  EXPECT_EQ(box->E, "127.01");
  EXPECT_EQ(box->N, "37.58");

  const char* refused[] = {
      "126.97,37.55,127.01",                   // three items
      "",                                      // none
      "126.97,37.55,127.01,\"37.58 OR 1=1\"",  // quoted injection
      "1) OR (1=1,37.55,127.01,37.58",         // cut at the blank, first item still unsafe
      "126.97,37.55,127.01,",                  // the empty fourth item
  };
  for (const char* argument : refused) EXPECT_FALSE(ParseBox(argument)) << argument;
  EXPECT_TRUE(ParseBox("1,2,3,4,not-a-number")) << "items beyond the fourth are ignored";
}

}  // namespace
}  // namespace hvd
