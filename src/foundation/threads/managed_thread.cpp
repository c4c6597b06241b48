/*
 * Runs a reusable worker loop on a platform thread and steers it through a set of signals. Create
 * builds the platform thread, names the signals and starts Execute, which calls RunOnce again and
 * again until the thread is terminated. Each RunOnce waits for evOutOfPool, then for evStart, runs
 * DoExecute cycles until a stop, and ends by raising evFinished and, unless Standalone, waiting
 * for evSleeping. Other threads drive it from outside: Start waits for evStarted, and Stop raises
 * evStop and waits for evFinished. Name, status, error, steps, owner, pool and manager are shared
 * under the object's lock, while the loop's course depends on signals and flags.
 */
#include "foundation/threads/managed_thread.h"

#include <cmath>
#include <random>

#include "foundation/base/sysutils.h"
#include "foundation/base/utf.h"
#include "foundation/base/log.h"
#include "foundation/threads/thread_manager.h"
#include "foundation/threads/thread_pool.h"
#include "foundation/base/exceptions.h"

namespace zp {

// The loop's waits read this flag when a slice times out, so raising it ends a waiting loop
// without touching a signal, though not before the current slice is over.
std::atomic<bool> ApplicationShutdown{false};
std::atomic<bool> Killed{false};
std::atomic<NativeUInt> GUIThreadID{0};
std::atomic<NativeUInt> GWatchThread{0};

namespace {
// Set by Execute for as long as the loop runs and null on a thread that Execute does not run.
thread_local TManagedThread* tCurrentThreadObject = nullptr;

}  // namespace

TManagedThread* CurrentThreadObject() {
  return tCurrentThreadObject;
}

// Writes to the calling thread's own object; on a thread without one the text is dropped.
void SetThreadDebug(const UnicodeString& text) {
  if (TManagedThread* t = tCurrentThreadObject) t->SetStatus(text);
}

void SetThreadDebug(const UnicodeString& text, const TProgress& progress) {
  if (TManagedThread* t = tCurrentThreadObject) {
    t->SetStatus(text);
    t->SetStepCount(progress.StepCount);
    t->SetStep(progress.Step);
  }
}

// Answers 0 and leaves the task index unwritten, so a caller must not read an index from it.
NativeUInt AvSetMmThreadCharacteristicsW(const char16_t*, LongWord*) {
  return 0;
}
bool AvRevertMmThreadCharacteristics(NativeUInt) {
  return false;
}
NativeUInt AvSetMmThreadCharacteristicsW_Safe(const char16_t* taskName, LongWord* taskIndex) {
  return AvSetMmThreadCharacteristicsW(taskName, taskIndex);
}
bool AvRevertMmThreadCharacteristics_Safe(NativeUInt handle) {
  return AvRevertMmThreadCharacteristics(handle);
}

// The platform's priority numbers of the system's scale (idle 99 ... time-critical 1); a number that is
// not in the table reads as normal.
namespace {
// Indexed by TBetterPriority from bpIdle to bpTimeCritical, so the order of the entries must
// follow the enumeration.
constexpr Integer kPlatformPriority[] = {99, 90, 70, 50, 40, 10, 1};
}  // namespace

// Searches the table backwards from number to index: 50 is found at index 3, while 60 is not in
// the table and gives bpNormal.
TBetterPriority PlatformToBetterPriority(Integer v) {
  for (int p = bpIdle; p <= bpTimeCritical; ++p)
    if (kPlatformPriority[p] == v) return static_cast<TBetterPriority>(p);
  return bpNormal;
}

Integer BetterPriorityToPlatform(TBetterPriority p) {
  // A value above bpTimeCritical is read as bpNormal, which keeps the index inside the table.
  return kPlatformPriority[p <= bpTimeCritical ? p : bpNormal];
}

// ---------------------------------------------------------------------------------------------------
void TThreadInfo::Init() {
  *this = TThreadInfo();
  ThreadID = 0;
  Name = u"blocked";
  Status = u"blocked";
}

void TThreadInfo::StartActiveTime() {
  ActiveStart = GetHighResTicker();
  InActive = true;
}

// Needs a StartActiveTime before it. Clearing InActive matters as much as the sum: while it is
// set, GetPercentActiveTime adds the time since ActiveStart once more.
void TThreadInfo::EndActiveTime() {
  ActiveTotal += GetHighResTicker() - ActiveStart;
  InActive = false;
}

Int64 TThreadInfo::GetAge() const {
  return GetTimeSince(Created);
}

// Measures the share of active time since the caller's previous sample; the caller keeps
// lastActive and lastSample between calls. With lastActive 100, ActiveTotal 160, no cycle running
// and 200 ticks since lastSample, the answer is 60 / 200 = 0.3.
Single TThreadInfo::GetPercentActiveTime(Int64& lastActive, Int64& lastSample) const {
  const Int64 now = GetHighResTicker();
  Int64 active = ActiveTotal;
  if (InActive) active += now - ActiveStart;
  Int64 delta = active - lastActive;
  // The total can be below the caller's last value, for instance after Init has reset the record;
  // that counts as no activity.
  if (delta < 0) delta = 0;
  lastActive = active;
  const Int64 elapsed = now - lastSample;
  lastSample = now;
  if (elapsed == 0) return 0;
  const double r = static_cast<double>(delta) / static_cast<double>(elapsed);
  return static_cast<Single>(r < 1.0 ? r : 1.0);
}

// ---------------------------------------------------------------------------------------------------
void TRealManagedThread::Execute() {
  if (Managed) {
    Managed->Execute();
  } else if (!Terminated()) {
    Terminate();
  }
}

// ---------------------------------------------------------------------------------------------------
TManagedThread::TManagedThread() {
  // Created in this order; each is owned by the thread.
  evStart = New<TManagedSignal>();
  evOutOfPool = New<TManagedSignal>();
  evSleeping = New<TManagedSignal>();
  evPoolReady = New<TManagedSignal>();
  evStarted = New<TManagedSignal>();
  evHasWork = New<TManagedSignal>();
  evIdle = New<TManagedSignal>();
  evFinished = New<TManagedSignal>();
  evHot = New<TManagedSignal>();
  evConcluded = New<TManagedSignal>();
  evStop = New<TManagedSignal>();
}

// The signals are freed after the platform thread is gone, because the loop touches them up to its
// last steps.
TManagedThread::~TManagedThread() {
  // The loop has concluded here (see DoDangerousDestruction); the reset joins the thread in any case.
  if (Thread) {
    Thread->Terminate();
    // FCreated is set just before the thread is started, so without it there is no loop to wake.
    if (FCreated) {
      evSleeping->ChecksOff = true;
      evSleeping->Signal(true);
      SignalAllForTerminate();
    }
    // An exception that left a destructor would end the process, so failures of the join and of
    // each Free are swallowed.
    try {
      if (!Thread->FreeOnTerminate) Thread->WaitFor();
    } catch (...) {
    }
    Thread.reset();
  }
  for (TManagedSignal* s : {evStart, evOutOfPool, evSleeping, evPoolReady, evStarted, evHasWork, evIdle,
                            evFinished, evHot, evConcluded, evStop}) {
    try {
      s->Free();
    } catch (...) {
    }
  }
}

void TManagedThread::Init() {
  inherited::Init();
  HasWorkWait = -1.0;
  AutoIterations = true;
  TObjectLockGuard g(this);
  Info.Name = ClassName();
}

TManagedThread* TManagedThread::CreateFromClass(const TClass& cls, TObject* owner, TThreadManager* manager,
                                                TThreadPoolBase* pool) {
  // This test comes first because the static_cast below checks nothing at run time.
  if (!cls.InheritsFrom(TManagedThread::StaticClass()))
    throw ECritical(cls.ClassName() + u" is not a managed thread class");
  TObject* o = cls.Create();
  if (!o) throw ECritical(u"cannot create " + cls.ClassName());
  auto* t = static_cast<TManagedThread*>(o);
  try {
    t->Create(owner, manager, pool);
  } catch (...) {
    // A half-built thread is freed here. A second failure during Free is swallowed so that the
    // caller gets the exception that Create raised.
    try {
      t->Free();
    } catch (...) {
    }
    throw;
  }
  return t;
}

void TManagedThread::Create(TObject* owner, TThreadManager* manager, TThreadPoolBase* pool) {
  // The pool is only tested for null here and is not stored; SetPool does that separately.
  if (!pool) throw ECritical(u"creating " + ClassName() + u" is deprecated when pool is nil");
  Thread = std::make_unique<TRealManagedThread>(this);
  FThreadID = Thread->ThreadID();
  {
    TObjectLockGuard g(this);
    Info.ThreadID = static_cast<Int64>(FThreadID);
  }
  IdleCycleCount = 1;
  NeverStarted = true;
  HotInterval = 1000;

  const std::pair<TManagedSignal*, const char16_t*> names[] = {
      {evStop, u"evStop"},         {evStart, u"evStart"},         {evOutOfPool, u"evOutOfPool"},
      {evSleeping, u"evSleeping"}, {evPoolReady, u"evPoolReady"}, {evStarted, u"evStarted"},
      {evFinished, u"evFinished"}, {evHasWork, u"evHasWork"},     {evIdle, u"evIdle"},
      {evHot, u"evHot"},           {evConcluded, u"evConcluded"}};
  // Checks stay off for all but evIdle and evConcluded while the creating thread sets up the
  // states, since some of the signals below are reserved for the new thread.
  for (auto& [s, n] : names) {
    s->SetName(n);
    s->Owner = this;
    s->ChecksOff = (s != evIdle && s != evConcluded);
  }
  // This is the id of the new thread, not of the caller; the signal rules below are all stated
  // from the loop's side.
  const NativeUInt me = FThreadID;
  evStop->NotSetBy = me;
  evStart->NotSetBy = me;
  evOutOfPool->NotSetBy = me;
  evSleeping->OnlySetBy = me;
  evStarted->OnlySetBy = me;
  evFinished->OnlySetBy = me;
  evConcluded->OnlySetBy = me;
  evStarted->NotClearedBy = me;
  evFinished->NotClearedBy = me;
  evIdle->NoWaitBy = me;
  evSleeping->Signal(true);
  evPoolReady->Signal(true);

  evHasWork->Signal(true);
  evHot->Signal(true);
  evOutOfPool->Signal(true);
  // evConcluded may only be set by the loop's thread, so its check is lifted for this one call
  // from the creating thread.
  evConcluded->ChecksOff = true;
  evConcluded->Signal(false);
  evConcluded->ChecksOff = false;

  Poolable = true;
  FIterations = 0;
  FStep = 0;
  FStepCount = 0;
  SetOwner(owner);

  SetStartingState();
  evSleeping->Signal(true);
  // With evOutOfPool raised, the new loop passes its first wait and stops at evStart until
  // somebody calls Start.
  evOutOfPool->Signal(true);
  // Must come before the start and after everything that can fail above: when it is false,
  // DoDangerousDestruction returns early instead of waiting for a loop that never ran.
  FCreated = true;
  Thread->Start();

  evSleeping->Signal(true);
  {
    TObjectLockGuard g(this);
    Info.Counter = 0;
    Info.Created = GetTicker();
  }
  // Registration comes last, so the manager gets a thread whose id, name and creation time are
  // already filled in.
  SetThreadManager(manager ? manager : BackgroundThreadMan());
}

void TManagedThread::Detach() {
  if (Detached) return;
  SetThreadManager(nullptr);
  inherited::Detach();
}

void TManagedThread::DetachAndFree(TManagedThread* thread) {
  if (!thread) return;
  thread->Detach();
  thread->Free();
}

// Takes the thread out of its pool and manager first, then ends the loop, waits for its conclusion
// and joins the platform thread. The order keeps both from handing out a thread that is on its way
// down.
void TManagedThread::DoDangerousDestruction() {
  inherited::DoDangerousDestruction();
  const Int64 stage = ThreadShutdownStage.load();
  if (stage > 0)
    Log(this, ClassName() + u" should be destroyed already at shutdown stage " + IntToStr(stage) +
                  u"!!!!!!!!!!!!!!!!!");
  if (GetPool()) RemoveFromPool();
  SetThreadManager(nullptr);
  if (!Thread || !FCreated) return;
  // The wait for the conclusion below would never end if the loop's own thread made it.
  if (IsCurrentThread()) throw ECritical(u"a managed thread cannot free itself");
  // Set before the signals are raised, because a loop that wakes up tests Terminated to decide
  // whether to leave.
  Thread->Terminate();
  Poolable = false;
  Loop = false;
  evSleeping->ChecksOff = true;
  evSleeping->Signal(true);
  // Wake every wait of the loop so that it sees the termination at once.
  SignalAllForTerminate();
  WaitForConclusion();
  // The exchange hands the pointer to one caller only, so the home pool is asked to remove the
  // thread once.
  if (TThreadPoolBase* home = HomePool.exchange(nullptr)) home->ForceRemove(this);
  Thread->WaitFor();
}

// ---------------------------------------------------------------------------------------------------
UnicodeString TManagedThread::GetStatus() {
  TObjectLockGuard g(this);
  // Reading the status also consumes the change mark; GetInfo copies the status without clearing
  // it.
  StatusChanged = false;
  return Info.Status;
}

void TManagedThread::SetStatus(const UnicodeString& s) {
  TObjectLockGuard g(this);
  Info.Status = s;
  StatusTime = GetTicker();
  StatusChanged = true;
}

UnicodeString TManagedThread::GetName() {
  TObjectLockGuard g(this);
  return Info.Name;
}

void TManagedThread::SetName(const UnicodeString& s) {
  if (s.empty()) Log(this, u"thread name is blank!");
  TObjectLockGuard g(this);
  if (Info.Name != s) Info.Name = s;
}

UnicodeString TManagedThread::GetNameEx() {
  return GetName() + u"#" + IntToStr(static_cast<Int64>(FThreadID));
}

UnicodeString TManagedThread::GEtError() {
  TObjectLockGuard g(this);
  return Info.Error;
}

void TManagedThread::SetError(const UnicodeString& s) {
  TObjectLockGuard g(this);
  Info.Error = s;
}

void TManagedThread::InterationComplete() {
  // Wraps to 0 once the count passes 2000000000, well before a 32-bit signed number would
  // overflow.
  if (++FIterations > 2000000000) FIterations = 0;
}

Int64 TManagedThread::GetStepCount() {
  TObjectLockGuard g(this);
  return FStepCount;
}

Int64 TManagedThread::GetStep() {
  TObjectLockGuard g(this);
  return FStep;
}

void TManagedThread::StepComplete(Int64 n) {
  TObjectLockGuard g(this);
  FStep += n;
}

// Shows one letter per signal or flag, in capitals when it is on. With only evHot, evHasWork and
// evIdle raised the text is [HWsrxfploqzcI]. The states are read one after another, so a running
// loop can change some of them in between.
UnicodeString TManagedThread::GetSignalDebug() {
  UnicodeString s = u"[hwsrxfploqzci]";
  const bool on[] = {evHot->IsSignaled(),       evHasWork->IsSignaled(),
                     evStart->IsSignaled(),     evStarted->IsSignaled(),
                     evStop->IsSignaled(),      evFinished->IsSignaled(),
                     Poolable.load(),           Loop.load(),
                     evOutOfPool->IsSignaled(), evPoolReady->IsSignaled(),
                     evSleeping->IsSignaled(),  evConcluded->IsSignaled(),
                     evIdle->IsSignaled()};
  // The offset of 1 skips the opening bracket; the letters in the text and the entries of the
  // array must stay in the same order.
  for (size_t i = 0; i < 13; ++i)
    if (on[i]) s[i + 1] = static_cast<char16_t>(s[i + 1] - u'a' + u'A');
  return s;
}

TObject* TManagedThread::GetOwner() {
  TObjectLockGuard g(this);
  return FOwner;
}
void TManagedThread::SetOwner(TObject* o) {
  TObjectLockGuard g(this);
  FOwner = o;
}
TThreadPoolBase* TManagedThread::GetPool() {
  TObjectLockGuard g(this);
  return FPool;
}
void TManagedThread::SetPool(TThreadPoolBase* p) {
  TObjectLockGuard g(this);
  FPool = p;
}

TThreadManager* TManagedThread::GetThreadManager() {
  TObjectLockGuard g(this);
  return FManager;
}

void TManagedThread::SetThreadManager(TThreadManager* m) {
  TThreadManager* old;
  {
    TObjectLockGuard g(this);
    old = FManager;
    // Setting the same manager again does nothing, which avoids a needless deregistration and a
    // second registration.
    if (old == m) return;
    FManager = m;
  }
  // The manager's lock is never taken while this thread's lock is held.
  if (old) old->DeregisterThread(this);
  if (m) m->RegisterThread(this);
}

// A started thread has age 0; otherwise the age counts from LastUsed, so it tells how long the
// thread has been unused.
Int64 TManagedThread::GetAge() {
  if (evStarted->IsSignaled()) return 0;
  return GetTimeSince(LastUsed.load());
}

void TManagedThread::AssertThatIsThisThread() const {
  if (!IsCurrentThread()) throw EThreadViolation(u"You cannot call this function from foreign thread.");
}

void TManagedThread::AssertThatNotThisThread() const {
  if (IsCurrentThread()) throw EThreadViolation(u"You cannot call this function from this thread.");
}

NativeInt TManagedThread::GetHandle() {
  throw ECritical(u"supported only on windows");
}
Integer TManagedThread::GetPlatformPriority() {
  return 0;
}

TThreadInfo TManagedThread::GetInfo() {
  TThreadInfo r;
  r.Init();
  // Does not wait for a busy thread: when the lock is taken, the caller gets the record from Init,
  // with name and status "blocked".
  if (!TryLock()) return r;
  try {
    DeadCheck();
    UpdateThreadInfo();
    r = Info;
    r.Iterations = FIterations;
    r.Progress = {FStep, FStepCount};
    r.Spin = FSpin;
    r.AutoSpin = FAutoSpin;
    r.HotInterval = HotInterval;
    r.Pooled = FPool != nullptr;
  } catch (const Exception& e) {
    // The lock was taken by hand, so it must be released here before the new exception leaves the
    // method.
    Unlock();
    char buf[64];
    std::snprintf(buf, sizeof buf, "%llX where FInfo=@%llX",
                  static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(this)),
                  static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(&Info)));
    throw ECritical(u"Got exception " + e.Message() + u" when getting thread info from @" +
                    UTF8ToString(buf));
  }
  Unlock();
  return r;
}

