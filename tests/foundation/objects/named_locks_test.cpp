#include "foundation/objects/named_locks.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "foundation/base/sysutils.h"

#include "step_thread.h"
#include "support/gtest_printers.h"

namespace zp {
namespace {

using test::StillBlocked;
using test::TStepThread;

class NamedLocks : public ::testing::Test {
 protected:
  TOwned<TNamedLocks> L{New<TNamedLocks>()};
};

TEST_F(NamedLocks, NamesCompareWithoutCaseAcrossThreads) {
  TStepThread a, b;
  a.Run([&] { L->GetLock(u"Index"); });
  b.Run([&] { EXPECT_FALSE(L->TryGetLock(u"INDEX")); });
  EXPECT_EQ(L->GetLockDebug(), u"Locks: index ");
  auto waiter = b.Post([&] { L->GetLock(u"iNdEx"); });
  EXPECT_TRUE(StillBlocked(waiter));
  a.Run([&] { L->ReleaseLock(u"index"); });
  waiter.get();
  b.Run([&] { L->ReleaseLock(u"INDEX"); });
  EXPECT_EQ(L->GetLockDebug(), u"Locks: ");
}

TEST_F(NamedLocks, ThreadModeIsReentrantAndCountsEachTake) {
  L->GetLock(u"x");
  EXPECT_TRUE(L->TryGetLock(u"X"));
  L->ReleaseLock(u"x");
  EXPECT_EQ(L->IndexOfLock(u"x"), 0);
  L->ReleaseLock(u"x");
  EXPECT_EQ(L->IndexOfLock(u"x"), -1);
  EXPECT_EQ(L->FindLock(u"x"), nullptr);
}

TEST_F(NamedLocks, SpinLockTakenOnOneThreadIsReleasedOnAnother) {
  TStepThread a, b;
  a.Run([&] { EXPECT_TRUE(L->TryGetLock(u"cache", true)); });
  EXPECT_FALSE(L->TryGetLock(u"cache", true));
  a.Run([&] { EXPECT_FALSE(L->TryGetLock(u"cache", true)); });  // not even the taker twice
  b.Run([&] { L->ReleaseLock(u"Cache", true); });
  EXPECT_EQ(L->IndexOfLock(u"cache"), -1);
  EXPECT_TRUE(L->TryGetLock(u"cache", true));
  L->ReleaseLock(u"cache", true);
}

TEST_F(NamedLocks, ReleaseErrors) {
  try {
    L->ReleaseLock(u"never-taken");
    FAIL() << "no exception";
  } catch (const ELockNotFound& e) {
    EXPECT_EQ(e.Message(), u"Lock not found never-taken");
  }
  // A spin release with the flag not taken: refused, nothing changes, the name stays usable.
  L->GetLock(u"mixed");
  try {
    L->ReleaseLock(u"mixed", true);
    FAIL() << "no exception";
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), u"Too many spin releases!");
  }
  ASSERT_NE(L->FindLock(u"mixed"), nullptr);
  EXPECT_EQ(L->FindLock(u"mixed")->SpinTaken.load(), 0);
  L->ReleaseLock(u"mixed");
  EXPECT_EQ(L->IndexOfLock(u"mixed"), -1);
  EXPECT_TRUE(L->TryGetLock(u"mixed", true));
  L->ReleaseLock(u"mixed", true);
  EXPECT_EQ(L->GetLockDebug(), u"Locks: ");
}

// One name held in both modes: the entry stays until both holders have let go.
TEST_F(NamedLocks, EntryStaysWhileEitherModeHoldsIt) {
  TStepThread a;
  a.Run([&] { L->GetLock(u"both"); });
  EXPECT_TRUE(L->TryGetLock(u"both", true));
  L->ReleaseLock(u"both", true);
  EXPECT_NE(L->FindLock(u"both"), nullptr);
  EXPECT_FALSE(L->TryGetLock(u"both"));
  a.Run([&] { L->ReleaseLock(u"both"); });
  EXPECT_EQ(L->FindLock(u"both"), nullptr);
}

TEST_F(NamedLocks, HoldersGiveTheLockBack) {
  TStepThread other;
  {
    IPtr<IHolder<TNamedLockHandle>> h = L->GetH(u"Folder");
    ASSERT_TRUE(h);
    EXPECT_EQ(h->o()->Name, u"Folder");
    other.Run([&] { EXPECT_FALSE(L->TryGetH(u"folder")); });
  }
  EXPECT_EQ(L->IndexOfLock(u"folder"), -1);
  other.Run([&] {
    auto h = L->TryGetH(u"folder");
    EXPECT_TRUE(h);
  });
  EXPECT_EQ(L->GetLockDebug(), u"Locks: ");
}

TEST_F(NamedLocks, GuardsAPlainCounterAcrossThreads) {
  int counter = 0;
  std::vector<std::thread> ts;
  for (int t = 0; t < 8; ++t)
    ts.emplace_back([&, t] {
      for (int i = 0; i < 50; ++i) {
        const bool spin = (t % 2) == 1;
        // Spin and thread mode on different names; each name guards its own counter half.
        L->GetLock(spin ? u"Counter-S" : u"counter-t", spin);
        if (!spin) ++counter;
        L->ReleaseLock(spin ? u"counter-s" : u"COUNTER-T", spin);
      }
    });
  for (auto& t : ts) t.join();
  EXPECT_EQ(counter, 4 * 50);
  EXPECT_EQ(L->GetLockDebug(), u"Locks: ");
}

