// Critical sections: a named, re-entrant lock record with plain, yielding and timed entry, and the
// process-level counters and thread ids built on it.
#pragma once

#include <atomic>
#include <mutex>

#include "foundation/base/types.h"

namespace zp {

// A re-entrant mutual-exclusion lock that knows its owner. Unlocking from a thread that does not hold
// it raises ECritical and changes nothing.
class TReentrantLock {
 public:
  TReentrantLock() = default;
  // A lock held for a few steps only may spin: Lock then tries spinTries times, pausing the processor
  // between tries, before it blocks, which saves the sleep and wake-up system calls.
  explicit TReentrantLock(int spinTries) : FSpinTries(spinTries) {}
  TReentrantLock(const TReentrantLock&) = delete;
  TReentrantLock& operator=(const TReentrantLock&) = delete;

  void Lock();
  bool TryLock();
  void Unlock();
  bool IsHeldByCurrentThread() const;
  int Depth() const { return FDepth; }  // meaningful only on the owning thread

 private:
  std::mutex FMutex;
  std::atomic<NativeUInt> FOwner{0};
  int FDepth = 0;
  const int FSpinTries = 0;
};

struct TCLXCriticalSection {
  TReentrantLock* LockObject = nullptr;
  LongInt OwnerThreadID = 0;  // last thread that called TECS with a positive time limit
  Int64 ReentryYield = -1;    // milliseconds; -1 = off
  UnicodeString Name;
};

// Raw steps on the lock object.
void _ICS_(TCLXCriticalSection& cs);
void _ECS_(TCLXCriticalSection& cs);
bool _TECS_(TCLXCriticalSection& cs);
void LeaveCriticalSection(TCLXCriticalSection& cs);
void DeleteCriticalSection(TCLXCriticalSection& cs);

void ICS(TCLXCriticalSection& cs, UnicodeStringView name = u"");
void ICSSC(TCLXCriticalSection& cs, LongInt spinCount);
void ECS(TCLXCriticalSection& cs);
void LCS(TCLXCriticalSection& cs);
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

// The calling thread's operating-system id (never 0).
NativeUInt GetCurrentThreadID();

}  // namespace zp
