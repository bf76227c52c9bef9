#include "app/processor_count.hpp"

#include <gtest/gtest.h>
#include <sched.h>

#include <climits>
#include <optional>

using namespace sorvel::app;

TEST(ProcessorCount, AffinityWinsOverOnlineCountWhenKnown) {
  struct Case {
    std::optional<int> affinity;
    long online;
    int expected;
  };
  const Case cases[] = {
      {2, 15, 2},            // taskset -c 0,1 on a 15-processor machine
      {15, 15, 15},          // no restriction
      {std::nullopt, 8, 8},  // affinity unknown: the processors online
      {0, 8, 8},             // an empty set is no answer
      {-1, 8, 8},
      {std::nullopt, 0, 1},   // nothing known: one
      {std::nullopt, -1, 1},  // sysconf failed
      {std::nullopt, static_cast<long>(INT_MAX) + 1, INT_MAX},
  };
  for (const auto& c : cases)
    EXPECT_EQ(usableProcessors(c.affinity, c.online), c.expected)
        << (c.affinity ? *c.affinity : -99) << " " << c.online;
}

// The process's own count follows its affinity as it changes: pinned to one
// processor it reports one, whatever the machine has.
TEST(ProcessorCount, ThisProcessFollowsItsAffinity) {
  cpu_set_t before;
  ASSERT_EQ(sched_getaffinity(0, sizeof before, &before), 0);
  EXPECT_EQ(processorsOfThisProcess(), CPU_COUNT(&before));
  int first = 0;
  while (!CPU_ISSET(first, &before)) ++first;
  cpu_set_t one;
  CPU_ZERO(&one);
  CPU_SET(first, &one);
  ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
  const int pinned = processorsOfThisProcess();
  ASSERT_EQ(sched_setaffinity(0, sizeof before, &before), 0);
  EXPECT_EQ(pinned, 1);
}