// ---------------------------------------------------------------------------------------------------
void TManagedThread::BuildMenu() {
  TObjectLockGuard g(this);
  if (!FMenu) FMenu = std::make_unique<std::vector<UnicodeString>>();
  FMenu->clear();
  // This entry has to stay at index 0, which is the index MenuAction answers by raising evHasWork.
  FMenu->push_back(u"Force Work Signal");
}

void TManagedThread::AddMenuItem(const UnicodeString& caption) {
  TObjectLockGuard g(this);
  if (!FMenu) FMenu = std::make_unique<std::vector<UnicodeString>>();
  FMenu->push_back(caption);
}

Int64 TManagedThread::MenuCount() {
  TObjectLockGuard g(this);
  // BuildMenu takes the same lock again, so this needs a lock that one thread can enter twice.
  if (!FMenu) BuildMenu();
  return static_cast<Int64>(FMenu->size());
}

UnicodeString TManagedThread::GetMenu(Int64 index) {
  TObjectLockGuard g(this);
  // Does not build the menu on demand as MenuCount does; without a menu every index raises.
  if (!FMenu || index < 0 || index >= static_cast<Int64>(FMenu->size()))
    throw EListError(u"List index out of bounds (" + IntToStr(index) + u")");
  return (*FMenu)[static_cast<size_t>(index)];
}

