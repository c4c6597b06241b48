// TSharedObject: a TBetterObject with a re-entrant lock of its own, counted Lock/Unlock, immediate and
// timed TryLock, an optional lock time-out (ELockTimeout) and LockI, a holder that unlocks when released.
#pragma once

#include <atomic>

#include "foundation/objects/holders.h"
#include "foundation/platform/critical_section.h"

namespace zp {

class TSharedObject;

// Unlocks its target when it is destroyed.
class TLifeLock : public TBetterObject {
  ZP_CLASS(TLifeLock, TBetterObject)
 public:
  TSharedObject* Target = nullptr;
  ~TLifeLock() override;
};

class TSharedObject : public TObjectWithContext {
  ZP_CLASS(TSharedObject, TObjectWithContext)
 public:
  TSharedObject();
  ~TSharedObject() override;

  virtual void Lock() { LockHere(); }
  virtual void Unlock() { UnlockHere(); }
  virtual bool TryLock();
  virtual bool TryLock(LongInt timeoutMs);
  void L() { Lock(); }
  void UL() { Unlock(); }
  bool TL() { return TryLock(); }
  bool TL(LongInt timeoutMs) { return TryLock(timeoutMs); }
  IPtr<IHolder<TLifeLock>> LockI();
  void LockSlow();
  void SetSpinCount(NativeInt n) { SpinCount = n; }
  Int64 GetLockCount() const { return FLockCount.load(); }

  NativeInt SpinCount = 0;
  std::atomic<Int64> LockTimeout{0};
  TCLXCriticalSection ObjectLock;

 protected:
  // This object's own locking, which Lock and Unlock run: a class whose Lock and Unlock are final can
  // take and give back its lock without a virtual call (the row set does so for every cell).
  [[gnu::always_inline]] void LockHere() {
    if (LockTimeout.load(std::memory_order_relaxed) != 0) {
      LockSlow();
      return;
    }
    ECS(ObjectLock);
    CountLock(1);
  }
  [[gnu::always_inline]] void UnlockHere() {
    if (!ObjectLock.LockObject->IsHeldByCurrentThread()) RaiseUnlockNotHeld();
    CountLock(-1);
    ObjectLock.LockObject->UnlockHeld();
  }
  // Taking and giving back the lock around a short step that neither looks at the lock count, nor
  // gives the lock back itself, nor takes it again inside (the row set's cell accessors, once per cell).
  // The count is left as it is: only the holder changes it, and another thread reads it without any
  // ordering to the inside of such a step, so it may as well have read it before or after the step. The
  // thread the lock leans towards enters without the owner's bookkeeping (TReentrantLock::EnterStep).
  // That takes the loads and stores of both out of a path that runs by the million. EnterStepHere's
  // answer goes back to LeaveStepHere.
  using TStepEntry = TReentrantLock::TStepEntry;
  [[gnu::always_inline]] TStepEntry EnterStepHere() {
    if (__builtin_expect(LockTimeout.load(std::memory_order_relaxed) != 0, 0)) {
      LockSlow();  // which counts the take
      CountLock(-1);
      return TReentrantLock::seLocked;
    }
    if (__builtin_expect(ObjectLock.ReentryYield > 0, 0)) ReentryPause(ObjectLock);
    return ObjectLock.LockObject->EnterStep();
  }
  [[gnu::always_inline]] void LeaveStepHere(TStepEntry entry) { ObjectLock.LockObject->LeaveStep(entry); }

 private:
  [[noreturn]] void RaiseUnlockNotHeld();
  // Changed only by the thread that holds the lock, so a plain load and store suffice (no atomic
  // read-modify-write on every lock and unlock); other threads may read it at any time.
  std::atomic<Int64> FLockCount{0};
  [[gnu::always_inline]] void CountLock(Int64 delta) {
    FLockCount.store(FLockCount.load(std::memory_order_relaxed) + delta, std::memory_order_relaxed);
  }
};

// Lock; work; unlock, also on an exception.
class TObjectLockGuard {
 public:
  explicit TObjectLockGuard(TSharedObject* o) : FObj(o) { FObj->Lock(); }
  ~TObjectLockGuard() noexcept(false) { FObj->Unlock(); }
  TObjectLockGuard(const TObjectLockGuard&) = delete;
  TObjectLockGuard& operator=(const TObjectLockGuard&) = delete;

 private:
  TSharedObject* FObj;
};

}  // namespace zp
