/*
 * Tests OneLineSQL, which at compile time folds each line break and the indentation after it into
 * one blank. It drops a break that opens or closes the text and keeps the other blanks as written.
 */
#include "support/sql_text.h"

#include <gtest/gtest.h>

namespace hvd {
namespace {

// Joined at compile time; each text shows one rule.
constexpr auto kClauses = OneLineSQL(R"(
SELECT A, B
  FROM T
    WHERE A = 1
)");
constexpr auto kInnerBlanks = OneLineSQL(R"(
SELECT A  FROM T
WHERE A BETWEEN %s AND %s
)");
constexpr auto kOpenEnds = OneLineSQL(R"( FROM T
WHERE A = 1 )");
constexpr auto kOneLine = OneLineSQL(R"(SELECT 1)");
constexpr auto kClosingIndented = OneLineSQL(R"(
    SELECT 1
    )");

TEST(OneLineSQL, EachLineBreakWithItsIndentationIsOneBlank) {
  EXPECT_EQ(kClauses.View(), "SELECT A, B FROM T WHERE A = 1");
  EXPECT_EQ(kInnerBlanks.View(), "SELECT A  FROM T WHERE A BETWEEN %s AND %s");
  EXPECT_EQ(kOpenEnds.View(), " FROM T WHERE A = 1 ");
  EXPECT_EQ(kOneLine.View(), "SELECT 1");
  EXPECT_EQ(kClosingIndented.View(), "SELECT 1");
  // As a static_assert, this shows that the conversion to string_view works in a constant
  // expression.
  static_assert(std::string_view(kClauses) == "SELECT A, B FROM T WHERE A = 1");
}

}  // namespace
}  // namespace hvd