bool TManagedThread::MenuBuilt() {
  TObjectLockGuard g(this);
  return FMenu != nullptr;
}

void TManagedThread::MenuAction(Int64 index) {
  if (index == 0) evHasWork->Signal(true);
}

// ---------------------------------------------------------------------------------------------------
void TManagedThread::SetRunHot(bool b) {
  // During a stop evHot is kept raised, since lowering it would make the loop sit out HotInterval
  // before it sees evStop.
  if (evStop->IsSignaled()) b = true;
  evHot->Signal(b);
}

bool TManagedThread::GetReady() {
  TObjectLockGuard g(this);
  return !evStarted->IsSignaled();
}

bool TManagedThread::IsDefunct() {
  return FLeaving.load() || evConcluded->IsSignaled() || (Thread && Thread->Terminated());
}

void TManagedThread::Start() {
  BeginStart();
  EndStart();
}

// Performs the start handshake: it waits for an idle loop, resets the signals of the last run,
// raises evStart and waits for evStarted. The waits are cut into slices of 100 so that a loop that
// has concluded raises an error instead of blocking the caller.
void TManagedThread::BeginStart() {
  NeverStarted = false;
  if (!IsCurrentThread()) {
    // Until the loop is out of the pool and waits for a start.
    while (!evIdle->WaitFor(100)) {
      if (evConcluded->IsSignaled()) throw ECritical(GetNameEx() + u" has ended and cannot be started");
    }
  }
  // evStop must be down before evStart goes up, otherwise RunOnce takes the start for a stopped
  // one and skips the run.
  evStop->Signal(false);
  if (Thread->Suspended()) Thread->Start();
  // Both are lowered before evStart is raised, so that this start and a later wait for the finish
  // answer to the new run and not to the last one.
  evStarted->Signal(false);
  evFinished->Signal(false);
  evStart->Signal(true);
  while (!evStarted->WaitFor(100)) {
    if (evConcluded->IsSignaled()) throw ECritical(GetNameEx() + u" has ended and cannot be started");
  }
}

