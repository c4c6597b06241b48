#include "foundation/objects/named_locks.h"

#include <algorithm>
#include <random>
#include <thread>
#include <utility>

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

// Stripes of a registry. Each keeps at most one spare entry, so a registry keeps at most 16.
constexpr size_t kStripes = 16;
constexpr int kStripeSpinTries = 64;

void CpuRelax() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#endif
}

// A stripe is held for a handful of steps (a lookup, a list change; never a wait for a named lock), so
// its lock is one flag: leaving it is a plain store. A thread that finds it taken spins a little, then
// gives its processor away until the holder has left.
class TStripeLock {
 public:
  void Enter() {
    for (int tries = 0;;) {
      if (!FTaken.exchange(true, std::memory_order_acquire)) return;
      while (FTaken.load(std::memory_order_relaxed)) {
        if (tries < kStripeSpinTries) {
          ++tries;
          CpuRelax();
        } else {
          std::this_thread::yield();
        }
      }
    }
  }
  void Leave() { FTaken.store(false, std::memory_order_release); }

 private:
  std::atomic<bool> FTaken{false};
};

// Names compare as LowerCase folds them: A to Z only.
constexpr char16_t FoldCase(char16_t c) {
  return (c >= u'A' && c <= u'Z') ? static_cast<char16_t>(c + 32) : c;
}

// FNV-1a of the case-folded name, without making the lower-case copy, then mixed so that names
// differing in their last character (Name-1, Name-2) differ in every bit.
UInt64 NameHash(UnicodeStringView name) {
  UInt64 h = 14695981039346656037ULL;
  for (char16_t c : name) {
    h ^= FoldCase(c);
    h *= 1099511628211ULL;
  }
  h ^= h >> 33;
  h *= 0xff51afd7ed558ccdULL;
  h ^= h >> 33;
  h *= 0xc4ceb9fe1a85ec53ULL;
  h ^= h >> 33;
  return h;
}

// key is lower case already.
bool SameAsLowered(const UnicodeString& key, UnicodeStringView name) {
  if (key.size() != name.size()) return false;
  for (size_t i = 0; i < key.size(); ++i)
    if (key[i] != FoldCase(name[i])) return false;
  return true;
}

// Into the target's own buffer: a reused entry keeps its capacity.
void AssignLowered(UnicodeString& target, UnicodeStringView name) {
  target.assign(name);
  for (char16_t& c : target) c = FoldCase(c);
}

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

// ---------------------------------------------------------------------------------------------------

// Each stripe on cache lines of its own: threads working on names of different stripes do not share one.
struct alignas(64) TNamedLocks::TStripe {
  TStripeLock Lock;
  std::vector<TNamedLock*> Locks;  // in the order they were listed
  // An entry nobody holds any more, kept (unlisted, so invisible to lookups) for the next name taken
  // here: taking and giving back a name would otherwise create and free an entry each time.
  TNamedLock* Spare = nullptr;

  void Enter() { Lock.Enter(); }
  void Leave() { Lock.Leave(); }

  // The position of the entry for name, or -1.
  LongInt IndexOf(UInt64 hash, UnicodeStringView name) const {
    for (size_t i = 0; i < Locks.size(); ++i)
      if (Locks[i]->Hash == hash && SameAsLowered(Locks[i]->Name, name)) return static_cast<LongInt>(i);
    return -1;
  }
};

struct TNamedLocks::TTable {
  TStripe Stripes[kStripes];
  // The registry's order of listing, one number for each entry listed; apart from the stripes, since
  // every thread that lists an entry writes it.
  alignas(64) std::atomic<Int64> Listings{0};
};

class TNamedLocks::TStripeGuard {
 public:
  explicit TStripeGuard(TStripe& s) : FStripe(s) { FStripe.Enter(); }
  ~TStripeGuard() { FStripe.Leave(); }
  TStripeGuard(const TStripeGuard&) = delete;
  TStripeGuard& operator=(const TStripeGuard&) = delete;

 private:
  TStripe& FStripe;
};

// Every stripe locked, in stripe order (the only place that holds more than one), for the operations
// that look at the whole list.
class TNamedLocks::TAllStripes {
 public:
  explicit TAllStripes(const TNamedLocks& r) : FStripes(r.FTable->Stripes) {
    for (size_t i = 0; i < kStripes; ++i) FStripes[i].Enter();
  }
  ~TAllStripes() {
    for (size_t i = kStripes; i-- > 0;) FStripes[i].Leave();
  }
  TAllStripes(const TAllStripes&) = delete;
  TAllStripes& operator=(const TAllStripes&) = delete;

  // Every listed entry, in the order they were listed.
  std::vector<TNamedLock*> Listed() const {
    std::vector<TNamedLock*> all;
    for (size_t i = 0; i < kStripes; ++i)
      all.insert(all.end(), FStripes[i].Locks.begin(), FStripes[i].Locks.end());
    std::sort(all.begin(), all.end(),
              [](const TNamedLock* a, const TNamedLock* b) { return a->Listed < b->Listed; });
    return all;
  }

