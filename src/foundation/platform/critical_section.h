// Critical sections: a named, re-entrant lock record with plain, yielding and timed entry, and the
// process-level counters and thread ids built on it.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>

#include "foundation/base/types.h"

namespace zp {

namespace detail {
// The calling thread's id once asked for; constant-initialised, so reading it is a plain thread-local load
// without a first-use guard (every lock and unlock asks for it).
inline thread_local NativeUInt tCurrentThreadID = 0;
NativeUInt FetchCurrentThreadID();
}  // namespace detail

// The calling thread's operating-system id (never 0).
[[gnu::always_inline]] inline NativeUInt GetCurrentThreadID() {
  const NativeUInt tid = detail::tCurrentThreadID;
  return tid != 0 ? tid : detail::FetchCurrentThreadID();
}

// A re-entrant mutual-exclusion lock that knows its owner. Unlocking from a thread that does not hold
// it raises ECritical and changes nothing.
//
// The lock is one word taken and given back with one atomic step each when nobody waits (0 free, 1 held,
// 2 held with sleepers); only a thread that finds it held goes to the slow path (spinning, then sleeping
// in the kernel until the holder wakes it). The common paths of Lock and Unlock are always inlined (in a
// large source file the compiler would stop inlining them): the row set takes its lock for every cell it
// reads or writes.
//
// A lock may also lean towards one thread (EnableBias; shared objects do): once one thread has taken it
// kBiasAfter times in a row with nobody else in between, that thread takes and gives it back with plain
// stores, no atomic read-modify-write. The first other thread that wants it withdraws the lean for good:
// it asks for the withdrawal, makes every thread of the process pass a full memory barrier (the kernel's
// membarrier) and waits until the leaning thread is out of the lock; from then on the lock works as
// above. Either the leaning thread sees the request before it enters, or the withdrawing thread sees it
// inside (the process-wide barrier orders the two threads' store and load). Without the kernel's barrier
// a lock never leans.
class TReentrantLock {
 public:
  static constexpr int kBiasAfter = 64;

  TReentrantLock() = default;
  // A lock held for a few steps only may spin: Lock then tries spinTries times, pausing the processor
  // between tries, before it blocks, which saves the sleep and wake-up system calls.
  explicit TReentrantLock(int spinTries) : FSpinTries(spinTries) {}
  TReentrantLock(const TReentrantLock&) = delete;
  TReentrantLock& operator=(const TReentrantLock&) = delete;