void TManagedThread::SafeResume() {
  if (Thread->Suspended()) Thread->Start();
  Start();
}

bool TManagedThread::Stop(bool onlyEndLoop) {
  // Only ends the repetition: the loop tests this flag after a cycle, so a loop waiting for work
  // still runs one more cycle. Nothing is waited for, and false means that no stop was requested.
  if (onlyEndLoop) {
    Loop = false;
    return false;
  }
  const bool r = BeginStop(false);
  if (r) EndStop();
  return r;
}

bool TManagedThread::BeginStop(bool b) {
  evStop->ChecksOff = b;
  evStart->ChecksOff = b;
  evOutOfPool->ChecksOff = b;
  const bool wasStarted = evStarted->IsSignaled();
  {
    TObjectLockGuard g(this);
    OnPrepareToStop();
    // Test and set share one lock, so of two callers stopping at once only one gets true; Stop
    // does not wait for the other.
    if (evStop->IsSignaled()) return false;
    evStop->Signal(true);
  }
  // The loop may still be waiting for evStart. Raising it lets RunOnce go on, find evStop set and
  // return reStopped without a cycle.
  if (!wasStarted) {
    Log(GetNameEx() + u" Was not in a started state " + GetSignalDebug());
    zp::Sleep(1000);
    evStart->Signal(true);
  }
  // The loop sleeps on evHasWork before a cycle and on evHot after one; both are raised so that it
  // comes to its test of evStop.
  evHasWork->Signal(true);
  evHot->Signal(true);
  StopRequestedAt = GetTicker();
  evStop->ChecksOff = false;
  evStart->ChecksOff = false;
  return true;
}

