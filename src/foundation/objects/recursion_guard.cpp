/*
 * Keeps one process-wide list of lower-cased names in use and ties each entry to a holder, so that
 * letting the holder go frees the name. The free NoRecurse goes through GuardList, which builds
 * the list on demand, to TryGetRecursion; the lock's destruction step takes the name out again.
 * The rest creates and frees AL and wraps the platform's open and create calls.
 */
#include "foundation/objects/recursion_guard.h"

#include <algorithm>
#include <mutex>

#include "foundation/base/sysutils.h"
#include "foundation/platform/file_system.h"
#include "foundation/base/utf.h"

namespace zp {

TAppLock* AL = nullptr;

namespace {

std::mutex gGuardInit;
TRecursionLockList* gRecursionList = nullptr;

TRecursionLockList* GuardList() {
  std::lock_guard g(gGuardInit);
  // Made on demand when the unit start has not run (tests, early start-up code).
  if (!gRecursionList) gRecursionList = New<TRecursionLockList>();
  return gRecursionList;
}

}  // namespace

void CreateGlobalRecursionLocks() {
  GuardList();
}

void FreeGlobalRecursionLocks() {
  TRecursionLockList* l;
  {
    // The pointer is detached under the mutex and freed after it is released, so the list's
    // destruction does not run inside gGuardInit.
    std::lock_guard g(gGuardInit);
    l = gRecursionList;
    gRecursionList = nullptr;
  }
  FreeObject(l);
}

void CreateGlobalAppLock() {
  if (!AL) AL = New<TAppLock>();
}

void FreeGlobalAppLock() {
  TAppLock* a = AL;
  AL = nullptr;
  FreeObject(a);
}

void TRecursionLock::DoDangerousDestruction() {
  TBetterObject::DoDangerousDestruction();
  // A lock that was never entered in a list has no Owner and has nothing to take out.
  if (!Owner) return;
  TObjectLockGuard g(Owner);
  auto& names = Owner->ActiveNames;
  auto it = std::find(names.begin(), names.end(), Name);
  if (it != names.end()) names.erase(it);
}

IPtr<IHolder<TRecursionLock>> TRecursionLockList::TryGetRecursion(UnicodeStringView name) {
  const UnicodeString key = LowerCase(name);
  TObjectLockGuard g(this);
  if (std::find(ActiveNames.begin(), ActiveNames.end(), key) != ActiveNames.end()) return nullptr;
  TRecursionLock* rl = New<TRecursionLock>();
  rl->Name = key;
  IPtr<IHolder<TRecursionLock>> h = MakeHolder(rl);
  ActiveNames.push_back(key);
  // Owner is set only once the name is listed: if push_back throws, the lock is still unowned and
  // its destruction leaves the list alone.
  rl->Owner = this;
  return h;
}

bool TRecursionLockList::IsActive(UnicodeStringView name) {
  const UnicodeString key = LowerCase(name);
  TObjectLockGuard g(this);
  return std::find(ActiveNames.begin(), ActiveNames.end(), key) != ActiveNames.end();
}

void TRecursionLockList::NoRecurse(UnicodeStringView name, const std::function<void()>& proc) {
  IPtr<IHolder<TRecursionLock>> h = TryGetRecursion(name);
  // A taken name means return at once, without waiting and without running proc. Otherwise h keeps
  // the name until proc returns or throws.
  if (!h) return;
  proc();
}

void NoRecurse(UnicodeStringView name, const std::function<void()>& proc) {
  GuardList()->NoRecurse(name, proc);
}

LongInt BetterFileOpen(UnicodeStringView fileName, LongWord mode, LongWord /*rights*/, LongWord /*flags*/) {
  // The low two bits of the mode are the access: 1 write, 2 read and write, anything else read.
  const LongWord access =
      (mode & 3) == 1 ? fsys::ofWrite : ((mode & 3) == 2 ? fsys::ofReadWrite : fsys::ofRead);
  const int fd = fsys::Open(StringToUTF8(fileName), access, 0666);
  return fd < 0 ? -1 : fd;
}

LongInt BetterFileCreate(UnicodeStringView fileName, LongWord /*mode*/, LongWord rights, LongWord /*flags*/) {
  // The mask keeps the permission and set-id bits and drops file-type bits: 0100644 becomes 0644.
  const LongWord perms = rights ? (rights & 07777) : 0666;
  const int fd =
      fsys::Open(StringToUTF8(fileName), fsys::ofReadWrite | fsys::ofCreate | fsys::ofTruncate, perms);
  return fd < 0 ? -1 : fd;
}

}  // namespace zp
