/*
 * Tests the queue-based read/write lock from several threads. A TStepThread runs its steps on one
 * thread of its own, which matters because holds belong to the thread that took them. Run is used
 * for steps that must finish, while Post returns a future that can be checked for being blocked
 * and later waited on with get. Most tests end by expecting a queue length of 0, which shows that
 * no record was left behind.
 */
#include "foundation/objects/lock_queue.h"

#include <gtest/gtest.h>

#include "step_thread.h"
#include "support/gtest_printers.h"

namespace zp {
namespace {

using test::StillBlocked;
using test::TStepThread;

// Gives the text of the exception f raised, or a marker that equals no expected message.
UnicodeString MessageOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const Exception& e) {
    return e.Message();
  }
  return u"<no exception>";
}

TEST(LockQueue, ReadersShareWriterWaitsForBothLaterReaderQueuesBehindWriter) {
  TOwned<TLockQueuedObject> q(New<TLockQueuedObject>());
  TStepThread a, b, w, r;
  a.Run([&] { q->LockRead(); });
  b.Run([&] { q->LockRead(); });
  auto writer = w.Post([&] { q->LockWrite(); });
  EXPECT_TRUE(StillBlocked(writer));
  auto lateReader = r.Post([&] { q->LockRead(); });
  EXPECT_TRUE(StillBlocked(lateReader));
  // The length counts holders and waiters alike: two readers inside, one writer and one late
  // reader waiting.
  EXPECT_EQ(q->LockQueueLength(), 4);

  a.Run([&] { q->UnlockRead(); });
  // One reader has left but b still holds the lock, so the writer may not enter yet.
  EXPECT_TRUE(StillBlocked(writer));
  b.Run([&] { q->UnlockRead(); });
  writer.get();
  EXPECT_TRUE(StillBlocked(lateReader));
  w.Run([&] { q->UnlockWrite(); });
  lateReader.get();
  r.Run([&] { q->UnlockRead(); });
  EXPECT_EQ(q->LockQueueLength(), 0);
}

TEST(LockQueue, TryLockWriteAgainstForeignReaderLeavesQueueAsItWas) {
  TOwned<TLockQueuedObject> q(New<TLockQueuedObject>());
  TStepThread reader;
  reader.Run([&] { q->LockRead(); });
  EXPECT_FALSE(q->TryLockWrite());
  // The failed attempt must take its own record out again. A leftover write record would make the
  // length 2 and block the read attempt that follows.
  EXPECT_EQ(q->LockQueueLength(), 1);
  EXPECT_TRUE(q->TryLockRead());  // readers still share
  q->UnlockRead();
  reader.Run([&] { q->UnlockRead(); });
  EXPECT_EQ(q->LockQueueLength(), 0);
  EXPECT_TRUE(q->TryLockWrite());
  q->UnlockWrite();
}

TEST(LockQueue, WriterReentersBothKindsAndRecordGoesWithLastReference) {
  TOwned<TLockQueuedObject> q(New<TLockQueuedObject>());
  q->LockWrite();
  EXPECT_TRUE(q->TryLockRead());
  EXPECT_TRUE(q->TryLockWrite());
  // The two nested takes are counted in the record the thread already has, so no new one joins the
  // queue.
  EXPECT_EQ(q->LockQueueLength(), 1);
  q->UnlockWrite();
  q->UnlockRead();
  // One write take is still open after these two releases, so the record has to stay.
  EXPECT_EQ(q->LockQueueLength(), 1);
  q->UnlockWrite();
  EXPECT_EQ(q->LockQueueLength(), 0);
}

TEST(LockQueue, ReaderAskingForWriteMovesAheadOfWaitingWriter) {
  TOwned<TLockQueuedObject> q(New<TLockQueuedObject>());
  TStepThread a, w;
  a.Run([&] { q->LockRead(); });
  auto writer = w.Post([&] { q->LockWrite(); });
  EXPECT_TRUE(StillBlocked(writer));
  a.Run([&] { q->LockWrite(); });  // would deadlock if it queued behind the writer
  EXPECT_TRUE(StillBlocked(writer));
  // Thread a holds both kinds, and the waiting writer can enter only after both are given back.
  a.Run([&] {
    q->UnlockWrite();
    q->UnlockRead();
  });
  writer.get();
  w.Run([&] { q->UnlockWrite(); });
  EXPECT_EQ(q->LockQueueLength(), 0);
}