void TManagedThread::EndStop(bool) {
  if (IsCurrentThread()) return;
  SafeWaitFor(0);
}

void TManagedThread::Terminate() {
  if (Thread) Thread->Terminate();
  SignalAllForTerminate();
}

void TManagedThread::TerminatedSet() {
  Poolable = false;
  evStop->Signal(true);
  Loop = false;
}

void TManagedThread::SignalAllForTerminate() {
  // The loop calls this on its own thread too, where it may not normally set evStop, evStart or
  // evOutOfPool, so the checks go off first.
  for (TManagedSignal* s : {evStop, evStart, evOutOfPool, evHasWork}) s->ChecksOff = true;
  evHasWork->Signal(true);
  evStop->Signal(true);
  evStart->Signal(true);
  evOutOfPool->Signal(true);
  // This one is for the callers waiting in BeginStart or WaitForIdle.
  evIdle->Signal(true);
}

void TManagedThread::FreeAndTerminate() {
  // Freeing at once is possible only from another thread, as a managed thread cannot free itself.
  // Without a master pool the thread is merely terminated and the object stays with its owner.
  if (Thread && Thread->Terminated() && !IsCurrentThread()) {
    Free();
    return;
  }
  // The term list of the master pool frees the thread once its loop has ended.
  SetThreadManager(nullptr);
  if (TPM()) {
    TPM()->Retire(this);
  } else {
    Terminate();
  }
}

