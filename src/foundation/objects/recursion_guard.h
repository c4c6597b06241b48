// NoRecurse runs a procedure unless one under the same guard name is already running anywhere in the
// process. AL is the process-wide application lock; TFakeLock stands in for it doing nothing.
// BetterFileOpen/BetterFileCreate adapt a four-argument open/create to the platform's calls.
#pragma once

#include <functional>
#include <vector>

#include "foundation/objects/shared_object.h"

namespace zp {

class TRecursionLockList;

class TRecursionLock : public TBetterObject {
  ZP_CLASS(TRecursionLock, TBetterObject)
 public:
  TRecursionLockList* Owner = nullptr;
  UnicodeString Name;  // lower case
  void DoDangerousDestruction() override;
};

class TRecursionLockList : public TSharedObject {
  ZP_CLASS(TRecursionLockList, TSharedObject)
 public:
  void NoRecurse(UnicodeStringView name, const std::function<void()>& proc);
  // A holder while the name is free (the name is taken until the holder goes), else an empty reference.
  IPtr<IHolder<TRecursionLock>> TryGetRecursion(UnicodeStringView name);
  bool IsActive(UnicodeStringView name);

 private:
  friend class TRecursionLock;
  std::vector<UnicodeString> ActiveNames;
};

void NoRecurse(UnicodeStringView name, const std::function<void()>& proc);

class TAppLock : public TSharedObject {
  ZP_CLASS(TAppLock, TSharedObject)
};

class TFakeLock : public TObject {
  ZP_CLASS(TFakeLock, TObject)
 public:
  void Lock() {}
  void Unlock() {}
};

// The application lock, made by its unit's start.
extern TAppLock* AL;
// The unit starts: the global guard list and AL. The finishes free them.
void CreateGlobalRecursionLocks();
void FreeGlobalRecursionLocks();
void CreateGlobalAppLock();
void FreeGlobalAppLock();

// The platform's open with fileName and mode (fmOpenRead, fmOpenWrite, fmOpenReadWrite); rights and
// flags are not used. A handle, or -1.
LongInt BetterFileOpen(UnicodeStringView fileName, LongWord mode, LongWord rights, LongWord flags);
// The platform's create with fileName and rights (permission bits; 0 = 0666 before the umask); mode
// and flags are not used. A handle, or -1.
LongInt BetterFileCreate(UnicodeStringView fileName, LongWord mode, LongWord rights, LongWord flags);

}  // namespace zp
