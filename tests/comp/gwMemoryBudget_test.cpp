#include "comp/gwMemoryBudget.h"

#include <gtest/gtest.h>

namespace {

TEST(MemoryBudget, TakesUpToTheLimitAndGivesBack) {
  TgwMemoryBudget budget(1000);
  EXPECT_TRUE(budget.Take(600));
  EXPECT_FALSE(budget.Take(401));
  EXPECT_TRUE(budget.Take(400));
  EXPECT_FALSE(budget.Take(1));
  budget.Give(600);
  EXPECT_EQ(budget.InUse(), 400u);
  // A lowered limit refuses until enough came back.
  budget.SetLimit(300);
  EXPECT_FALSE(budget.Take(1));
  budget.Give(400);
  EXPECT_TRUE(budget.Take(300));
}

TEST(MemoryBudget, ReservationGrowsInStepsAndReleasesOnce) {
  auto budget = std::make_shared<TgwMemoryBudget>(1024 * 1024);
  {
    TgwMemoryReservation a(budget);
    EXPECT_TRUE(a.Cover(10));
    EXPECT_GE(a.Held(), 10u);
    EXPECT_EQ(budget->InUse(), a.Held());
    // Near the limit the exact size still fits where a whole step would not.
    TgwMemoryReservation b(budget);
    EXPECT_TRUE(b.Cover(1024 * 1024 - a.Held()));
    EXPECT_EQ(budget->InUse(), 1024u * 1024u);
    EXPECT_FALSE(a.Cover(a.Held() + 1));
    b.Release();
    b.Release();
    EXPECT_EQ(budget->InUse(), a.Held());
  }
  EXPECT_EQ(budget->InUse(), 0u);
  TgwMemoryReservation unbounded(nullptr);
  EXPECT_TRUE(unbounded.Cover(std::size_t{1} << 40));
}

}  // namespace