bool TManagedThread::WaitFor(Int64 ms) {
  return SafeWaitFor(ms);
}
void TManagedThread::WaitForFinish() {
  SafeWaitFor(0);
}

bool TManagedThread::SafeWaitFor(Int64 ms) {
  // A limit of 500 gives slices of 500, while 0 (no limit) and 20000 give slices of 8000. The
  // limit is tested between slices, so 20000 can take about 24000 to answer false.
  const Int64 slice = (ms > 0 && ms < 8000) ? ms : 8000;
  if (IsCurrentThread()) {
    Log(u"YOU CAN'T WAIT ON THE CURRENT THREAD!");
    return false;
  }
  // A sleeping thread gives false at once, whereas a poolable one that is not started counts as
  // finished and gives true.
  if (evSleeping->IsSignaled()) return false;
  if (Poolable && !evStarted->IsSignaled()) return true;
  evHasWork->Signal(true);
  const Int64 start = GetTicker();
  for (;;) {
    if (WaitForSignal(evFinished, slice)) return true;
    if (ApplicationShutdown || (ms > 0 && GetTimeSince(start) > ms)) return false;
    if (Poolable)
      Log(u"Waiting for thread " + IntToStr(static_cast<Int64>(FThreadID)) + u" from : " +
          IntToStr(static_cast<Int64>(GetCurrentThreadID())));
    // Raised again on each round, because a loop waiting for work tests evStop only after
    // evHasWork has let it through.
    evHasWork->Signal(true);
    const Int64 hang = HangTimeout;
    // The time runs from the request made in BeginStop, not from the start of this wait; a
    // HangTimeout of 0 turns the test off. The wait goes on afterwards.
    if (hang > 0 && GetTimeSince(StopRequestedAt.load()) > hang) {
      Log(this,
          u"Terminating Hung Thread" + ClassName() + u" " + GetSignalDebug() + u" " + IntToStr(GetTicker()));
      evStop->Signal(true);
    }
  }
}

void TManagedThread::WaitUntilReady() {
  // Seeded with the thread id so that several waiting threads do not poll in step; each pause is 0
  // to 9.
  thread_local std::minstd_rand rng{static_cast<unsigned>(GetCurrentThreadID())};
  while (!GetReady()) SleepEx(static_cast<Int64>(rng() % 10), false);
}

void TManagedThread::WaitForIdle() {
  if (IsCurrentThread()) return;
  for (;;) {
    if (evIdle->WaitFor(4000)) return;
    // Returns at shutdown even though the thread is not idle, so the return alone does not prove
    // idleness.
    if (ApplicationShutdown) return;
    Log(this, u"not idle " + GetSignalDebug());
  }
}

bool TManagedThread::WaitForLowLevel() {
  if (Thread && !IsCurrentThread() && !Thread->FreeOnTerminate) Thread->WaitFor();
  return true;
}

void TManagedThread::DidWork() {
  IdleWait = static_cast<Single>(MinIdleInterval.load());
  HotInterval = static_cast<NativeInt>(Round(IdleWait.load()));
}

// Lengthens the pause between cycles by IdleIncrement up to MaxIdleInterval, until DidWork sets it
// back to the minimum. With 1, 250 and an increment of 100 the pauses are 101, 201, 250, 250.
void TManagedThread::DidNoWork() {
  double w = static_cast<double>(IdleWait.load()) + static_cast<double>(IdleIncrement.load());
  const double mx = static_cast<double>(MaxIdleInterval.load());
  if (w > mx) w = mx;
  IdleWait = static_cast<Single>(w);
  HotInterval = static_cast<NativeInt>(Round(IdleWait.load()));
}