// More names than the registry spreads its entries over, so some share a place: the list keeps the
// order in which the names were taken, a release leaves the others where they were, and a name taken
// again (on a reused entry) goes to the end under its own name.
TEST_F(NamedLocks, ListsNamesInTheOrderTheyWereTaken) {
  std::vector<UnicodeString> held;
  auto listing = [&] {
    UnicodeString s = u"Locks: ";
    for (const UnicodeString& n : held) s += LowerCase(n) + u" ";
    return s;
  };
  for (int i = 0; i < 40; ++i) {
    held.push_back(u"Name-" + IntToStr(i));
    L->GetLock(held.back());
  }
  EXPECT_EQ(L->GetLockDebug(), listing());
  for (int i = 0; i < 40; ++i) EXPECT_EQ(L->IndexOfLock(UpperCase(held[i])), i) << i;

  for (int i = 39; i >= 0; i -= 3) L->ReleaseLock(held[i]);
  std::vector<UnicodeString> kept;
  for (int i = 0; i < 40; ++i)
    if ((39 - i) % 3 != 0) kept.push_back(held[i]);
  held = kept;
  EXPECT_EQ(L->GetLockDebug(), listing());

  for (const UnicodeString& n : {UnicodeString(u"Other-A"), UnicodeString(u"NAME-39")}) {
    L->GetLock(n);
    held.push_back(n);
  }
  EXPECT_EQ(L->GetLockDebug(), listing());
  EXPECT_EQ(L->IndexOfLock(u"name-39"), static_cast<LongInt>(held.size()) - 1);
  ASSERT_NE(L->FindLock(u"other-a"), nullptr);
  EXPECT_EQ(L->FindLock(u"other-a")->Name, u"other-a");

  for (const UnicodeString& n : held) L->ReleaseLock(n);
  EXPECT_EQ(L->GetLockDebug(), u"Locks: ");
}

// A thread-mode release from a thread that does not hold the lock is refused; the holder keeps it.
TEST_F(NamedLocks, ReleaseFromAnotherThreadIsRefused) {
  TStepThread other;
  L->GetLock(u"owned");
  other.Run([&] { EXPECT_THROW(L->ReleaseLock(u"OWNED"), ECritical); });
  other.Run([&] { EXPECT_FALSE(L->TryGetLock(u"owned")); });
  EXPECT_EQ(L->GetLockDebug(), u"Locks: owned ");
  L->ReleaseLock(u"owned");
  EXPECT_EQ(L->FindLock(u"owned"), nullptr);
}

// Threads hammering a few dozen names in both modes, names written in varying case: never two inside
// one name at once, no update lost, and every entry gone at the end.
TEST_F(NamedLocks, ManyThreadsOnSharedNamesNeverOverlap) {
  constexpr int kNames = 24, kThreads = 8, kRounds = 300;
  std::vector<std::atomic<int>> inside(kNames);
  std::vector<int> counts(kNames, 0);
  std::vector<std::thread> ts;
  for (int t = 0; t < kThreads; ++t)
    ts.emplace_back([&, t] {
      for (int r = 0; r < kRounds; ++r) {
        const int n = (r * 5 + t % 3) % kNames;  // threads t, t + 3 and t + 6 meet on one name
        const bool spin = n % 3 == 0;
        const UnicodeString name = (r % 2 ? u"Shared-" : u"sHARED-") + IntToStr(n);
        L->GetLock(name, spin);
        if (!spin && r % 4 == 0) L->GetLock(LowerCase(name));  // taken twice by its owner
        EXPECT_EQ(inside[n].fetch_add(1), 0) << "two threads inside " << n;
        ++counts[n];
        inside[n].fetch_sub(1);
        if (!spin && r % 4 == 0) L->ReleaseLock(UpperCase(name));
        L->ReleaseLock(name, spin);
      }
    });
  for (auto& t : ts) t.join();
  int total = 0;
  for (int c : counts) total += c;
  EXPECT_EQ(total, kThreads * kRounds);
  EXPECT_EQ(L->GetLockDebug(), u"Locks: ");
}

TEST(NamedRWLocks, ReadersShareWritersWaitEntryGoesWhenEmpty) {
  TOwned<TNamedRWLocks> L(New<TNamedRWLocks>());
  TStepThread a, b;
  a.Run([&] { EXPECT_TRUE(L->TryGetLock(u"Book", false)); });
  b.Run([&] { EXPECT_TRUE(L->TryGetLock(u"book", false)); });
  EXPECT_FALSE(L->TryGetLock(u"BOOK", true));
  a.Run([&] { L->ReleaseLock(u"book", false); });
  b.Run([&] { L->ReleaseLock(u"book", false); });
  EXPECT_EQ(L->IndexOfLock(u"book"), -1);
  L->GetLock(u"book", true);
  L->ReleaseLock(u"book", true);
  EXPECT_THROW(L->ReleaseLock(u"book", true), ELockNotFound);
}

}  // namespace
}  // namespace zp