// A release of a kind the thread does not hold is refused and changes nothing, so later writers are
// never wedged behind a record that cannot leave.
TEST(LockQueue, MismatchedUnlockRaisesAndLeavesCountsUnchanged) {
  struct TCase {
    const char* name;
    bool holdRead, holdWrite;
    TLockRecordType release;
  } cases[] = {
      {"read without record", false, false, ltRead},
      {"write without record", false, false, ltWrite},
      {"write while holding read", true, false, ltWrite},
      {"read while holding write", false, true, ltRead},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    TOwned<TLockQueuedObject> q(New<TLockQueuedObject>());
    if (c.holdRead) q->LockRead();
    if (c.holdWrite) q->LockWrite();
    // The length held before the wrong release is 0 or 1, depending on the case, and must be the
    // same afterwards.
    const NativeInt before = q->LockQueueLength();
    EXPECT_EQ(MessageOf([&] { c.release == ltRead ? q->UnlockRead() : q->UnlockWrite(); }),
              u"fatal lock error");
    EXPECT_EQ(q->LockQueueLength(), before);
    if (c.holdRead) q->UnlockRead();
    if (c.holdWrite) q->UnlockWrite();
    EXPECT_EQ(q->LockQueueLength(), 0);
    // A fresh thread asks for the write lock, which would fail if the refused release had left any
    // hold behind.
    TStepThread other;
    other.Run([&] {
      EXPECT_TRUE(q->TryLockWrite());
      q->UnlockWrite();
    });
  }
}

TEST(LockQueue, FreeWhenUnlockedFreesWithTheLastRelease) {
  // Kept as a raw pointer because the object frees itself at the last release; an owning pointer
  // would free it a second time.
  TLockQueuedObject* q = New<TLockQueuedObject>();
  q->LockRead();
  // Setting the flag while a read is held must not free the object yet.
  q->SetFreeWhenUnlocked(true);
  EXPECT_TRUE(IsLiveObject(q));
  q->UnlockRead();
  EXPECT_FALSE(IsLiveObject(q));
}

TEST(LockQueue, FakeQueuedObjectExcludesReadersFromEachOther) {
  TOwned<TFakeLockQueuedObject> q(New<TFakeLockQueuedObject>());
  TStepThread a;
  // The read is taken on another thread, so the refusals below come from a foreign holder and not
  // from this thread's own nested take.
  a.Run([&] { q->LockRead(); });
  EXPECT_FALSE(q->TryLockRead());
  EXPECT_FALSE(q->TryLockWrite(20));
  a.Run([&] { q->UnlockRead(); });
  EXPECT_TRUE(q->TryLockRead());
  q->UnlockRead();
}

TEST(LockQueue, InterfacedObjectDiesWithReferencesOnlyWhenAsked) {
  TInterfacedLockQueuedObject* o = New<TInterfacedLockQueuedObject>();
  {
    // Two references come and go while the flag is still unset, so the count falls back to zero
    // without freeing the object.
    IPtr<IUnknown> r1(o), r2(o);
    EXPECT_EQ(o->GetInterfaceCount(), 2);
  }
  ASSERT_TRUE(IsLiveObject(o));  // the owner still frees it
  o->SetDestroyWithReferences(true);
  { IPtr<IUnknown> r(o); }
  EXPECT_FALSE(IsLiveObject(o));
}

// Many threads mixing reads and writes: a writer is always alone (checked by a plain counter).
TEST(LockQueue, WritersAreExclusiveUnderContention) {
  TOwned<TLockQueuedObject> q(New<TLockQueuedObject>());
  // A plain int on purpose: its increments are protected by nothing but the write lock, so
  // overlapping writers could lose updates and spoil the final total.
  int value = 0;
  std::atomic<int> readers{0};
  std::atomic<bool> overlap{false};
  std::vector<std::thread> ts;
  for (int t = 0; t < 6; ++t)
    ts.emplace_back([&, t] {
      for (int i = 0; i < 40; ++i) {
        if ((i + t) % 3 == 0) {
          q->LockWrite();
          if (readers.load() != 0) overlap = true;
          ++value;
          q->UnlockWrite();
        } else {
          q->LockRead();
          // Raised after the read lock is taken and lowered before it is given back, so a writer
          // that sees a value other than 0 has overlapped a reader.
          ++readers;
          (void)value;
          --readers;
          q->UnlockRead();
        }
      }
    });
  for (auto& t : ts) t.join();
  EXPECT_FALSE(overlap);
  // Repeats the writers' condition to get the number of writes. Three neighbouring threads write
  // 14, 13 and 13 times, so six threads make 80.
  int expected = 0;
  for (int t = 0; t < 6; ++t)
    for (int i = 0; i < 40; ++i) expected += (i + t) % 3 == 0;
  EXPECT_EQ(value, expected);
  EXPECT_EQ(q->LockQueueLength(), 0);
}

}  // namespace
}  // namespace zp
