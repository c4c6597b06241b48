#include "foundation/threads/signals.h"

#include <algorithm>
#include <chrono>

#include "foundation/base/sysutils.h"
#include "foundation/base/tick_count.h"
#include "foundation/threads/managed_thread.h"

namespace zp {

// ---------------------------------------------------------------------------------------------------
void TEvent::SetEvent() {
  if (FSet.load()) return;
  // The state is stored before the waiters are counted, and a waiter counts itself before it reads
  // the state (both in one total order): either this sees the waiter and wakes it, or the waiter sees
  // the state set and does not wait.
  FSet.store(true);
  if (FWaiters.load() == 0) return;
  // The lock is passed once, so that a waiter between its check and its wait is not missed; the
  // notify follows it, so that a woken waiter does not wake into a held lock and sleep again.
  { std::lock_guard g(FLock); }
  FCV.notify_all();
}

void TEvent::ResetEvent() {
  FSet.store(false);
}

bool TEvent::IsSet() {
  return FSet.load();
}

TWaitResult TEvent::WaitFor(Int64 ms) {
  std::unique_lock g(FLock);
  if (FSet.load()) return wrSignaled;
  // A poll answers without a call into the kernel.
  if (ms == 0) return wrTimeout;
  FWaiters.fetch_add(1);
  const auto set = [this] { return FSet.load(); };
  bool r = true;
  // One sleep up to the deadline, which the wait takes once on the steady clock (a spurious wake-up
  // sleeps again until it).
  if (ms < 0)
    FCV.wait(g, set);
  else
    r = FCV.wait_for(g, std::chrono::milliseconds(ms), set);
  FWaiters.fetch_sub(1);
  return r ? wrSignaled : wrTimeout;
}

namespace {

using TSteady = std::chrono::steady_clock;

// The moment a wait of ms milliseconds begun now is over: the millisecond ticker (whole milliseconds
// of the steady clock) has moved on by more than ms. A wait sleeps until that moment, instead of
// ending a slice early and then polling until the ticker has caught up.
TSteady::time_point WaitOverAt(Int64 ms) {
  const auto tick = std::chrono::duration_cast<std::chrono::milliseconds>(TSteady::now().time_since_epoch());
  return TSteady::time_point(tick + std::chrono::milliseconds(ms + 1));
}

// Whole milliseconds from now until until, rounded up (a wait of that long reaches it), 0 once due.
Int64 MillisecondsUntil(TSteady::time_point until) {
  const auto now = TSteady::now();
  if (now >= until) return 0;
  return std::chrono::ceil<std::chrono::milliseconds>(until - now).count();
}

// Waits on the event for at most slice milliseconds, ending no later than the deadline.
TWaitResult WaitSlice(TEvent* event, Int64 slice, TSteady::time_point deadline) {
  return event->WaitFor(std::min(slice, MillisecondsUntil(deadline)));
}

}  // namespace

// ---------------------------------------------------------------------------------------------------
bool IsSignaled(TEvent* event) {
  return WaitForSignal(event, 0);
}
void Signal(TEvent* event, bool value) {
  if (value)
    event->SetEvent();
  else
    event->ResetEvent();
}
void ResetSignal(TEvent* event) {
  event->ResetEvent();
}

bool WaitForSignal(TEvent* event, Int64 ms) {
  // Slices of at most 1000 ms; a limited wait ends once the ticker has passed the limit, each slice
  // one sleep that ends at its own end at the latest.
  TWaitResult r = wrTimeout;
  if (ms < 0) {
    for (;;) {
      r = event->WaitFor(1000);
      if (r == wrSignaled) return true;
    }
  }
  const auto over = WaitOverAt(ms);
  for (;;) {
    r = WaitSlice(event, 1000, over);
    if (r == wrSignaled) return true;
    if (TSteady::now() >= over) break;
  }
  if (r == wrAbandoned) throw Exception(u"Signal was abandoned");
  if (r == wrError) throw Exception(u"Signal error");
  return false;
}

bool IsSignaled(TSignal* signal) {
  return signal->IsSignaled();
}
void Signal(TSignal* signal, bool value) {
  signal->Signal(value);
}
void ResetSignal(TSignal* signal) {
  signal->ResetSignal();
}

bool WaitForSignal(TSignal* signal, Int64 ms) {
  // Without a limit no time is measured: the slices are 1000 ms each.
  if (ms < 0)
    for (;;)
      if (signal->WaitFor(static_cast<NativeInt>(1000))) return true;
  const Int64 start = GetTicker();
  for (;;) {
    Int64 slice = 1000;
    if (ms >= 0) slice = std::min<Int64>(1000, std::max<Int64>(0, ms - GetTimeSince(start)));
    if (signal->WaitFor(static_cast<NativeInt>(slice))) return true;
    if (ms >= 0 && GetTimeSince(start) > ms) return false;
  }
}

bool WaitForAnyOfTwoSignals(TSignal* first, TSignal* second, TSignal*& which, Int64 ms) {
  const Int64 start = GetTicker();
  which = nullptr;
  for (;;) {
    if (first->IsSignaled()) {
      which = first;
      return true;
    }
    if (second->IsSignaled()) {
      which = second;
      return true;
    }
    Sleep(1);
    if (GetTimeSince(start) > ms) return false;
  }
}

// ---------------------------------------------------------------------------------------------------
void TSignal::Init() {
  FEvent.ResetEvent();
  FSignaled = false;
  inherited::Init();
}

void TSignal::Signal(bool value) {
  // A signal already in that state changes nothing; the flag tells without the lock or the event.
  if (FSignaled.load() == value) return;
  TObjectLockGuard g(this);
  FSignaled = value;
  if (value)
    FEvent.SetEvent();
  else
    FEvent.ResetEvent();
}

// A waiter that saw the signal set passes the signal's lock once before it returns, so the setting
// thread has left Signal() and the waiter may free the signal (or its owner) at once. A waiter woken
// by the set usually finds the setter still inside Signal() for a few steps: it tries the lock with
// pauses for a moment before it sleeps on it.
bool TSignal::Released() {
  if (!SpinUntil([this] { return TryLock(); }, kReleaseSpinMicros)) Lock();
  Unlock();
  return true;
}

bool TSignal::WaitFor() {
  if (FSignaled) return Released();
  WaitForSignal(&FEvent, -1);
  return Released();
}

bool TSignal::WaitFor(NativeInt ms) {
  // A set signal is reported before the clock is read.
  if (FSignaled) return Released();
  if (ms < 0) {
    for (;;) {
      if (FSignaled) return Released();
      WaitForSignal(&FEvent, -1);
    }
  }
  // Slices of at most 100 ms until the ticker has passed the limit; the last slice ends then.
  const auto over = WaitOverAt(ms);
  for (;;) {
    if (FSignaled) return Released();
    const bool r = WaitSlice(&FEvent, 100, over) == wrSignaled;
    if (TSteady::now() >= over) return r ? Released() : false;
  }
}

NativeInt TSignal::GetHandle() {
  throw ECritical(u"cannot get signal handle on non-windows platforms");
}

void TSignal::Detach() {
  if (Detached) return;
  // The event is a member and lives as long as the signal; only the shared object's detach remains.
  inherited::Detach();
}

// ---------------------------------------------------------------------------------------------------
void TManagedSignal::Init() {
  inherited::Init();
  OnlySetBy = NoThread;
  NotSetBy = NoThread;
  OnlyClearedBy = NoThread;
  SetName(ClassName());
}

void TManagedSignal::OnlyForThisThread() {
  OnlySetBy = GetCurrentThreadID();
}
void TManagedSignal::NotForThisThread() {
  NotSetBy = GetCurrentThreadID();
}

UnicodeString TManagedSignal::GetName() const {
  std::lock_guard g(FNameLock);
  return FName;
}
void TManagedSignal::SetName(const UnicodeString& s) {
  std::lock_guard g(FNameLock);
  FName = s;
}

UnicodeString TManagedSignal::OwnerText() const {
  return GetName() + u" owned by " + (Owner ? Owner->GetNameEx() : UnicodeString(u"nil"));
}

static bool NamesThread(NativeUInt id) {
  return id != 0 && id != NoThread;
}

void TManagedSignal::Signal(bool value) {
  if (!ChecksOff) {
    const NativeUInt me = GetCurrentThreadID();
    if (value) {
      if (me == NotSetBy || (NamesThread(OnlySetBy) && me != OnlySetBy))
        throw ECritical(OwnerText() + u" cannot be set by thread " + IntToStr(static_cast<Int64>(me)));
    } else {
      if ((NamesThread(OnlyClearedBy) && me != OnlyClearedBy) ||
          (NamesThread(NotClearedBy) && me == NotClearedBy))
        throw ECritical(OwnerText() + u" cannot be CLEARED by thread " + IntToStr(static_cast<Int64>(me)));
    }
  }
  inherited::Signal(value);
}

bool TManagedSignal::WaitFor(NativeInt ms) {
  const NativeUInt me = GetCurrentThreadID();
  if (me == NoWaitBy)
    throw ECritical(OwnerText() + u" cannot wait for this signal from threadid " +
                    IntToStr(static_cast<Int64>(me)));
  return inherited::WaitFor(ms);
}

}  // namespace zp
