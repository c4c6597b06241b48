#include <gtest/gtest.h>

#include <sched.h>

#include "foundation/platform/system_info.h"

namespace zp {
namespace {

// The processor count is the number of processors the process may run on, kept between asks and read
// again on an explicit refresh.
TEST(ProcessorCountTest, FollowsTheAffinityMaskOnRefresh) {
  cpu_set_t original;
  CPU_ZERO(&original);
  ASSERT_EQ(sched_getaffinity(0, sizeof(original), &original), 0);
  const Int64 allowed = CPU_COUNT(&original);
  EXPECT_EQ(RefreshOnlineProcessorCount(), allowed);
  EXPECT_EQ(GetOnlineProcessorCount(), allowed);

  int first = 0;
  while (!CPU_ISSET(first, &original)) ++first;
  cpu_set_t one;
  CPU_ZERO(&one);
  CPU_SET(first, &one);
  ASSERT_EQ(sched_setaffinity(0, sizeof(one), &one), 0);
  // Kept until refreshed.
  EXPECT_EQ(GetOnlineProcessorCount(), allowed);
  EXPECT_EQ(RefreshOnlineProcessorCount(), 1);
  EXPECT_EQ(GetOnlineProcessorCount(), 1);

  ASSERT_EQ(sched_setaffinity(0, sizeof(original), &original), 0);
  EXPECT_EQ(RefreshOnlineProcessorCount(), allowed);
}

}  // namespace
}  // namespace zp
