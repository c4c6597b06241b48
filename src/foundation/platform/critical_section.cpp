#include "foundation/platform/critical_section.h"

#include <linux/futex.h>
#include <linux/membarrier.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <ctime>
#include <new>
#include <random>

#include "foundation/base/exceptions.h"
#include "foundation/base/tick_count.h"

namespace zp {

NativeUInt detail::FetchCurrentThreadID() {
  tCurrentThreadID = static_cast<NativeUInt>(::syscall(SYS_gettid));
  return tCurrentThreadID;
}

void TReentrantLock::LockSlow(NativeUInt self) {
  if (!TakeFreeWord()) LockContended();
  if (FBias.load(std::memory_order_relaxed) != kNoBias) SettleBias(self, true);
  BecomeOwner(self, false);
}

void TReentrantLock::LockContended() {
  for (int i = 0; i < FSpinTries; ++i) {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
    int free = 0;
    if (FState.load(std::memory_order_relaxed) == 0 &&
        FState.compare_exchange_strong(free, 1, std::memory_order_acquire, std::memory_order_relaxed))
      return;
  }
  // Mark the lock as having a sleeper and sleep until the word changes; whoever takes it from here
  // leaves the mark, so that its unlock wakes the next sleeper.
  while (FState.exchange(2, std::memory_order_acquire) != 0)
    ::syscall(SYS_futex, reinterpret_cast<int*>(&FState), FUTEX_WAIT_PRIVATE, 2, nullptr, nullptr, 0);
}

namespace {

// Whether this process may use the kernel's expedited process-wide memory barrier (registered once).
bool ProcessBarrierAvailable() {
  static const bool available = [] {
    const long cmds = ::syscall(SYS_membarrier, MEMBARRIER_CMD_QUERY, 0, 0);
    if (cmds < 0 || (cmds & MEMBARRIER_CMD_PRIVATE_EXPEDITED) == 0) return false;
    return ::syscall(SYS_membarrier, MEMBARRIER_CMD_REGISTER_PRIVATE_EXPEDITED, 0, 0) == 0;
  }();
  return available;
}

// Makes every running thread of the process pass a full memory barrier before it returns.
void ProcessBarrier() {
  while (::syscall(SYS_membarrier, MEMBARRIER_CMD_PRIVATE_EXPEDITED, 0, 0) != 0) {
    // Only an interrupted call can fail once the command is registered; try again.
  }
}

}  // namespace

bool TReentrantLock::SettleBias(NativeUInt self, bool mayWait) {
  const NativeUInt bias = FBias.load(std::memory_order_relaxed);
  if (bias == 0) {
    // No lean yet: count this thread's takes in a row and lean towards it after enough.
    if (FWithdraw.load(std::memory_order_relaxed) != 0) {
      FBias.store(kNoBias, std::memory_order_relaxed);
    } else if (FRunThread == static_cast<std::uint32_t>(self)) {
      if (++FRunLength >= kBiasAfter) {
        if (ProcessBarrierAvailable())
          FBias.store(self, std::memory_order_relaxed);
        else
          FBias.store(kNoBias, std::memory_order_relaxed);
      }
    } else {
      FRunThread = static_cast<std::uint32_t>(self);
      FRunLength = 1;
    }
    return true;
  }
  if (bias != self) {
    // Withdraw the lean from another thread: once every thread has passed the barrier, that thread sees
    // the request before any later entry, so only an entry already made can still be inside.
    FWithdraw.store(1, std::memory_order_seq_cst);
    ProcessBarrier();
    for (int i = 0; FLeaningHeld.load(std::memory_order_acquire) != 0; ++i) {
      if (!mayWait) return false;
      if (i < 100) {
#if defined(__x86_64__) || defined(__i386__)
        __builtin_ia32_pause();
#endif
        continue;
      }
      // The leaving thread wakes this one when it sees the request; the time limit covers a wake-up
      // it missed because its look at the request came before the request was visible to it.
      const timespec slice{0, 1000000};
      ::syscall(SYS_futex, reinterpret_cast<int*>(&FLeaningHeld), FUTEX_WAIT_PRIVATE, 1, &slice, nullptr, 0);
    }
  }
  // The leaning thread itself comes here only after it saw a request and stepped out: nothing is inside.
  FWithdraw.store(1, std::memory_order_relaxed);
  FBias.store(kNoBias, std::memory_order_relaxed);
  return true;
}

void TReentrantLock::WakeWithdrawer() {
  ::syscall(SYS_futex, reinterpret_cast<int*>(&FLeaningHeld), FUTEX_WAKE_PRIVATE, INT_MAX, nullptr, nullptr,
            0);
}

void TReentrantLock::WakeOne() {
  ::syscall(SYS_futex, reinterpret_cast<int*>(&FState), FUTEX_WAKE_PRIVATE, 1, nullptr, nullptr, 0);
}

void TReentrantLock::RaiseNotHeld() {
  throw ECritical(u"Unlock of a lock that the calling thread does not hold");
}

void TSectionName::Copy(UnicodeStringView text) {
  char16_t* copy = nullptr;
  if (!text.empty()) {
    copy = new char16_t[text.size()];
    std::copy(text.begin(), text.end(), copy);
  }
  delete[] FCopy;
  FCopy = copy;
  FText = copy ? copy : u"";
  FLength = text.size();
}

TSectionName& TSectionName::operator=(const TSectionName& other) {
  if (this == &other) return *this;
  if (other.FCopy) {
    Copy(other.View());
  } else {
    delete[] FCopy;
    FCopy = nullptr;
    FText = other.FText;
    FLength = other.FLength;
  }
  return *this;
}

void _ICS_(TCLXCriticalSection& cs) {
  if (cs.LockObject) cs.LockObject->~TReentrantLock();
  cs.LockObject = new (cs.LockPlace) TReentrantLock();
}
bool _TECS_(TCLXCriticalSection& cs) {
  return cs.LockObject->TryLock();
}
void DeleteCriticalSection(TCLXCriticalSection& cs) {
  if (cs.LockObject) cs.LockObject->~TReentrantLock();
  cs.LockObject = nullptr;
}

void ICS(TCLXCriticalSection& cs, TSectionName name) {
  cs.Name = name;
  cs.ReentryYield = -1;
  _ICS_(cs);
}

void ICSSC(TCLXCriticalSection& cs, LongInt /*spinCount*/) {
  ICS(cs, u"");
}

static LongInt ThreadId32() {
  return static_cast<LongInt>(GetCurrentThreadID());
}

void ReentryPause(TCLXCriticalSection& cs) {
  if (cs.OwnerThreadID == ThreadId32()) Sleep(0);
}

static unsigned RandomBelow(unsigned n) {
  thread_local std::minstd_rand rng{static_cast<unsigned>(GetCurrentThreadID())};
  return n ? static_cast<unsigned>(rng() % n) : 0;
}

bool TECS(TCLXCriticalSection& cs, Int64 timeoutMs) {
  if (cs.ReentryYield >= 0 && cs.OwnerThreadID == ThreadId32()) Sleep(cs.ReentryYield);
  if (timeoutMs <= 0) return _TECS_(cs);
  const LongWord start = static_cast<LongWord>(GetTicker());
  for (;;) {
    if (_TECS_(cs)) {
      cs.OwnerThreadID = ThreadId32();
      return true;
    }
    Sleep(RandomBelow(255) >> 7);
    LongWord now = static_cast<LongWord>(GetTicker());
    if (now < start) now = start;
    if (static_cast<Int64>(now - start) > timeoutMs) {
      cs.OwnerThreadID = ThreadId32();
      return false;
    }
  }
}

void DCS(TCLXCriticalSection& cs) {
  DeleteCriticalSection(cs);
}

bool ECS2(TCLXCriticalSection& a, TCLXCriticalSection& b, LongInt maxSleepMs) {
  for (;;) {
    ECS(a);
    if (TECS(b, 0)) return true;
    LCS(a);
    Sleep(RandomBelow(static_cast<unsigned>(maxSleepMs > 0 ? maxSleepMs : 1)));
  }
}

void LCS2(TCLXCriticalSection& a, TCLXCriticalSection& b) {
  LCS(a);
  LCS(b);
}

}  // namespace zp