void TManagedThread::IdleCycle() {
  if (!OnIdle) return;
  for (Int64 i = 0; i < IdleCycleCount; ++i) {
    if (IdleBreak()) break;
    // A busy lock ends the idle pass instead of holding up the loop. OnIdle runs with the lock
    // held.
    if (!TryLock()) break;
    try {
      OnIdle(this);
    } catch (...) {
      Unlock();
      // An exception from OnIdle passes through RunOnce and ends the thread's loop.
      throw;
    }
    Unlock();
  }
}

void TManagedThread::InitSignalState() {
  evStop->Signal(false);
  evStart->Signal(false);
  evStarted->Signal(false);
  evHasWork->Signal(false);
  evHot->Signal(false);
  evHasWork->Signal(true);
  evHot->Signal(true);
}

void TManagedThread::SetStartingState() {
  TManagedSignal* seven[] = {evStop, evStart, evFinished, evOutOfPool, evStarted, evHasWork, evHot};
  for (auto* s : seven) s->ChecksOff = true;
  // Unlike the seven others, evSleeping keeps its check off, because Create raises it from the
  // creating thread right afterwards.
  evSleeping->ChecksOff = true;
  evSleeping->Signal(false);
  InitSignalState();
  for (auto* s : seven) s->ChecksOff = false;
}

void TManagedThread::InitFromPool() {
  // The signals may be reset only after the thread has been put to sleep; before that its last run
  // may still be using them.
  evSleeping->WaitFor(-1);
  MaxIdleInterval = 250;
  MinIdleInterval = 1;
  InitSignalState();
  SetPool(nullptr);
  SetStatus(u"Ready");
  evHasWork->Signal(true);
  HotInterval = 1000;
  HasWorkWait = -1.0;
  Poolable = true;
  evStart->Signal(false);
  evFinished->Signal(false);
  // Stays down until the closing steps of the next run raise it again.
  evPoolReady->Signal(false);
  evStop->Signal(false);
}

void TManagedThread::ToPool(TThreadPoolBase*) {
  if (TPM()) TPM()->NoNeedThread(this);
}

void TManagedThread::RemoveFromPool() {
  if (TThreadPoolBase* p = GetPool()) p->ForceRemove(this);
}

void TManagedThread::TrapWatch(const UnicodeString& where) {
  const NativeUInt w = GWatchThread.load();
  if (w != 0 && w == FThreadID) Log(this, u"Trap Watch " + where + u" " + GetSignalDebug());
}

// ---------------------------------------------------------------------------------------------------
// The loop.

TManagedThread::TRunEnd TManagedThread::WaitAtSlicedSignal(TManagedSignal* sig, Int64 shutdownStage,
                                                           Int64 termStage) {
  // Waits in slices of 4000 so that shutdown, termination and Killed are noticed even when nobody
  // raises the signal.
  for (;;) {
    if (WaitForSignal(sig, 4000)) return reContinue;
    Stage = sig == evOutOfPool ? 4 : 6;
    if (ApplicationShutdown || Thread->Terminated()) {
      const Int64 st = ApplicationShutdown ? shutdownStage : termStage;
      Stage = st;
      // Frees a caller that waits for evStarted in BeginStart, although no run has begun.
      evStarted->Signal(true);
      SignalAllForTerminate();
      Stage = st + (st / 10) * 100;  // 98 -> 998, 76 -> 776 …
      return reLeave;
    }
    if (Killed) {
      Stage = 88;
      evStarted->Signal(true);
      const UnicodeString msg =
          ClassName() + u" named " + GetName() + u" is still active after thread-pool is killed.";
      Log(msg);
      throw ECritical(msg);
    }
  }
}

