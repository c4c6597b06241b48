/*
 * Exercises the locked list of object pointers from one and from several threads: binding to a
 * thread, removal, and who frees the items. An item is freed by FreeAndClear, or by the list's
 * destruction if OwnsObjects is set; Remove and Clear leave it alive, and the test frees it.
 * Entries can note their Id on destruction, which shows the order.
 */
#include "foundation/objects/shared_list.h"

#include <gtest/gtest.h>

#include "step_thread.h"
#include "support/gtest_printers.h"
#include "support/test_env.h"

namespace zp {
namespace {

using test::TStepThread;

class TEntry : public TBetterObject {
  ZP_CLASS(TEntry, TBetterObject)
 public:
  int Id = 0;
  // Belongs to the test; null means the destruction is not recorded.
  std::vector<int>* FreedOrder = nullptr;
  void DoDangerousDestruction() override {
    TBetterObject::DoDangerousDestruction();
    if (FreedOrder) FreedOrder->push_back(Id);
  }
};

using TEntryList = TSharedList<TEntry*>;

TEntry* NewEntry(int id, std::vector<int>* order = nullptr) {
  TEntry* e = New<TEntry>();
  e->Id = id;
  e->FreedOrder = order;
  return e;
}

TEST(SharedList, BoundListLogsForeignAddAndRefusesForeignAddList) {
  test::TLogCapture log;
  TOwned<TEntryList> l(New<TEntryList>());
  TOwned<TEntryList> src(New<TEntryList>());
  src->OwnsObjects = true;
  src->Add(NewEntry(1));
  // Binds the list to the test's own thread. A foreign Add is then logged but still carried out,
  // while a foreign AddList raises and adds nothing.
  l->RestrictedThreadID = GetCurrentThreadID();
  TStepThread other;
  NativeUInt otherId = 0;
  TEntry* e = NewEntry(2);
  other.Run([&] {
    otherId = GetCurrentThreadID();
    l->Add(e);
  });
  EXPECT_TRUE(l->Has(e));
  const UnicodeString expected = UnicodeString(1, char16_t(26)) + u"cC" + UnicodeString(1, char16_t(26)) +
                                 u"TSharedList is restricted to thread #" +
                                 IntToStr(static_cast<Int64>(GetCurrentThreadID())) +
                                 u" but you are accessing it from #" + IntToStr(static_cast<Int64>(otherId));
  EXPECT_TRUE(log.Contains(expected));
  other.Run([&] { EXPECT_THROW(l->AddList(src.get()), ECritical); });
  EXPECT_EQ(l->GetCount(), 1);
  // Emptied so that the check below sees only what the bound thread's own call logs.
  log.Clear();
  l->AddList(src.get());  // the bound thread itself
  EXPECT_EQ(l->GetCount(), 2);
  EXPECT_TRUE(log.Lines().empty());
  l->Clear();
  // This list owns nothing, so entry 2 is freed by hand; entry 1 belongs to src.
  e->Free();
}

TEST(SharedList, UnboundListAcceptsAnyThreadQuietly) {
  test::TLogCapture log;
  TOwned<TEntryList> l(New<TEntryList>());
  l->OwnsObjects = true;
  TStepThread other;
  other.Run([&] { l->Add(NewEntry(1)); });
  TOwned<TEntryList> src(New<TEntryList>());
  src->Add(l->GetItem(0));
  other.Run([&] { l->AddList(src.get()); });
  // One Add and one AddList have put the same pointer in twice, and doubling makes four. A loop
  // running to the live count would never end.
  l->AddList(l.get());  // onto itself: the items there at the start, doubled
  EXPECT_EQ(l->GetCount(), 4);
  EXPECT_EQ(l->GetCachedCount(), 4);
  EXPECT_TRUE(log.Lines().empty());
  TEntry* e = l->GetItem(0);
  l->Remove(e);  // every entry that holds it
  EXPECT_EQ(l->GetCount(), 0);
  e->Free();
}

TEST(SharedList, RemoveTakesEveryEntryAndIndexErrorsLeaveTheListUsable) {
  TOwned<TEntryList> l(New<TEntryList>());
  l->OwnsObjects = true;
  TEntry* a = NewEntry(1);
  TEntry* b = NewEntry(2);
  l->Add(a);
  l->Add(b);
  // The list is now a, a, b, so b is at index 2 and Remove has two entries to take out.
  l->Insert(0, a);
  EXPECT_EQ(l->IndexOf(b), 2);
  EXPECT_THROW(l->Delete(5), EArgumentOutOfRangeException);
  EXPECT_THROW(l->Insert(9, a), EArgumentOutOfRangeException);
  l->Remove(a);
  EXPECT_FALSE(l->Has(a));
  EXPECT_EQ(l->GetCount(), 1);
  EXPECT_TRUE(l->TryLock());  // the lock was released after the errors
  l->Unlock();
  // Remove did not free it although the list owns its objects, so this is the only free.
  a->Free();
}

TEST(SharedList, FreeAndClearFreesEachItemOnceLastFirst) {
  std::vector<int> order;
  TOwned<TEntryList> l(New<TEntryList>());
  for (int i = 1; i <= 3; ++i) l->Add(NewEntry(i, &order));
  // OwnsObjects is left off here: FreeAndClear frees the items regardless.
  l->FreeAndClear();
  EXPECT_EQ(order, (std::vector<int>{3, 2, 1}));
  EXPECT_EQ(l->GetCount(), 0);
}

TEST(SharedList, FreeAndClearFromTwoThreadsNeverFreesTwice) {
  // Two threads clear the same list at once, and several rounds give them more chances to collide.
  // Each entry must be freed by exactly one of them.
  for (int round = 0; round < 5; ++round) {
    SCOPED_TRACE(round);
    TOwned<TEntryList> l(New<TEntryList>());
    std::vector<TEntry*> all;
    for (int i = 0; i < 200; ++i) {
      all.push_back(NewEntry(i));
      l->Add(all.back());
    }
    std::thread t1([&] { l->FreeAndClear(); });
    std::thread t2([&] { l->FreeAndClear(); });
    t1.join();
    t2.join();
    EXPECT_EQ(l->GetCount(), 0);
    for (TEntry* e : all) EXPECT_FALSE(IsLiveObject(e));
  }
}

TEST(SharedList, DestructionFreesItemsOnlyWhenOwning) {
  std::vector<int> order;
  TEntry* a = NewEntry(1, &order);
  TEntry* b = NewEntry(2, &order);
  {
    TOwned<TEntryList> l(New<TEntryList>());
    l->Add(a);
    l->Add(b);
  }
  // The first list did not own the entries, so they survive it and can go into a second list,
  // which frees them last first.
  EXPECT_TRUE(IsLiveObject(a));
  {
    TOwned<TEntryList> l(New<TEntryList>());
    l->OwnsObjects = true;
    l->Add(a);
    l->Add(b);
  }
  EXPECT_EQ(order, (std::vector<int>{2, 1}));
}

TEST(SharedList, AddAndRemoveFromEightThreads) {
  TOwned<TEntryList> l(New<TEntryList>());
  std::vector<std::thread> ts;
  for (int t = 0; t < 8; ++t)
    ts.emplace_back([&] {
      std::vector<TEntry*> mine;
      for (int i = 0; i < 100; ++i) {
        mine.push_back(NewEntry(i));
        l->Add(mine.back());
      }
      // Each thread removes and frees only entries it made, so no thread can free another's, while
      // Has and Remove still search a list that the others are changing.
      for (TEntry* e : mine) {
        EXPECT_TRUE(l->Has(e));
        l->Remove(e);
        e->Free();
      }
    });
  for (auto& t : ts) t.join();
  EXPECT_EQ(l->GetCount(), 0);
}

}  // namespace
}  // namespace zp
