#include "bridge/value_budget.hpp"

#include <gtest/gtest.h>

using namespace sorvel::bridge;

TEST(ValueBudget, EachLimitStopsTheWalkAndStaysSpent) {
  const ValueLimits limits{.nodes = 5, .depth = 2, .arrayLength = 3, .stringBytes = 10};
  {
    ValueBudget b(limits);
    for (int i = 0; i < 5; ++i) EXPECT_TRUE(b.visit(0));
    EXPECT_FALSE(b.visit(0));  // a sixth visit, shared or not
    EXPECT_TRUE(b.exhausted());
  }
  {
    ValueBudget b(limits);
    EXPECT_TRUE(b.visit(2));
    EXPECT_FALSE(b.visit(3));
    EXPECT_FALSE(b.visit(0)) << "spent for good";
  }
  {
    ValueBudget b(limits);
    EXPECT_TRUE(b.members(3));
    EXPECT_FALSE(b.members(4));
  }
  {
    ValueBudget b(limits);
    b.visit(0);
    b.visit(0);
    EXPECT_FALSE(b.members(4)) << "more members than visits left";
  }
  {
    ValueBudget b(limits);
    EXPECT_TRUE(b.string(6));
    EXPECT_TRUE(b.string(4));
    EXPECT_FALSE(b.string(1)) << "strings count together";
  }
  {
    ValueBudget b(limits);
    EXPECT_FALSE(b.string(static_cast<std::size_t>(-1))) << "no overflow";
  }
}
