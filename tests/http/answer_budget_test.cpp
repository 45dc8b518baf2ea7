// The answer budget's count of answers being made: a call is refused only
// when the answers being made fill the budget (one alone may exceed it), a
// refused one leaves nothing counted, and the memory of a burst is given
// back once, after a whole quiet period.
#include "http/answer_budget.h"

#include <gtest/gtest.h>

namespace hvd {
namespace {

constexpr std::size_t kMB = 1024 * 1024;

TEST(AnswerBudgetTest, AnswersBeingMadeFillItAndAreRefusedBeyond) {
  TAnswerBudget budget(20 * kMB);
  std::size_t cut = 0;
  EXPECT_TRUE(budget.Make(30 * kMB, cut)) << "one answer alone may exceed the budget";
  EXPECT_FALSE(budget.Make(1 * kMB, cut)) << "nothing more while it is made";
  budget.Made(30 * kMB);
  EXPECT_TRUE(budget.Make(8 * kMB, cut));
  EXPECT_TRUE(budget.Make(8 * kMB, cut));
  EXPECT_FALSE(budget.Make(8 * kMB, cut)) << "24 MB would be made";
  budget.Made(8 * kMB);
  EXPECT_TRUE(budget.Make(8 * kMB, cut)) << "the refused one left nothing counted";
  EXPECT_EQ(cut, 0u) << "nothing was waiting to be cut off";
}

TEST(AnswerBudgetTest, ABurstIsOverAfterAWholeQuietPeriodAndOnlyOnce) {
  TAnswerBudget budget(100 * kMB);
  std::size_t cut = 0;
  EXPECT_FALSE(budget.QuietAfterBurst()) << "no burst yet";
  ASSERT_TRUE(budget.Make(4 * kMB, cut));
  budget.Made(4 * kMB);
  EXPECT_FALSE(budget.QuietAfterBurst());
  EXPECT_FALSE(budget.QuietAfterBurst()) << "4 MB is no burst";
  ASSERT_TRUE(budget.Make(20 * kMB, cut));
  EXPECT_FALSE(budget.QuietAfterBurst()) << "still being made";
  budget.Made(20 * kMB);
  EXPECT_FALSE(budget.QuietAfterBurst()) << "let go of just now: maybe not yet freed";
  EXPECT_TRUE(budget.QuietAfterBurst());
  EXPECT_FALSE(budget.QuietAfterBurst()) << "given back once";
}

}  // namespace
}  // namespace hvd
