#include <gtest/gtest.h>

#include <sched.h>

#include "foundation/platform/system_info.h"

namespace zp {
namespace {

// The lowest processor of a set, and a set of that one processor alone.
int FirstOf(const cpu_set_t& set) {
  int first = 0;
  while (!CPU_ISSET(first, &set)) ++first;
  return first;
}

cpu_set_t OnlyProcessor(int cpu) {
  cpu_set_t one;
  CPU_ZERO(&one);
  CPU_SET(cpu, &one);
  return one;
}

// The processor count is the number of processors the process may run on, kept between asks and read
// again on an explicit refresh.
TEST(ProcessorCountTest, FollowsTheAffinityMaskOnRefresh) {
  cpu_set_t original;
  CPU_ZERO(&original);
  ASSERT_EQ(sched_getaffinity(0, sizeof(original), &original), 0);
  const Int64 allowed = CPU_COUNT(&original);
  EXPECT_EQ(RefreshOnlineProcessorCount(), allowed);
  EXPECT_EQ(GetOnlineProcessorCount(), allowed);

  const int first = FirstOf(original);
  const cpu_set_t one = OnlyProcessor(first);
  ASSERT_EQ(sched_setaffinity(0, sizeof(one), &one), 0);
  // Kept until refreshed.
  EXPECT_EQ(GetOnlineProcessorCount(), allowed);
  EXPECT_EQ(RefreshOnlineProcessorCount(), 1);
  EXPECT_EQ(GetOnlineProcessorCount(), 1);

  ASSERT_EQ(sched_setaffinity(0, sizeof(original), &original), 0);
  EXPECT_EQ(RefreshOnlineProcessorCount(), allowed);
}

// A thread moved off its processor gets its processor set back whole (it is never left without one of
// its processors); with one processor to run on it is not moved.
TEST(ProcessorCountTest, MovingOffAProcessorKeepsTheProcessorSet) {
  cpu_set_t original;
  CPU_ZERO(&original);
  ASSERT_EQ(sched_getaffinity(0, sizeof(original), &original), 0);
  auto current = [] {
    cpu_set_t now;
    CPU_ZERO(&now);
    EXPECT_EQ(sched_getaffinity(0, sizeof(now), &now), 0);
    return now;
  };
  EXPECT_FALSE(MoveThreadOffProcessor(-1));
  if (CPU_COUNT(&original) >= 2) {
    // The thread may change processors between the two calls: then it was not on the one named.
    bool moved = false;
    for (int i = 0; i < 100 && !moved; ++i) moved = MoveThreadOffProcessor(GetCurrentProcessorNumber());
    EXPECT_TRUE(moved);
    const cpu_set_t after = current();
    EXPECT_TRUE(CPU_EQUAL(&after, &original));
  }
  const int first = FirstOf(original);
  const cpu_set_t one = OnlyProcessor(first);
  ASSERT_EQ(sched_setaffinity(0, sizeof(one), &one), 0);
  EXPECT_FALSE(MoveThreadOffProcessor(first));
  const cpu_set_t pinned = current();
  EXPECT_TRUE(CPU_EQUAL(&pinned, &one));
  ASSERT_EQ(sched_setaffinity(0, sizeof(original), &original), 0);
}

}  // namespace
}  // namespace zp
