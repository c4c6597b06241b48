#include "foundation/commands/periodic_events.h"

#include <algorithm>

#include "foundation/base/utf.h"
#include "foundation/base/log.h"
#include "foundation/objects/orderly_init.h"
#include "foundation/threads/gui_queue.h"
#include "foundation/threads/thread_pool.h"
#include "foundation/base/exceptions.h"

namespace zp {

namespace {
std::atomic<TPeriodicEventAggregator*> gPEA{nullptr};

// How long an event whose run raised is not run again.
constexpr Int64 kBanMs = 60000;

}  // namespace

// ---- TPeriodicEvent -------------------------------------------------------------------------------

TPeriodicEvent::~TPeriodicEvent() = default;

void TPeriodicEvent::Detach() {
  if (Detached) return;
  Unregister();
  inherited::Detach();
}

void TPeriodicEvent::Cancel() {
  Armed = false;
  Enabled = false;
}

void TPeriodicEvent::Execute() {
  if (!RunInGUIThread) {
    DoExecute();
    return;
  }
  if (!CanSynchronize) {
    Log(u"periodic GUI event skipped because app is closing: " + ClassName());
    return;
  }
  Synchronize([this] { DoExecute(); });
}

Int64 TPeriodicEvent::GetTimeUntilEvent() {
  if (RunNow) return 0;
  return LastRun + Interval - Now();
}

Int64 TPeriodicEvent::Now() {
  TPeriodicEventAggregator* a = Aggregator.load();
  return a ? a->Now() : GetTicker();
}

void TPeriodicEvent::Unregister() {
  if (TPeriodicEventAggregator* a = Aggregator.load()) {
    a->Remove(this);
    Aggregator = nullptr;
  }
}

// ---- TPeriodicCommandEvent ------------------------------------------------------------------------

TCommand* TPeriodicCommandEvent::GetCommand() {
  TObjectLockGuard g(this);
  return FCommand;
}

void TPeriodicCommandEvent::SetCommand(TCommand* c) {
  TObjectLockGuard g(this);
  FCommand = c;
}

bool TPeriodicCommandEvent::CanArm() {
  TCommand* c = GetCommand();
  if (!c) return true;
  HeartbeatCheck();
  if (c->IsComplete()) {
    DestroyCommand();
    return true;
  }
  return false;
}

bool TPeriodicCommandEvent::Finished() {
  // Asked under the lock: the aggregator frees a complete command on its own thread (DestroyCommand
  // takes it out under this lock before freeing it), so the command cannot go while it is read here.
  TObjectLockGuard g(this);
  return !FCommand || FCommand->IsComplete();
}

void TPeriodicCommandEvent::Cancel() {
  if (TCommand* c = GetCommand()) c->Cancel(false);
  inherited::Cancel();
}

void TPeriodicCommandEvent::DestroyCommand() {
  TCommand* c;
  {
    TObjectLockGuard g(this);
    c = FCommand;
    FCommand = nullptr;
  }
  if (!c) return;
  c->SetRaiseExceptions(false);
  c->Cancel(false);
  c->WaitFor(-1);
  c->Free();
}

void TPeriodicCommandEvent::Detach() {
  if (Detached) return;
  DestroyCommand();
  inherited::Detach();
}

void TExternalPeriodicEvent::DoExecute() {
  inherited::DoExecute();
  if (OnExecute) OnExecute(this);
}

// ---- TPeriodicSingleTon ---------------------------------------------------------------------------

void TPeriodicSingleTon::SetupPE(Int64 interval, bool runNow, bool runInGUIThread) {
  bool created = false;
  TExternalPeriodicEvent* e = nullptr;
  {
    TObjectLockGuard g(this);
    e = PE.load();
    if (!e) {
      e = New<TExternalPeriodicEvent>();
      e->OnExecute = [this](TExternalPeriodicEvent* ev) { OnPE(ev); };
      PE = e;
      created = true;
    }
    e->Interval = interval;
    e->RunNow = runNow;
    e->RunInGUIThread = runInGUIThread;
  }
  if (created)
    if (TPeriodicEventAggregator* a = PEA()) a->Add(e);
}

void TPeriodicSingleTon::CleanupPE() {
  TExternalPeriodicEvent* e;
  {
    TObjectLockGuard g(this);
    e = PE.exchange(nullptr);
  }
  if (!e) return;
  if (TPeriodicEventAggregator* a = e->Aggregator.load()) {
    a->Remove(e);
    e->Aggregator = nullptr;
  }
  e->Free();
}

void TPeriodicSingleTon::Detach() {
  if (Detached) return;
  CleanupPE();
  inherited::Detach();
}

// ---- TPeriodicEventAggregator ---------------------------------------------------------------------

void TPeriodicEventAggregator::Init() {
  inherited::Init();
}
void TPeriodicEventAggregator::InitFromPool() {
  inherited::InitFromPool();
  Clock = nullptr;
}

void TPeriodicEventAggregator::Detach() {
  if (Detached) return;
  {
    TObjectLockGuard g(this);
    if (!FEvents.empty())
      throw ECritical(u"cannot destroy " + ClassName() +
                      u" when there are still events in the list. List contains" +
                      FEvents.front()->ClassName());
  }
  inherited::Detach();
}

void TPeriodicEventAggregator::Add(TPeriodicEvent* e) {
  {
    TObjectLockGuard g(this);
    FEvents.push_back(e);
    e->Aggregator = this;
  }
  // Wakes a sleeping scheduler at once.
  SetHasWork(true);
  SetRunHot(true);
}

void TPeriodicEventAggregator::Remove(TPeriodicEvent* e) {
  e->Enabled = false;
  while (e->Armed) {
    Log(this, u"Waiting to remove event because it is armed.");
    zp::Sleep(100);
  }
  TObjectLockGuard g(this);
  auto it = std::find(FEvents.begin(), FEvents.end(), e);
  if (it != FEvents.end()) {
    if (static_cast<Int64>(it - FEvents.begin()) < FCursor) --FCursor;
    FEvents.erase(it);
  }
  e->Aggregator = nullptr;
}

void TPeriodicEventAggregator::DisableAll() {
  TObjectLockGuard g(this);
  for (auto* e : FEvents) {
    e->Armed = false;
    e->Enabled = false;
  }
}

Int64 TPeriodicEventAggregator::Now() {
  const TTickerHook clock = Clock.load();
  return clock ? clock() : GetTicker();
}

NativeInt TPeriodicEventAggregator::EventCount() {
  TObjectLockGuard g(this);
  return static_cast<NativeInt>(FEvents.size());
}

void TPeriodicEventAggregator::DoExecute() {
  inherited::DoExecute();
  TPeriodicEvent* armed = nullptr;
  bool reachedEnd = false;
  {
    TObjectLockGuard g(this);
    if (FEvents.empty()) {
      SetRunHot(false);
      return;
    }
    if (FCursor >= static_cast<Int64>(FEvents.size())) {
      FCursor = 0;
      return;
    }
    while (FCursor < static_cast<Int64>(FEvents.size())) {
      TPeriodicEvent* e = FEvents[static_cast<size_t>(FCursor)];
      SetRunHot(true);
      if (e->CanArm() && e->Enabled) {
        const Int64 now = Now();
        const bool notBanned = !e->Banned || GetTimeSince(now, e->BannedAt) > kBanMs;
        const bool due = e->RunNow || GetTimeSince(now, e->LastRun) > e->Interval;
        if (notBanned && due) {
          e->RunNow = false;
          e->Armed = true;
          e->LastRun = now;
          armed = e;
        }
      }
      ++FCursor;
      if (armed) break;
    }
    reachedEnd = !armed;
  }
  if (armed) {
    try {
      armed->Execute();
    } catch (const std::exception& e) {
      armed->BannedAt = Now();
      armed->Banned = true;
      Log(u"Could not execute periodic event " + armed->ClassName() + u" " + ExceptionMessage(e));
      Log(u"Execution of this event will be banned for 60 seconds.");
    }
    armed->Armed = false;
    SetRunHot(true);
    return;
  }
  if (reachedEnd) {
    SetRunHot(false);
    TObjectLockGuard g(this);
    Int64 wait = 1000;
    const Int64 now = Now();
    Int64 best = -1, bestLeft = 0;
    for (size_t i = 0; i < FEvents.size(); ++i) {
      TPeriodicEvent* e = FEvents[i];
      // A disabled event, or one whose last run has not finished, cannot be run by an early pass: it is
      // looked at again within the longest wait. An overdue event leaves 0 ms (the shortest wait) and a
      // banned one is due when its ban ends. The ticker does not wrap, so due times are plain sums.
      if (!e->Enabled || !e->Finished()) continue;
      Int64 due = e->RunNow ? now : e->LastRun + e->Interval + 1;
      if (e->Banned) due = std::max(due, e->BannedAt + kBanMs + 1);
      const Int64 left = std::max<Int64>(0, due - now);
      if (best < 0 || left < bestLeft) {
        best = static_cast<Int64>(i);
        bestLeft = left;
      }
      wait = std::max<Int64>(1, std::min(wait, bestLeft));
    }
    FCursor = best < 0 ? 0 : best;
    HotInterval = static_cast<NativeInt>(wait);
  }
}

// ---- the unit -------------------------------------------------------------------------------------

TPeriodicEventAggregator* PEA() {
  return gPEA.load();
}

TPeriodicEventAggregator* StartPeriodicEventAggregator() {
  auto* t = TPM()->NeedThread<TPeriodicEventAggregator>(nullptr);
  t->SetName(u"Periodic events");
  t->Loop = true;
  t->BeginStart();
  return t;
}

void StopPeriodicEventAggregator(TPeriodicEventAggregator* pea) {
  if (!pea) return;
  pea->DisableAll();
  pea->BeginStop(false);
  pea->EndStop(false);
  if (TPM()) TPM()->NoNeedThread(pea);
}

void PeriodicEvents_Init() {
  gPEA = StartPeriodicEventAggregator();
}

void PeriodicEvents_Finalize() {
  TPeriodicEventAggregator* p = gPEA.exchange(nullptr);
  try {
    StopPeriodicEventAggregator(p);
  } catch (const std::exception& e) {
    Log(u"*** stopping the periodic events failed: " + ExceptionMessage(e) + u" ***");
  }
}

void RegisterUnit_PeriodicEvents() {
  Init().RegisterProcs(u"PeriodicEvents", &PeriodicEvents_Init, &PeriodicEvents_Finalize,
                       u"managedthread,backgroundthreads");
}

}  // namespace zp
