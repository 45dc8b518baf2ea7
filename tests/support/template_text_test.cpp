/*
 * Tests FillTemplate's directives. %s takes values in turn, while %n:s or %n:d takes value n and
 * moves the next %s on to n+1. %% writes a percent sign, and inserted values are not scanned
 * again. Too few values, an unknown directive or a lone trailing % throw invalid_argument.
 */
#include "support/template_text.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace hvd {
namespace {

TEST(FillTemplate, SequentialAndIndexedDirectives) {
  EXPECT_EQ(FillTemplate(" A %s AND %s  B %s AND %s ", {"s", "n", "w", "e"}),
            " A s AND n  B w AND e ");
  EXPECT_EQ(FillTemplate("(%s,%s,%2:s,%1:s,%2:s,%3:s,%0:s,%3:s,%0:s,%1:s)", {"S", "W", "N", "E"}),
            "(S,W,N,W,N,E,S,E,S,W)");
  EXPECT_EQ(FillTemplate("%1:s %s", {"a", "b", "c"}), "b c") << "%s after %n:s takes n+1";
  EXPECT_EQ(FillTemplate("100%% %s", {"x"}), "100% x");
  EXPECT_EQ(FillTemplate("%s", {"%s%1:s"}), "%s%1:s") << "values are not scanned again";
  EXPECT_THROW(FillTemplate("%s %s", {"a"}), std::invalid_argument);
  EXPECT_EQ(FillTemplate("%0:s consumed %1:d of %2:d", {"M", "1", "2"}), "M consumed 1 of 2");
  EXPECT_THROW(FillTemplate("%x", {"a"}), std::invalid_argument);
  EXPECT_THROW(FillTemplate("tail %", {"a"}), std::invalid_argument);
}

}  // namespace
}  // namespace hvd