  // Only the common cases are inline, so that the inlined code stays short: a re-entry, the entry of the
  // thread the lock leans towards and the uncontended take of a lock that never leans. Everything else (a
  // lock that counts towards a lean, a withdrawal, a held word) goes through LockSlow.
  [[gnu::always_inline]] void Lock() {
    const NativeUInt self = GetCurrentThreadID();
    if (FOwner.load(std::memory_order_relaxed) == self) {
      ++FDepth;
      return;
    }
    const NativeUInt bias = FBias.load(std::memory_order_relaxed);
    if (bias == self ? EnterLeaning() : bias == kNoBias && TakeFreeWord()) {
      BecomeOwner(self, bias == self);
      return;
    }
    LockSlow(self);
  }
  bool TryLock() {
    const NativeUInt self = GetCurrentThreadID();
    if (FOwner.load(std::memory_order_relaxed) == self) {
      ++FDepth;
      return true;
    }
    if (FBias.load(std::memory_order_relaxed) == self && EnterLeaning()) {
      BecomeOwner(self, true);
      return true;
    }
    int free = 0;
    if (!FState.compare_exchange_strong(free, 1, std::memory_order_acquire, std::memory_order_relaxed))
      return false;
    if (FBias.load(std::memory_order_relaxed) != kNoBias && !SettleBias(self, false)) {
      ReleaseState();
      return false;
    }
    BecomeOwner(self, false);
    return true;
  }
  void Unlock() {
    if (FOwner.load(std::memory_order_relaxed) != GetCurrentThreadID()) RaiseNotHeld();
    UnlockHeld();
  }
  // A short step under the lock that takes this lock nowhere inside it (one cell of a row set). The
  // thread the lock leans towards enters and leaves such a step with the lean's own stores, without
  // making itself the owner; a thread that holds the lock already just goes on; any other entry is a
  // Lock. EnterStep's answer goes back to LeaveStep. A Lock or a step inside a step would give the lock
  // back early: the steps that use this take none.
  enum TStepEntry : std::uint8_t { seHeld, seLeaning, seLocked };
  [[gnu::always_inline]] TStepEntry EnterStep() {
    const NativeUInt self = GetCurrentThreadID();
    // The expectations lay the leaning thread's entry out as the straight path.
    if (__builtin_expect(FOwner.load(std::memory_order_relaxed) == self, 0)) return seHeld;
    if (__builtin_expect(FBias.load(std::memory_order_relaxed) == self, 1) &&
        __builtin_expect(EnterLeaning(), 1))
      return seLeaning;
    Lock();
    return seLocked;
  }
  [[gnu::always_inline]] void LeaveStep(TStepEntry entry) {
    if (__builtin_expect(entry == seLeaning, 1))
      LeaveLeaning();
    else if (entry == seLocked)
      UnlockHeld();
  }
  // Unlock for a caller that has made sure the calling thread holds the lock.
  // The holder leaves the way it came in. It must not tell that from FLeaningHeld: a leaning thread that
  // read the lean before it was withdrawn announces an entry there for a moment (EnterLeaning) while
  // another thread holds the word, and that holder would then leave by the lean and keep the word taken
  // for good.
  [[gnu::always_inline]] void UnlockHeld() {
    if (--FDepth == 0) {
      FOwner.store(0, std::memory_order_relaxed);
      if (FHeldByLean)
        LeaveLeaning();
      else
        ReleaseState();
    }
  }
  [[gnu::always_inline]] bool IsHeldByCurrentThread() const {
    return FOwner.load(std::memory_order_relaxed) == GetCurrentThreadID();
  }
  int Depth() const { return FDepth; }  // meaningful only on the owning thread
  // Changes the tries before blocking; only while no other thread can use the lock (when it is set up).
  void SetSpinTries(int spinTries) { FSpinTries = spinTries; }
  // Lets the lock lean towards a thread that takes it again and again; only while no other thread can
  // use the lock (when it is set up).
  void EnableBias() {
    FBias.store(0, std::memory_order_relaxed);
    FWithdraw.store(0, std::memory_order_relaxed);
  }
  // The thread the lock leans towards (also while another thread withdraws the lean), else 0.
  NativeUInt BiasedTo() const {
    const NativeUInt b = FBias.load(std::memory_order_relaxed);
    return b == kNoBias ? 0 : b;
  }
  // Whether another thread has asked for the lean to be withdrawn.
  bool BiasWithdrawAsked() const { return FWithdraw.load(std::memory_order_relaxed) != 0; }

 private:
  static constexpr NativeUInt kNoBias = ~NativeUInt(0);

  // The leaning thread's entry: announce it, then look for a withdrawal request. Only a compiler
  // barrier between the two; the withdrawing side's process-wide barrier supplies the rest.
  [[gnu::always_inline]] bool EnterLeaning() {
    FLeaningHeld.store(1, std::memory_order_relaxed);
    std::atomic_signal_fence(std::memory_order_seq_cst);
    if (__builtin_expect(FWithdraw.load(std::memory_order_acquire) == 0, 1)) return true;
    FLeaningHeld.store(0, std::memory_order_release);
    return false;
  }
  [[gnu::always_inline]] void LeaveLeaning() {
    FLeaningHeld.store(0, std::memory_order_release);
    if (__builtin_expect(FWithdraw.load(std::memory_order_relaxed) != 0, 0)) WakeWithdrawer();
  }
  // Made the holder, after an entry by the lean (byLean) or through the word.
  [[gnu::always_inline]] void BecomeOwner(NativeUInt self, bool byLean) {
    FOwner.store(self, std::memory_order_relaxed);
    FDepth = 1;
    FHeldByLean = byLean;
  }
  [[gnu::always_inline]] bool TakeFreeWord() {
    int free = 0;
    return FState.compare_exchange_strong(free, 1, std::memory_order_acquire, std::memory_order_relaxed);
  }
  [[gnu::always_inline]] void ReleaseState() {
    if (FState.exchange(0, std::memory_order_release) == 2) WakeOne();
  }
  // Run by a thread that has just taken the word of a lock that may lean: counts its takes towards the
  // lean, or withdraws a lean towards another thread (waiting for it to leave the lock when mayWait, else
  // returning false if it is inside).
  bool SettleBias(NativeUInt self, bool mayWait);
  // Takes the word (waiting for it while held), settles the lean and makes the calling thread the owner.
  void LockSlow(NativeUInt self);
  void LockContended();
  void WakeOne();
  void WakeWithdrawer();
  [[noreturn]] static void RaiseNotHeld();

