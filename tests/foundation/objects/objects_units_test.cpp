#include "foundation/objects/objects_units.h"

#include <gtest/gtest.h>

#include "foundation/objects/binary_search.h"
#include "foundation/objects/monitors.h"
#include "foundation/objects/named_locks.h"
#include "foundation/objects/numbers.h"
#include "foundation/objects/object_registry.h"
#include "foundation/objects/recursion_guard.h"
#include "foundation/strings/string_list.h"
#include "foundation/strings/string_list_routines.h"
#include "foundation/objects/orderly_init.h"
#include "support/gtest_printers.h"
#include "support/test_env.h"

namespace zp::test {
// This suite starts the object model's units through the orderer, as a program's main does.
void RegisterSuiteUnits() {
  RegisterUnits_Objects();
}
}  // namespace zp::test

namespace zp {
namespace {

TEST(ObjectsUnits, OrdererStartsTheGlobals) {
  EXPECT_TRUE(Init().HasUnit(u"betterobject"));
  EXPECT_NE(BOR, nullptr);
  ASSERT_NE(GNamedLocks, nullptr);
  EXPECT_TRUE(GNamedLocks->TryGetLock(u"cloud-cache-index"));
  GNamedLocks->ReleaseLock(u"cloud-cache-index");
  EXPECT_NE(MasterMonitor, nullptr);
  ASSERT_NE(AL, nullptr);
  AL->Lock();
  AL->Unlock();
}

TEST(ObjectsUnits, StringListHelpers) {
  TStringList l;
  for (const char16_t* s : {u"alpha", u"beta", u"gamma"}) l.Add(s);
  EXPECT_EQ(BinarySearchStringList(&l, u"GAMMA", true), 2);
  EXPECT_EQ(BinarySearchStringList(&l, u"GAMMA", false), -1);
  TObject* a = New<TObject>();
  l.SetObjects(0, a);
  l.SetObjects(2, New<TObject>());
  FreeStringListContents(&l);  // ASan reports a leak if an object were left
  EXPECT_EQ(l.GetCount(), 0);
}

}  // namespace
}  // namespace zp
