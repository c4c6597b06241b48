// Locks taken by name. An entry exists only while somebody holds it; names compare without regard to
// case. Thread mode: a re-entrant lock owned by the thread that took it. Spin mode: a taken/free flag
// that any thread may release.
#pragma once

#include <atomic>
#include <vector>

#include "foundation/objects/lock_queue.h"
#include "foundation/objects/shared_object.h"

namespace zp {

class TNamedLocks;

class TNamedLock : public TSharedObject {
  ZP_CLASS(TNamedLock, TSharedObject)
 public:
  UnicodeString Name;               // lower case
  std::atomic<Int64> SpinTaken{0};  // 0 free, 1 taken in spin mode

  bool TryGetSpin();
  // Raises "Too many spin releases!" when the flag is not taken, leaving it unchanged.
  void ReleaseSpin();
  void GetSpin();
};

// Gives its lock back when it is destroyed (the holder of GetH).
class TNamedLockHandle : public TBetterObject {
  ZP_CLASS(TNamedLockHandle, TBetterObject)
 public:
  TNamedLocks* Owner = nullptr;
  UnicodeString Name;
  void DoDangerousDestruction() override;
};

class TNamedLocks : public TSharedObject {
  ZP_CLASS(TNamedLocks, TSharedObject)
 public:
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
  IPtr<IHolder<TNamedLockHandle>> MakeHandleH(UnicodeStringView name);
  // The caller holds the registry lock; key is lower case.
  LongInt IndexOfKey(const UnicodeString& key) const;
  // The caller holds the registry lock: an entry for key, taken from the spares or made.
  TNamedLock* MakeEntry(UnicodeString&& key);
  std::vector<TNamedLock*> Locks;
  // Entries nobody holds any more, kept (outside Locks, so invisible to lookups) for the next name
  // taken: taking and giving back a name would otherwise create and free an entry each time.
  std::vector<TNamedLock*> Spares;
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

}  // namespace zp