// Carries one run from leaving the pool to going back. The answer is reContinue after a normal
// run, reStopped when evStop was already up at the start, and reLeave when the loop must end.
// Stage records the last point reached, which helps to locate a stuck thread.
TManagedThread::TRunEnd TManagedThread::RunOnce() {
  TRunEnd result = reContinue;
  auto closing = [this](bool leaving) {
    // Set before evFinished, so that a caller woken by that signal already sees IsDefunct answer
    // true.
    if (leaving) FLeaving = true;
    Stage = 28;
    // Idle means waiting for a start or for work; a finished run is neither.
    evIdle->Signal(false);
    // Raised before the wait for evSleeping: a caller that waits for the finish before it gives
    // the thread back would otherwise wait for the loop while the loop waits for it.
    evFinished->Signal(true);
    if (!Standalone) {
      Stage = 29;
      // Until the pool takes the thread back (or the program or this thread ends).
      while (!evSleeping->WaitFor(100) && !ApplicationShutdown && !Thread->Terminated()) {
      }
    }
    Stage = 30;
    evPoolReady->Signal(true);
  };
  try {
    Stage = 3;
    evIdle->Signal(false);
    result = WaitAtSlicedSignal(evOutOfPool, 98, 99);
    if (result == reContinue) {
      Stage = 5;
      evIdle->Signal(true);
      result = WaitAtSlicedSignal(evStart, 76, 77);
    }
    if (result == reContinue) {
      Stage = 7;
      TrapWatch(u"start");
      // Termination also comes this way, since SignalAllForTerminate raises evStop together with
      // evStart; Execute then tests Terminated.
      if (evStop->IsSignaled()) {
        Stage = 8;
        result = reStopped;
      }
    }
    if (result == reContinue) {
      Stage = 9;
      if (!BeforeStartDone) {
        Stage = 10;
        // Runs on the loop's thread before evStarted is raised, so Start does not return until it
        // is done.
        BeforeStart();
      }
      Stage = 11;
      // Lowered here so that the next RunOnce waits for a new start instead of running again on
      // this one.
      evStart->Signal(false);
      Stage = 12;
      evStarted->Signal(true);
      Stage = 13;
      if (Thread->Terminated()) {
        Stage = 14;
        result = reLeave;
      }
    }
    if (result == reContinue) {
      Stage = 15;
      for (;;) {
        Stage = 16;
        evIdle->Signal(true);
        // A timeout leads to the idle pass and back to this wait without a test of evStop, which
        // is why a stop has to raise evHasWork as well.
        if (!WaitForSignal(evHasWork, static_cast<Int64>(Round(HasWorkWait.load())))) {
          Stage = 17;
          if (ApplicationShutdown || Thread->Terminated()) {
            result = reLeave;
            break;
          }
          IdleCycle();
          continue;
        }
        Stage = 18;
        evIdle->Signal(false);
        if (evStop->IsSignaled()) {
          Stage = 19;
          evStarted->Signal(true);
          // The result is still reContinue, so OnFinish runs even when the stop came before the
          // first cycle.
          break;
        }
        Stage = 20;
        {
          TObjectLockGuard g(this);
          Info.StartActiveTime();
        }
        try {
          BeforeDoExecute();
          Stage = 21;
          TrapWatch(u"cycle");
          Stage = 22;
          DoExecute();
          Stage = 23;
          if (AutoIterations) ++FIterations;
          AfterDoExecute();
        } catch (const std::exception& e) {
          Stage = 24;
          {
            TObjectLockGuard g(this);
            // Closes the active time before the exception goes on, so that the ended thread does
            // not keep counting as active.
            Info.EndActiveTime();
          }
          Log(this, u"Unhandled exception in " + ClassName() + u" id:" +
                        IntToStr(static_cast<Int64>(FThreadID)) + u":" + ExceptionMessage(e));
          throw;
        }
        {
          TObjectLockGuard g(this);
          Info.EndActiveTime();
        }
        Stage = 25;
        if (evStop->IsSignaled()) {
          Stage = 26;
          evStarted->Signal(true);
          break;
        }
        // With evHot down the loop pauses for up to HotInterval between cycles; raising it cuts
        // the pause short.
        if (!evHot->IsSignaled()) {
          Stage = 27;
          WaitForSignal(evHot, HotInterval.load());
        }
        Stage = 26;
        // With Loop off, one start gives one cycle.
        if (!Loop || evStop->IsSignaled()) break;
      }
      // OnFinish is left out when the loop leaves for termination or shutdown, or when a cycle
      // raised.
      if (result == reContinue) {
        Stage = 27;
        OnFinish();
        Stage = 28;
        TrapWatch(u"finish");
      }
    }
  } catch (...) {
    // Waiting callers need evFinished after a failure too, so the closing steps run before the
    // exception goes on to Execute.
    closing(true);
    throw;
  }
  closing(result == reLeave);
  return result;
}

void TManagedThread::Execute() {
  tCurrentThreadObject = this;
  Stage = 1;
  Stage = 2;
  auto final = [this] {
    TrapWatch(u"end");
    evFinished->Signal(true);
    FLeaving = true;
    // Comes after evFinished and FLeaving because a destroying thread waits for it; after this the
    // loop no longer touches the object's fields here.
    evConcluded->Signal(true);
    tCurrentThreadObject = nullptr;
  };
  try {
    while (!Thread->Terminated()) {
      TRunEnd r;
      // A poolable thread goes straight to its next run. A reStopped answer leaves this inner loop
      // so that Terminated is tested before another run begins.
      do {
        r = RunOnce();
      } while (r == reContinue && Poolable);
      if (r == reLeave) break;
      Stage = 31;
      evFinished->Signal(true);
    }
  } catch (const std::exception& e) {
    Log(u"CATASTROPHE! in " + ClassName() + u"--" + ExceptionMessage(e));
    // Must run before the exception goes on, or the threads waiting for evFinished or evConcluded
    // would not be released.
    final();
    throw;
  } catch (...) {
    final();
    throw;
  }
  final();
}

}  // namespace zp
