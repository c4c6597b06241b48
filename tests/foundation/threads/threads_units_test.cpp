#include <gtest/gtest.h>

#include "foundation/base/sysutils.h"
#include "foundation/objects/orderly_init.h"
#include "foundation/threads/threads_units.h"
#include "support/test_env.h"

namespace zp {
namespace {

// The units are only registered here: their needs ("systemx") are not started in this program, so
// none of them runs; the program's own environment starts the pool directly.
TEST(ThreadsUnitsTest, UnitsRegisterWithTheirNeeds) {
  test::TLogCapture log;
  RegisterUnit_ManagedThread();
  RegisterUnit_BackgroundThreads();
  RegisterUnit_DestructionQueue();
  RegisterUnit_RingStats();
  EXPECT_TRUE(log.Contains(u"Registered ManagedThread --"));
  EXPECT_TRUE(log.Contains(u"++ RingStats initialization"));
  const struct {
    const char16_t* Name;
    const char16_t* Needs;
  } table[] = {{u"ManagedThread", u"systemx"},
               {u"BackgroundThreads", u"ManagedThread"},
               {u"DestructionQueue", u"BackgroundThreads,ManagedThread"},
               {u"RingStats", u"ManagedThread"}};
  for (const auto& row : table) {
    ASSERT_TRUE(Init().HasUnit(row.Name));
    PPair p = Init().GetUnitByName(row.Name);
    EXPECT_FALSE(p->Initialized);
    EXPECT_NE(LowerCase(p->Needs).find(LowerCase(row.Needs)), UnicodeString::npos);
  }
}

}  // namespace
}  // namespace zp