 private:
  TStripe* FStripes;
};

TNamedLocks::TNamedLocks() : FTable(std::make_unique<TTable>()) {}

TNamedLocks::~TNamedLocks() = default;

TNamedLocks::TStripe& TNamedLocks::StripeOf(UInt64 hash) const {
  return FTable->Stripes[(hash >> 32) % kStripes];
}

TNamedLock* TNamedLocks::MakeEntry(TStripe& stripe, UInt64 hash, UnicodeStringView name) {
  TNamedLock* l = stripe.Spare;
  const bool spare = l != nullptr;
  if (spare)
    stripe.Spare = nullptr;
  else
    l = New<TNamedLock>();
  try {
    if (!SameAsLowered(l->Name, name)) AssignLowered(l->Name, name);
    l->Hash = hash;
    // A spare that was the last entry listed, with nothing listed since, still comes after every
    // listed entry: it keeps its number (no other entry has it) and the shared counter is not written.
    // Had another stripe listed an entry before this stripe was entered, the counter would show it.
    std::atomic<Int64>& listings = FTable->Listings;
    if (!spare || l->Listed + 1 != listings.load(std::memory_order_relaxed))
      l->Listed = listings.fetch_add(1, std::memory_order_relaxed);
    stripe.Locks.push_back(l);
  } catch (...) {
    l->Free();
    throw;
  }
  return l;
}

LongInt TNamedLocks::IndexOfLock(UnicodeStringView name) {
  const UInt64 hash = NameHash(name);
  TAllStripes all(*this);
  const TStripe& s = StripeOf(hash);
  const LongInt i = s.IndexOf(hash, name);
  if (i < 0) return -1;
  const std::vector<TNamedLock*> listed = all.Listed();
  return static_cast<LongInt>(std::find(listed.begin(), listed.end(), s.Locks[i]) - listed.begin());
}

TNamedLock* TNamedLocks::FindLock(UnicodeStringView name) {
  const UInt64 hash = NameHash(name);
  TStripe& s = StripeOf(hash);
  TStripeGuard g(s);
  const LongInt i = s.IndexOf(hash, name);
  return i < 0 ? nullptr : s.Locks[i];
}

bool TNamedLocks::TryGetLock(UnicodeStringView name, bool spin) {
  const UInt64 hash = NameHash(name);
  TStripe& s = StripeOf(hash);
  TStripeGuard g(s);
  const LongInt i = s.IndexOf(hash, name);
  TNamedLock* l = i < 0 ? MakeEntry(s, hash, name) : s.Locks[i];
  return spin ? l->TryGetSpin() : l->TryLock();
}

void TNamedLocks::GetLock(UnicodeStringView name, bool spin) {
  while (!TryGetLock(name, spin)) Sleep(1);
}

void TNamedLocks::ReleaseLock(UnicodeStringView name, bool spin) {
  const UInt64 hash = NameHash(name);
  TStripe& s = StripeOf(hash);
  bool found = false;
  TNamedLock* gone = nullptr;
  std::exception_ptr failure;
  {
    TStripeGuard g(s);
    const LongInt i = s.IndexOf(hash, name);
    if (i >= 0) {
      found = true;
      TNamedLock* l = s.Locks[i];
      try {
        if (spin)
          l->ReleaseSpin();
        else
          l->Unlock();
      } catch (...) {
        failure = std::current_exception();
      }
      // The entry goes once nobody holds it in either mode; freeing it earlier would free a lock
      // that a thread-mode holder still owns.
      if (l->GetLockCount() == 0 && l->SpinTaken.load() <= 0) {
        s.Locks.erase(s.Locks.begin() + i);
        // The spare keeps its name: the same name taken again needs no copy.
        if (!s.Spare && l->SpinTaken.load() == 0)
          s.Spare = l;
        else
          gone = l;
      }
    }
  }
  // Thrown and freed outside the stripe lock, which is held for a few steps only. Unlisted, the
  // entry is no longer reachable by any other thread.
  if (!found) throw ELockNotFound(u"Lock not found " + UnicodeString(name));
  if (gone) gone->Free();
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
  std::vector<UnicodeString> names;
  {
    TAllStripes all(*this);
    for (TNamedLock* l : all.Listed()) names.push_back(l->Name);
  }
  UnicodeString s = u"Locks: ";
  for (const UnicodeString& n : names) s += LowerCase(n) + u" ";
  return s;
}

void TNamedLocks::DebugLocks() {
  Log(GetLockDebug());
}

void TNamedLocks::DoDangerousDestruction() {
  TSharedObject::DoDangerousDestruction();
  std::vector<TNamedLock*> left;
  {
    TAllStripes all(*this);
    left = all.Listed();
    for (size_t i = 0; i < kStripes; ++i) {
      FTable->Stripes[i].Locks.clear();
      if (FTable->Stripes[i].Spare) left.push_back(std::exchange(FTable->Stripes[i].Spare, nullptr));
    }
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