  std::atomic<int> FState{0};
  int FDepth = 0;
  std::atomic<NativeUInt> FOwner{0};
  std::atomic<NativeUInt> FBias{kNoBias};  // the leaning thread, 0 = none yet, kNoBias = never (again)
  std::atomic<int> FLeaningHeld{0};        // 1 while the leaning thread holds the lock without the word
  std::atomic<int> FWithdraw{1};           // 1 once a withdrawal of the lean was asked (or leaning is off)
  int FSpinTries = 0;
  // Changed only by the holder of the word: the thread that took the lock last and how often in a row.
  std::uint32_t FRunThread = 0;
  std::uint32_t FRunLength = 0;
  // How the holder entered (like FDepth, written and read by the holder only): by the lean, with the word
  // left free, or through the word.
  bool FHeldByLean = false;

  // Lets a test put the lock into the states that a thread passes through between two of its steps.
  friend struct TReentrantLockProbe;
};

// A section's name as given to ICS: a string literal is referred to where it lies, any other text is
// copied. Sections are set up by the million (one per shared object), and most are named by a literal.
class TSectionName {
 public:
  constexpr TSectionName() = default;
  // Only text of static storage (a string literal) makes this a constant expression.
  template <std::size_t N>
  consteval TSectionName(const char16_t (&literal)[N]) : FText(literal), FLength(N - 1) {}
  TSectionName(UnicodeStringView text) { Copy(text); }
  TSectionName(const UnicodeString& text) { Copy(text); }
  TSectionName(const TSectionName& other) { *this = other; }
  TSectionName& operator=(const TSectionName& other);
  constexpr ~TSectionName() { delete[] FCopy; }

  UnicodeStringView View() const { return UnicodeStringView(FText, FLength); }
  operator UnicodeString() const { return UnicodeString(View()); }
  bool operator==(UnicodeStringView text) const { return View() == text; }

 private:
  void Copy(UnicodeStringView text);
  const char16_t* FText = u"";  // the static text or FCopy
  std::size_t FLength = 0;
  char16_t* FCopy = nullptr;  // owned copy of a text that is not static
};

struct TCLXCriticalSection {
  TCLXCriticalSection() = default;
  // LockObject points into the section itself: a section is never copied or moved. A section that is
  // never deleted (DCS) keeps its lock usable for as long as its storage lasts, also while static
  // objects are destroyed at exit.
  TCLXCriticalSection(const TCLXCriticalSection&) = delete;
  TCLXCriticalSection& operator=(const TCLXCriticalSection&) = delete;

  TReentrantLock* LockObject = nullptr;  // the lock object once created (it lives in LockPlace), else nil
  LongInt OwnerThreadID = 0;             // last thread that called TECS with a positive time limit
  Int64 ReentryYield = -1;               // milliseconds; -1 = off
  TSectionName Name;
  // The lock object is made in place, so that setting up a section allocates nothing.
  alignas(TReentrantLock) unsigned char LockPlace[sizeof(TReentrantLock)];
};

// Raw steps on the lock object.
void _ICS_(TCLXCriticalSection& cs);
[[gnu::always_inline]] inline void _ECS_(TCLXCriticalSection& cs) {
  cs.LockObject->Lock();
}
bool _TECS_(TCLXCriticalSection& cs);
inline void LeaveCriticalSection(TCLXCriticalSection& cs) {
  cs.LockObject->Unlock();
}
void DeleteCriticalSection(TCLXCriticalSection& cs);

// The pause before re-entry of a section with ReentryYield set, by the thread that last timed it.
void ReentryPause(TCLXCriticalSection& cs);

void ICS(TCLXCriticalSection& cs, TSectionName name = u"");
void ICSSC(TCLXCriticalSection& cs, LongInt spinCount);
[[gnu::always_inline]] inline void ECS(TCLXCriticalSection& cs) {
  if (cs.ReentryYield > 0) ReentryPause(cs);
  _ECS_(cs);
}
inline void LCS(TCLXCriticalSection& cs) {
  LeaveCriticalSection(cs);
}
bool TECS(TCLXCriticalSection& cs, Int64 timeoutMs);
void DCS(TCLXCriticalSection& cs);
bool ECS2(TCLXCriticalSection& a, TCLXCriticalSection& b, LongInt maxSleepMs = 10);
void LCS2(TCLXCriticalSection& a, TCLXCriticalSection& b);

// Scoped entry of a critical section.
class TCSGuard {
 public:
  explicit TCSGuard(TCLXCriticalSection& cs) : FCS(cs) { ECS(FCS); }
  ~TCSGuard() noexcept(false) { LCS(FCS); }
  TCSGuard(const TCSGuard&) = delete;
  TCSGuard& operator=(const TCSGuard&) = delete;

 private:
  TCLXCriticalSection& FCS;
};

}  // namespace zp
