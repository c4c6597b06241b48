#include "foundation/objects/named_locks.h"

#include <algorithm>
#include <random>

#include "foundation/base/sysutils.h"
#include "foundation/base/log.h"
#include "foundation/base/tick_count.h"

namespace zp {

TNamedLocks* GNamedLocks = nullptr;

namespace {

// Entries still registered when a registry goes: freed one by one, a failure logged.
void FreeLogged(TObject* o) {
  try {
    FreeObject(o);
  } catch (const std::exception& e) {
    Log(u"Unable to free a named lock: " + ExceptionText(e));
  }
}

// Spare entries a registry keeps for reuse at most.
constexpr size_t kMaxSpareEntries = 16;

}  // namespace

void CreateGlobalNamedLocks() {
  if (!GNamedLocks) GNamedLocks = New<TNamedLocks>();
}

void FreeGlobalNamedLocks() {
  TNamedLocks* g = GNamedLocks;
  GNamedLocks = nullptr;
  FreeObject(g);
}

// The spin flag is an atomic, so a spin attempt never waits on the entry's object lock, which a
// thread-mode holder of the same name may hold while the registry lock is taken.
bool TNamedLock::TryGetSpin() {
  Int64 expected = 0;
  return SpinTaken.compare_exchange_strong(expected, 1);
}

void TNamedLock::ReleaseSpin() {
  Int64 v = SpinTaken.load();
  do {
    if (v <= 0) throw Exception(u"Too many spin releases!");
  } while (!SpinTaken.compare_exchange_weak(v, v - 1));
}

void TNamedLock::GetSpin() {
  thread_local std::minstd_rand gen(static_cast<unsigned>(GetCurrentThreadID()));
  for (;;) {
    Int64 v = SpinTaken.load();
    if (v == 0 && SpinTaken.compare_exchange_weak(v, 1)) return;
    Sleep(static_cast<Int64>(gen() % 100));
  }
}

void TNamedLockHandle::DoDangerousDestruction() {
  TBetterObject::DoDangerousDestruction();
  if (Owner) Owner->ReleaseLock(Name, false);
}

LongInt TNamedLocks::IndexOfKey(const UnicodeString& key) const {
  for (size_t i = 0; i < Locks.size(); ++i)
    if (Locks[i]->Name == key) return static_cast<LongInt>(i);
  return -1;
}

LongInt TNamedLocks::IndexOfLock(UnicodeStringView name) {
  const UnicodeString key = LowerCase(name);
  TObjectLockGuard g(this);
  return IndexOfKey(key);
}

TNamedLock* TNamedLocks::FindLock(UnicodeStringView name) {
  const UnicodeString key = LowerCase(name);
  TObjectLockGuard g(this);
  const LongInt i = IndexOfKey(key);
  return i < 0 ? nullptr : Locks[i];
}

bool TNamedLocks::TryGetLock(UnicodeStringView name, bool spin) {
  UnicodeString key = LowerCase(name);
  TObjectLockGuard g(this);
  const LongInt i = IndexOfKey(key);
  TNamedLock* l = i < 0 ? MakeEntry(std::move(key)) : Locks[i];
  return spin ? l->TryGetSpin() : l->TryLock();
}

TNamedLock* TNamedLocks::MakeEntry(UnicodeString&& key) {
  TNamedLock* l;
  if (Spares.empty()) {
    l = New<TNamedLock>();
  } else {
    l = Spares.back();
    Spares.pop_back();
  }
  l->Name = std::move(key);
  try {
    Locks.push_back(l);
  } catch (...) {
    l->Free();
    throw;
  }
  return l;
}

void TNamedLocks::GetLock(UnicodeStringView name, bool spin) {
  while (!TryGetLock(name, spin)) Sleep(1);
}

void TNamedLocks::ReleaseLock(UnicodeStringView name, bool spin) {
  const UnicodeString key = LowerCase(name);
  TObjectLockGuard g(this);
  const LongInt i = IndexOfKey(key);
  if (i < 0) throw ELockNotFound(u"Lock not found " + UnicodeString(name));
  TNamedLock* l = Locks[i];
  std::exception_ptr failure;
  try {
    if (spin)
      l->ReleaseSpin();
    else
      l->Unlock();
  } catch (...) {
    failure = std::current_exception();
  }
  // The entry goes once nobody holds it in either mode; freeing it earlier would free a lock that a
  // thread-mode holder still owns.
  if (l->GetLockCount() == 0 && l->SpinTaken.load() <= 0) {
    Locks.erase(Locks.begin() + i);
    if (Spares.size() < kMaxSpareEntries && l->SpinTaken.load() == 0) {
      l->Name.clear();
      Spares.push_back(l);
    } else {
      l->Free();
    }
  }
  if (failure) std::rethrow_exception(failure);
}

IPtr<IHolder<TNamedLockHandle>> TNamedLocks::MakeHandleH(UnicodeStringView name) {
  try {
    TNamedLockHandle* h = New<TNamedLockHandle>();
    h->Owner = this;
    h->Name = UnicodeString(name);
    return MakeHolder(h);
  } catch (...) {
    ReleaseLock(name, false);
    throw;
  }
}

IPtr<IHolder<TNamedLockHandle>> TNamedLocks::GetH(UnicodeStringView name) {
  GetLock(name, false);
  return MakeHandleH(name);
}

IPtr<IHolder<TNamedLockHandle>> TNamedLocks::TryGetH(UnicodeStringView name) {
  if (!TryGetLock(name, false)) return nullptr;
  return MakeHandleH(name);
}

UnicodeString TNamedLocks::GetLockDebug() {
  TObjectLockGuard g(this);
  UnicodeString s = u"Locks: ";
  for (TNamedLock* l : Locks) s += LowerCase(l->Name) + u" ";
  return s;
}

void TNamedLocks::DebugLocks() {
  Log(GetLockDebug());
}

void TNamedLocks::DoDangerousDestruction() {
  TSharedObject::DoDangerousDestruction();
  std::vector<TNamedLock*> left;
  {
    TObjectLockGuard g(this);
    left.swap(Locks);
    left.insert(left.end(), Spares.begin(), Spares.end());
    Spares.clear();
  }
  for (TNamedLock* l : left) FreeLogged(l);
}

// ---------------------------------------------------------------------------------------------------

LongInt TNamedRWLocks::IndexOfLock(UnicodeStringView name) {
  TObjectLockGuard g(this);
  const UnicodeString key = LowerCase(name);
  for (size_t i = 0; i < Locks.size(); ++i)
    if (Locks[i]->Name == key) return static_cast<LongInt>(i);
  return -1;
}

bool TNamedRWLocks::TryGetLock(UnicodeStringView name, bool write) {
  TObjectLockGuard g(this);
  const LongInt i = IndexOfLock(name);
  TNamedRWLock* l;
  if (i < 0) {
    l = New<TNamedRWLock>();
    l->Name = LowerCase(name);
    Locks.push_back(l);
  } else {
    l = Locks[i];
  }
  const bool ok = write ? l->TryLockWrite() : l->TryLockRead();
  if (!ok && l->LockQueueLength() == 0) {
    Locks.erase(std::find(Locks.begin(), Locks.end(), l));
    l->Free();
  }
  return ok;
}

void TNamedRWLocks::GetLock(UnicodeStringView name, bool write) {
  while (!TryGetLock(name, write)) Sleep(1);
}

void TNamedRWLocks::ReleaseLock(UnicodeStringView name, bool write) {
  TObjectLockGuard g(this);
  const LongInt i = IndexOfLock(name);
  if (i < 0) throw ELockNotFound(u"Lock not found " + UnicodeString(name));
  TNamedRWLock* l = Locks[i];
  if (write)
    l->UnlockWrite();
  else
    l->UnlockRead();
  if (l->LockQueueLength() == 0) {
    Locks.erase(Locks.begin() + i);
    l->Free();
  }
}

void TNamedRWLocks::DoDangerousDestruction() {
  TSharedObject::DoDangerousDestruction();
  std::vector<TNamedRWLock*> left;
  {
    TObjectLockGuard g(this);
    left.swap(Locks);
  }
  for (TNamedRWLock* l : left) FreeLogged(l);
}

}  // namespace zp
