/*
 * Checks the live-object counter and the two class factories. The registry counts creations and
 * destructions per pair of class and context, while the factories turn a class name or a key class
 * into a new object on which Init has run. A lookup that finds nothing gives null or -1 instead of
 * raising.
 */
#include "foundation/objects/object_registry.h"

#include <gtest/gtest.h>

#include "support/gtest_printers.h"

namespace zp {
namespace {

class TUnitA : public TBetterObject {
  ZP_CLASS(TUnitA, TBetterObject)
 public:
  // Shows whether a factory called Init after constructing the object.
  bool Inited = false;
  void Init() override { Inited = true; }
};
class TUnitB : public TBetterObject {
  ZP_CLASS(TUnitB, TBetterObject)
};
// The two key classes are never instantiated here; their class references serve as lookup keys.
class TKeyOne : public TObject {
  ZP_CLASS(TKeyOne, TObject)
};
class TKeyTwo : public TObject {
  ZP_CLASS(TKeyTwo, TObject)
};

TEST(ObjectRegistry, CountsPerClassAndContext) {
  TBetterObjectRegistry r;
  EXPECT_EQ(r.GetDebugInfo(), u"");
  r.ObjectCreated(TUnitA::StaticClass(), u"a");
  r.ObjectCreated(TUnitA::StaticClass(), u"a");
  r.ObjectCreated(TUnitA::StaticClass(), u"b");
  // A destruction for a pair never seen adds no entry, so the count below is 3: contexts a, b and
  // A of the one class.
  r.ObjectDestroyed(TUnitB::StaticClass(), u"a");
  r.ObjectCreated(TUnitA::StaticClass(), u"A");  // contexts are exact
  ASSERT_EQ(r.Count(), 3);
  EXPECT_EQ(r.GetObject(0)->LiveCount, 2);
  EXPECT_EQ(r.GetObject(1)->LiveCount, 1);
  r.ObjectDestroyed(TUnitA::StaticClass(), u"b");
  // The count for b goes from 1 to 0 and then to -1, and the entry stays in the list, which keeps
  // the order of first creation.
  r.ObjectDestroyed(TUnitA::StaticClass(), u"b");
  EXPECT_EQ(r.GetDebugInfo(), u"TUnitA:2\r\nTUnitA:-1\r\nTUnitA:1\r\n");
  CreateGlobalObjectRegistry();
  EXPECT_NE(BOR, nullptr);
}

TEST(ClassFactory, CreatesByClassNameInAnyCase) {
  TOwned<TClassFactory<TBetterObject>> f(New<TClassFactory<TBetterObject>>());
  f->RegisterClass(TUnitA::StaticClass());
  f->RegisterClass(TUnitB::StaticClass());
  EXPECT_EQ(f->IndexOf(u"tunitb"), 1);
  TOwned<TBetterObject> a(f->CreateClass(u"TUNITA"));
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->ClassName(), u"TUnitA");
  EXPECT_TRUE(static_cast<TUnitA*>(a.get())->Inited);
  EXPECT_EQ(f->CreateClass(u"TUnitC"), nullptr);
}

TEST(ClassClassFactory, KeepsTheFirstKeyAndCreatesByKeyOrName) {
  TOwned<TClassClassFactory> f(New<TClassClassFactory>());
  f->RegisterClass(TKeyOne::StaticClass(), TUnitA::StaticClass());
  // The product class is already registered, so this second key is ignored and later finds
  // nothing.
  f->RegisterClass(TKeyTwo::StaticClass(), TUnitA::StaticClass());
  EXPECT_EQ(f->GetCount(), 1);
  EXPECT_EQ(f->IndexOf(TKeyOne::StaticClass()), 0);
  EXPECT_EQ(f->IndexOf(TKeyTwo::StaticClass()), -1);
  EXPECT_EQ(f->CreateClass(TKeyTwo::StaticClass()), nullptr);
  TOwned<TBetterObject> a(f->CreateClass(TKeyOne::StaticClass()));
  ASSERT_NE(a, nullptr);
  EXPECT_TRUE(static_cast<TUnitA*>(a.get())->Inited);
  // The name is that of the class to create, not of its key.
  TOwned<TBetterObject> b(f->CreateClassByName(u"tunita"));
  EXPECT_NE(b, nullptr);
  EXPECT_EQ(f->CreateClassByName(u"TUnitB"), nullptr);
}

}  // namespace
}  // namespace zp
