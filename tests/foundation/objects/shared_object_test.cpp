/*
 * Pins down how a TSharedObject's lock behaves: it is counted and re-entrant for its owning
 * thread, gives up after a limit, refuses an Unlock from a thread that does not own it, and can be
 * held through the object LockI returns. Since the owner would simply re-enter, contention needs a
 * second OS thread; TForeignHolder supplies one that owns the lock between its constructor and
 * destructor while the test thread tries to get in. GetLockCount reports holds of whichever thread
 * has them, so the tests read it to prove that failed attempts change nothing.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "foundation/objects/shared_object.h"
#include "foundation/base/tick_count.h"
#include "support/gtest_printers.h"

namespace zp {
namespace {

class TLockable : public TSharedObject {
  ZP_CLASS(TLockable, TSharedObject)
};

// Holds the object's lock on another OS thread until released.
class TForeignHolder {
 public:
  explicit TForeignHolder(TSharedObject* o)
      : FThread([this, o] {
          o->Lock();
          FHeld = true;
          while (!FRelease) Sleep(1);
          o->Unlock();
        }) {
    while (!FHeld) Sleep(1);
  }
  ~TForeignHolder() {
    FRelease = true;
    FThread.join();
  }

 private:
  std::atomic<bool> FHeld{false}, FRelease{false};
  // Declared after the flags because members are built in declaration order: the thread starts at
  // once and must find FHeld and FRelease already constructed.
  std::thread FThread;
};

TEST(SharedObject, CountedReentrantLock) {
  TOwned<TLockable> o(New<TLockable>());
  o->Lock();
  o->Lock();
  EXPECT_EQ(o->GetLockCount(), 2);
  o->Unlock();
  o->Unlock();
  EXPECT_EQ(o->GetLockCount(), 0);
  std::atomic<bool> got{false};
  // Another thread has to try, as TryLock here would succeed by re-entry even if one hold were
  // left.
  std::thread t([&] {
    got = o->TryLock();
    if (got) o->Unlock();
  });
  t.join();
  EXPECT_TRUE(got);
}

TEST(SharedObject, TryLockAgainstForeignHolder) {
  TOwned<TLockable> o(New<TLockable>());
  TForeignHolder holder(o.get());
  EXPECT_FALSE(o->TryLock());
  const Int64 start = GetTicker();
  EXPECT_FALSE(o->TryLock(50));
  EXPECT_GE(GetTimeSince(start), 50);
  EXPECT_EQ(o->GetLockCount(), 1);
}

TEST(SharedObject, LockTimeoutMessage) {
  TOwned<TLockable> o(New<TLockable>());
  o->LockTimeout = 100;
  {
    TForeignHolder holder(o.get());
    const Int64 start = GetTicker();
    try {
      o->Lock();
      FAIL() << "lock must time out";
    } catch (const ELockTimeout& e) {
      EXPECT_EQ(e.Message(), u"Failed to lock TLockable:lock timeout waiting for TLockable");
    }
    EXPECT_GE(GetTimeSince(start), 100);
    EXPECT_EQ(o->GetLockCount(), 1);
  }
  o->Lock();
  EXPECT_EQ(o->GetLockCount(), 1);
  o->Unlock();
}

TEST(SharedObject, UnlockFromForeignThreadRaisesAndChangesNothing) {
  TOwned<TLockable> o(New<TLockable>());
  o->Lock();
  bool raised = false;
  std::thread t([&] {
    try {
      o->Unlock();
    } catch (const ECritical&) {
      raised = true;
    }
  });
  t.join();
  EXPECT_TRUE(raised);
  EXPECT_EQ(o->GetLockCount(), 1);
  o->Unlock();
}

TEST(SharedObject, LockIHolderUnlocksOnRelease) {
  TOwned<TLockable> o(New<TLockable>());
  try {
    auto l = o->LockI();
    EXPECT_EQ(o->GetLockCount(), 1);
    throw std::runtime_error("work failed");
  } catch (const std::runtime_error&) {
  }
  // Unwinding destroyed l before the handler was entered, which released its hold.
  EXPECT_EQ(o->GetLockCount(), 0);

  // Abandoning the holder keeps the lock until the TLifeLock itself is freed.
  TLifeLock* life = nullptr;
  {
    auto l = o->LockI();
    life = l->GetHolding();
    l->Abandon();
  }
  EXPECT_EQ(o->GetLockCount(), 1);
  life->Free();
  EXPECT_EQ(o->GetLockCount(), 0);
}

}  // namespace
}  // namespace zp
