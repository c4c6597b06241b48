// Locks taken by name. An entry exists only while somebody holds it; names compare without regard to
// case. Thread mode: a re-entrant lock owned by the thread that took it. Spin mode: a taken/free flag
// that any thread may release.
#pragma once

#include <atomic>
#include <memory>
#include <utility>
#include <vector>

#include "foundation/objects/lock_queue.h"
#include "foundation/objects/shared_object.h"

namespace zp {

class TNamedLocks;

class TNamedLock final : public TSharedObject {
  ZP_CLASS(TNamedLock, TSharedObject)
 public:
  UnicodeString Name;               // lower case
  std::atomic<Int64> SpinTaken{0};  // 0 free, 1 taken in spin mode

  bool TryGetSpin();
  // Raises "Too many spin releases!" when the flag is not taken, leaving it unchanged.
  void ReleaseSpin();
  void GetSpin();

 private:
  friend class TNamedLocks;
  UInt64 Hash = 0;   // of Name, picks the entry's stripe and skips most comparisons
  Int64 Listed = 0;  // the entry's place in the registry's order of listing
};

// Gives its lock back when it is destroyed (the holder of GetH).
class TNamedLockHandle : public TBetterObject {
  ZP_CLASS(TNamedLockHandle, TBetterObject)
 public:
  TNamedLocks* Owner = nullptr;
  UnicodeString Name;
  void DoDangerousDestruction() override;
};

// The entries are spread over stripes by a hash of the lower-cased name, each stripe with a lock of
// its own, so threads taking different names do not queue on one lock. The stripes together form the
// registry's list; its order is the order in which the entries were listed.
class TNamedLocks : public TSharedObject {
  ZP_CLASS(TNamedLocks, TSharedObject)
 public:
  TNamedLocks();
  ~TNamedLocks() override;
  bool TryGetLock(UnicodeStringView name, bool spin = false);
  void GetLock(UnicodeStringView name, bool spin = false);
  void ReleaseLock(UnicodeStringView name, bool spin = false);
  IPtr<IHolder<TNamedLockHandle>> GetH(UnicodeStringView name);
  IPtr<IHolder<TNamedLockHandle>> TryGetH(UnicodeStringView name);
  TNamedLock* FindLock(UnicodeStringView name);
  LongInt IndexOfLock(UnicodeStringView name);
  UnicodeString GetLockDebug();
  void DebugLocks();
  void DoDangerousDestruction() override;

 private:
  struct TStripe;
  struct TTable;
  class TStripeGuard;
  class TAllStripes;
  IPtr<IHolder<TNamedLockHandle>> MakeHandleH(UnicodeStringView name);
  TStripe& StripeOf(UInt64 hash) const;
  // The caller holds the stripe's lock: an entry for name, the stripe's spare or a new one, listed.
  TNamedLock* MakeEntry(TStripe& stripe, UInt64 hash, UnicodeStringView name);
  std::unique_ptr<TTable> FTable;
};

class TNamedRWLock : public TLockQueuedObject {
  ZP_CLASS(TNamedRWLock, TLockQueuedObject)
 public:
  UnicodeString Name;
};

class TNamedRWLocks : public TSharedObject {
  ZP_CLASS(TNamedRWLocks, TSharedObject)
 public:
  bool TryGetLock(UnicodeStringView name, bool write);
  void GetLock(UnicodeStringView name, bool write);
  void ReleaseLock(UnicodeStringView name, bool write);
  LongInt IndexOfLock(UnicodeStringView name);
  void DoDangerousDestruction() override;

 private:
  std::vector<TNamedRWLock*> Locks;
};

// The process-wide registry, made by the base-object unit's start.
extern TNamedLocks* GNamedLocks;
void CreateGlobalNamedLocks();
void FreeGlobalNamedLocks();

// Holds a named lock of the process-wide registry for its lifetime.
class TNamedLockHold {
 public:
  explicit TNamedLockHold(UnicodeString name) : FName(std::move(name)) { GNamedLocks->GetLock(FName); }
  ~TNamedLockHold() { GNamedLocks->ReleaseLock(FName); }
  TNamedLockHold(const TNamedLockHold&) = delete;
  TNamedLockHold& operator=(const TNamedLockHold&) = delete;

 private:
  UnicodeString FName;
};

}  // namespace zp
