#include "gui/lcl/form_base.h"

#include <algorithm>
#include <cmath>

#include <SDL2/SDL.h>

#include "foundation/base/sysutils.h"
#include "foundation/config/app_params.h"
#include "foundation/threads/gui_queue.h"
#include "gui/controls/splitter_flow.h"
#include "gui/host/window_system.h"
#include "gui/lcl/dialogs.h"

namespace zp::lcl {

LongInt RoundHalfEven(Double v) {
  return LongInt(std::nearbyint(v));
}

void TLaneCommand::SetLane(const UnicodeString& lane) {
  FLane = lane;
  Resources()->SetResourceUsage(LowerCase(lane), 1.0f, false);
}

// ---- posted messages -----------------------------------------------------------------------------

namespace {
// Set while a wake-up is queued and has not run yet: the posts before it share it.
std::atomic<bool> gWakeQueued{false};

void RunFatMessageTicks() {
  gWakeQueued = false;
  for (TForm* f : std::vector<TForm*>(Application().Forms()))
    if (auto* b = dynamic_cast<TfrmBase*>(f)) {
      // A handler may free another form: only forms still listed get their tick.
      const auto& now = Application().Forms();
      if (std::find(now.begin(), now.end(), f) != now.end()) b->ScheduleFatMessageProcessing();
    }
}
}  // namespace

void WakeForFatMessages() {
  if (gWakeQueued.exchange(true)) return;
  Application().QueueAsyncCall(&RunFatMessageTicks);
}

void TfrmBase::ScheduleFatMessageProcessing() {
  if (Application().Terminated()) return;
  if (FMessageTimer) FMessageTimer->SetEnabled(true);
  FatMessageTimer();
}

NativeInt TfrmBase::ActiveCommands() {
  NativeInt n = 0;
  {
    std::lock_guard g(FLazyLock);
    for (TCommand* c : FLazy) n += c->IsComplete() ? 0 : 1;
  }
  std::lock_guard g(FHardLock);
  for (TCommand* c : FHard) n += c->IsComplete() ? 0 : 1;
  return n;
}

void TfrmBase::SetManager(TForm* form) {
  if (form == FManager) return;
  FManager = form;
}

void TfrmBase::SetMainMenu(TMainMenu* menu) {
  FMainMenu = menu;
  if (menu) menu->ShowIn(Root());
}

bool TfrmBase::HandleEvent(const void* sdlEvent) {
  const SDL_Event& e = *static_cast<const SDL_Event*>(sdlEvent);
  if (FMainMenu && e.type == SDL_KEYDOWN && e.key.windowID == WindowID() && Enabled() &&
      IsLiveObject(FMainMenu)) {
    const Word key = ZDVirtualKeyFromSDL(e.key.keysym.sym);
    const Uint16 m = e.key.keysym.mod;
    if (key != 0 &&
        FMainMenu->IsShortCut(key, (m & KMOD_CTRL) != 0, (m & KMOD_SHIFT) != 0, (m & KMOD_ALT) != 0))
      return true;
  }
  return inherited::HandleEvent(sdlEvent);
}

void TfrmBase::Detach() {
  SetManager(nullptr);
  inherited::Detach();
}

// ---- creation and destruction --------------------------------------------------------------------

void TfrmBase::DoCreate() {
  MaxGUITime = 200;
  FMessageTimer = NewComponent<TTimer>(this);
  FMessageTimer->SetInterval(50);
  FMessageTimer->SetEnabled(false);
  FMessageTimer->OnTimer = [this](TObject*) { FatMessageTimer(); };
  FCommandWatchTimer = NewComponent<TTimer>(this);
  FCommandWatchTimer->SetInterval(100);
  FCommandWatchTimer->SetEnabled(false);
  FCommandWatchTimer->OnTimer = [this](TObject*) { CommandWatchTimer(); };
  if (IFatMessageQueue main = MMQ()) {
    // The main queue keeps posts only with a listener: the first form gives it the GUI loop's wake-up
    // (on the GUI thread, before any form can be asked to post), unless one was set already.
    if (!main->o()->OnPosted) main->o()->OnPosted = &WakeForFatMessages;
    FSubQueue = main->o()->NewSubQueue();
    TfrmBase* self = this;
    auto alive = FWorkAlive;
    FSubQueue->o()->OnPosted = &WakeForFatMessages;
    FSubQueue->o()->OnMessage = [self, alive](TFatMessageQueue* q, const IFatMessage& m) {
      return alive->load() && self->HandleFatMessage(q, m);
    };
  }
  inherited::DoCreate();
}

void TfrmBase::BeginDetach() {
  inherited::BeginDetach();
}

void TfrmBase::DoDestroy() {
  SetManager(nullptr);
  inherited::DoDestroy();
  try {
    SaveState();
  } catch (const std::exception& e) {
    Application().HandleException(this, e);
  }
  CancelHardWork();
  CancelLazyWork();
  CancelLaneWork(true, u"", false);
  // From here on no finish step of this form runs.
  FWorkAlive->store(false);
  if (FMessageTimer) FMessageTimer->SetEnabled(false);
  if (FCommandWatchTimer) FCommandWatchTimer->SetEnabled(false);
  if (FSubQueue) {
    FSubQueue->o()->OnMessage = nullptr;
    if (TFatMessageQueue* p = FSubQueue->o()->Parent) p->DeleteSubQueue(FSubQueue->o());
    FSubQueue = nullptr;
  }
  std::vector<TAnonymousFunctionCommand*> lazy, hard;
  {
    std::lock_guard g(FLazyLock);
    lazy.swap(FLazy);
  }
  {
    std::lock_guard g(FHardLock);
    hard.swap(FHard);
  }
  for (TCommand* c : lazy) HandOver(c);
  for (TCommand* c : hard) HandOver(c);
}

// A command the form no longer tracks: freed now when complete, else by a command that waits for it.
void TfrmBase::HandOver(TCommand* c) {
  c->SetRaiseExceptions(false);
  if (c->IsComplete()) {
    c->WaitForThenFree();
  } else {
    Tcmd_Forget::Forget(c);
  }
}

TProc TfrmBase::Guard(TProc finish) const {
  if (!finish) return nullptr;
  auto alive = FWorkAlive;
  return [alive, finish] {
    if (alive->load()) finish();
  };
}

UnicodeString TfrmBase::FormName() {
  const UnicodeString& n = GetName();
  return n.empty() ? ClassName() : n;
}

// ---- queueing ------------------------------------------------------------------------------------

TAnonymousFunctionCommand* TfrmBase::MakeCommand(TCommandWork work, TProc finish, bool lane) {
  TAnonymousFunctionCommand* c = lane ? New<TLaneCommand>() : New<TAnonymousFunctionCommand>();
  TAnonymousCommand<bool>::TFinish f;
  if (TProc g = Guard(std::move(finish))) f = [g](bool) { g(); };
  c->Setup(
      [work, c] {
        if (work) work(c);
        return true;
      },
      std::move(f), nullptr, true, false);
  return c;
}

void TfrmBase::Queue(TAnonymousFunctionCommand* c, TWorkOptions options) {
  if (FNewWorkStopped.load()) {
    Log(this, u"Not queued, the form's work has stopped: " + c->GetName());
    c->Free();
    return;
  }
  c->SetFireForget(false);
  if (options.Contains(woSerialize)) c->Resources()->SetResourceUsage(u"lazywork", 1.0f, false);
  c->SetCancellable(options.Contains(woCanCancel) ||
                    (Application().Terminated() && !options.Contains(woNeverCancel)));
  c->SetQueueAtFront(options.Contains(woAddFirst));
  c->Start();
  {
    std::lock_guard g(FLazyLock);
    FLazy.push_back(c);
  }
  if (FMessageTimer) FMessageTimer->SetEnabled(true);
}

void TfrmBase::LazyWork(TProc work, TProc finish, TWorkOptions options) {
  LazyWork(TCommandWork([work](TCommand*) {
             if (work) work();
           }),
           std::move(finish), options);
}

void TfrmBase::LazyWork(TCommandWork work, TProc finish, TWorkOptions options) {
  TAnonymousFunctionCommand* c = MakeCommand(std::move(work), std::move(finish), false);
  c->SetName(u"LazyWork[" + FormName() + u"]");
  Queue(c, options);
}

void TfrmBase::LaneWork(TLanePolicy policy, const UnicodeString& lane, TProc guiSetup, TCommandWork work,
                        TProc, TProc guiFinish, TWorkOptions options) {
  if (!LanePolicyEnforceReturnCanContinue(policy, lane)) return;
  TAnonymousFunctionCommand* c = MakeCommand(std::move(work), std::move(guiFinish), false);
  c->SetName(u"LaneWork[" + FormName() + u":" + lane + u"]");
  if (guiSetup) guiSetup();
  Queue(c, options);
}

void TfrmBase::LaneWork(TLanePolicy policy, const UnicodeString& lane, TProc guiSetup, TCommandWork work,
                        TProc guiFinish, TWorkOptions options) {
  if (!LanePolicyEnforceReturnCanContinue(policy, lane)) return;
  auto* c = static_cast<TLaneCommand*>(MakeCommand(std::move(work), std::move(guiFinish), true));
  c->SetLane(lane);
  c->Form = this;
  c->SetName(u"LaneWork[" + FormName() + u":" + lane + u"]");
  if (guiSetup) guiSetup();
  Queue(c, options);
}

void TfrmBase::HardWork(TProc work, TProc finish, TProc onError, TWorkOptions) {
  SetCursor(crHourGlass);
  FBusy = true;
  auto* c = New<TAnonymousFunctionCommand>();
  auto alive = FWorkAlive;
  TfrmBase* self = this;
  c->Setup(
      [work] {
        if (work) work();
        return true;
      },
      [c, alive, self, finish, onError](bool) {
        if (!alive->load()) return;
        if (finish) finish();
        if (!alive->load() || !c->GetHasError()) return;
        if (onError)
          onError();
        else
          self->WorkError(c->GetErrorMessage());
      },
      nullptr, true, false);
  c->SetName(u"HardWork[" + FormName() + u"]");
  c->Resources()->SetResourceUsage(u"hardwork", 1.0f, false);
  c->SetCancellable(true);
  c->SetFireForget(false);
  c->SetQueueAtFront(true);
  {
    std::lock_guard g(FHardLock);
    FHard.push_back(c);
  }
  c->Start();
  WatchCommands();
}

void TfrmBase::LazyWorkGS(TProc guiSetup, TCommandWork work, TProc guiFinish, TWorkOptions options) {
  if (guiSetup) guiSetup();
  if (work || guiFinish)
    LazyWork(work ? work : TCommandWork([](TCommand*) {}), std::move(guiFinish), options);
}

namespace {
// Runs a GUI step in slices on the GUI thread until it answers true; false when the body must stop
// (the program ends, the command is cancelled or the form is gone).
bool RunSlices(TCommand* c, const TStepFunc& step, Int64 budget,
               const std::shared_ptr<std::atomic<bool>>& alive) {
  for (;;) {
    if (ApplicationShutdown || Application().Terminated() || c->IsCancelled() || !alive->load()) return false;
    bool done = false;
    const Int64 t0 = GetTicker();
    const bool ran = Synchronize(
        [&] {
          if (alive->load()) done = step(budget);
        },
        c);
    if (!ran || !alive->load()) return false;
    if (done) return true;
    if (ApplicationShutdown || Application().Terminated() || c->IsCancelled()) return false;
    Sleep(LongWord(2 * std::max<Int64>(budget, GetTicker() - t0)));
  }
}
}  // namespace

static TCommandWork SteppedBody(TStepFunc guiSetup, TProc work, TStepFunc guiFinish, Int64 budget,
                                std::shared_ptr<std::atomic<bool>> alive) {
  return [guiSetup, work, guiFinish, budget, alive](TCommand* c) {
    if (guiSetup && !RunSlices(c, guiSetup, budget, alive)) return;
    if (c->IsCancelled()) return;
    if (work) {
      try {
        work();
      } catch (...) {
        // dropped: the finish slices still run
      }
    }
    if (guiFinish) RunSlices(c, guiFinish, budget, alive);
  };
}

void TfrmBase::LazyWorkGSRE(TStepFunc guiSetup, TProc work, TStepFunc guiFinish, TWorkOptions options) {
  LazyWork(SteppedBody(std::move(guiSetup), std::move(work), std::move(guiFinish), MaxGUITime, FWorkAlive),
           nullptr, options);
}

void TfrmBase::LaneWorkGSRE(TLanePolicy policy, const UnicodeString& lane, TStepFunc guiSetup, TProc work,
                            TProc unused, TStepFunc guiFinish, TWorkOptions options) {
  if (!LanePolicyEnforceReturnCanContinue(policy, lane)) return;
  LaneWork(policy, lane, nullptr,
           SteppedBody(std::move(guiSetup), std::move(work), std::move(guiFinish), MaxGUITime, FWorkAlive),
           std::move(unused), nullptr, options);
}

// ---- cancelling and counting ---------------------------------------------------------------------

// Both cancel the newest work first: work queued later may wait behind a running command of its lane (or
// of the lazy resource), and cancelling the running one first could let it end and hand its place to a
// waiting one before that one is cancelled too, so that it would run after all.
void TfrmBase::CancelLazyWork() {
  std::lock_guard g(FLazyLock);
  for (auto it = FLazy.rbegin(); it != FLazy.rend(); ++it)
    if (!dynamic_cast<TLaneCommand*>(*it)) (*it)->Cancel(false);
}

void TfrmBase::CancelLaneWork(bool all, const UnicodeString& lane, bool pendingOnly) {
  std::lock_guard g(FLazyLock);
  for (auto it = FLazy.rbegin(); it != FLazy.rend(); ++it) {
    auto* l = dynamic_cast<TLaneCommand*>(*it);
    if (!l) continue;
    if (all)
      l->Cancel(false);
    else if (SameText(l->Lane(), lane))
      l->Cancel(pendingOnly);
  }
}

void TfrmBase::CancelHardWork() {
  std::lock_guard g(FHardLock);
  for (TCommand* c : FHard) c->Cancel(false);
}

bool TfrmBase::HasLazyWork() {
  std::lock_guard g(FLazyLock);
  return !FLazy.empty();
}

namespace {
bool IsRunning(TCommand* c) {
  return c->GetAssignedToThread() || c->IsExecutingNow();
}
}  // namespace

NativeInt TfrmBase::CountLaneQueue(const UnicodeString& lane) {
  std::lock_guard g(FLazyLock);
  NativeInt n = 0;
  for (TAnonymousFunctionCommand* c : FLazy)
    if (auto* l = dynamic_cast<TLaneCommand*>(c); l && SameText(l->Lane(), lane)) ++n;
  return n;
}

NativeInt TfrmBase::CountLaneLive(const UnicodeString& lane) {
  std::lock_guard g(FLazyLock);
  NativeInt n = 0;
  for (TAnonymousFunctionCommand* c : FLazy)
    if (auto* l = dynamic_cast<TLaneCommand*>(c); l && SameText(l->Lane(), lane) && !l->IsComplete()) ++n;
  return n;
}

NativeInt TfrmBase::CountLanePending(const UnicodeString& lane) {
  std::lock_guard g(FLazyLock);
  NativeInt n = 0;
  for (TAnonymousFunctionCommand* c : FLazy)
    if (auto* l = dynamic_cast<TLaneCommand*>(c);
        l && SameText(l->Lane(), lane) && !l->IsComplete() && !IsRunning(l))
      ++n;
  return n;
}

bool TfrmBase::LanePolicyEnforceReturnCanContinue(TLanePolicy policy, const UnicodeString& lane) {
  switch (policy) {
    case lpStack:
      return true;
    case lpCancelActive:
      CancelLaneWork(false, lane, false);
      return true;
    case lpCancelPending:
      CancelLaneWork(false, lane, true);
      return true;
    case lpIgnoreIfRunning:
      return CountLaneLive(lane) == 0;
    case lpIgnoreIfPending:
      return CountLanePending(lane) == 0;
  }
  return true;
}

std::vector<TWorkInfo> TfrmBase::GetWorkInfo() {
  std::lock_guard g(FLazyLock);
  std::vector<TWorkInfo> out(FLazy.size());
  for (size_t i = 0; i < FLazy.size(); ++i) {
    TAnonymousFunctionCommand* c = FLazy[i];
    const NativeUInt tid = c->GetExecutingThreadID();
    out[i].ThreadID = tid == NoThread ? 0 : Int64(tid);
    auto* l = dynamic_cast<TLaneCommand*>(c);
    out[i].Lane = l ? l->Lane() : UnicodeString(u"Lazy");
    out[i].Name = c->GetName();
    out[i].Status = c->GetStatus();
    out[i].Progress = c->GetProgress();
  }
  return out;
}

// ---- ticks ---------------------------------------------------------------------------------------

bool TfrmBase::WatchCommands() {
  std::vector<TAnonymousFunctionCommand*> done;
  bool empty = false;
  {
    std::lock_guard g(FHardLock);
    for (size_t i = FHard.size(); i-- > 0;)
      if (FHard[i]->IsComplete()) {
        done.push_back(FHard[i]);
        FHard.erase(FHard.begin() + NativeInt(i));
      }
    empty = FHard.empty();
  }
  for (TCommand* c : done) {
    c->SetRaiseExceptions(false);
    c->WaitForThenFree();
  }
  FBusy = !empty;
  if (FBlocked == empty) {
    SetBusyBlocked(!empty);
    SetCursor(empty ? crDefault : crHourGlass);
    ToggleBusy(!empty);
  }
  if (FCommandWatchTimer) FCommandWatchTimer->SetEnabled(!empty);
  return empty;
}

void TfrmBase::SetBusyBlocked(bool blocked) {
  if (blocked == FBlocked) return;
  FBlocked = blocked;
  SetEnabled(!blocked);
}

void TfrmBase::CommandWatchTimer() {
  if (Application().Terminated()) {
    if (FCommandWatchTimer) FCommandWatchTimer->SetEnabled(false);
    return;
  }
  WatchCommands();
}

bool TfrmBase::CollectFinished() {
  std::vector<TAnonymousFunctionCommand*> done;
  {
    std::lock_guard g(FLazyLock);
    for (size_t i = FLazy.size(); i-- > 0;)
      if (FLazy[i]->IsComplete()) {
        done.push_back(FLazy[i]);
        FLazy.erase(FLazy.begin() + NativeInt(i));
      }
  }
  for (TCommand* c : done) {
    LazyStateChange(HasLazyWork());
    c->SetRaiseExceptions(false);
    c->WaitForThenFree();
  }
  return !done.empty();
}

bool TfrmBase::ProcessFatMessage() {
  bool did = false;
  if (Application().MainForm() == this)
    if (IFatMessageQueue main = MMQ()) did = main->o()->ProcessNextMessage() || did;
  if (FSubQueue) did = FSubQueue->o()->ProcessNextMessage() || did;
  did = CollectFinished() || did;
  return did;
}

void TfrmBase::FatMessageTimer() {
  if (Application().Terminated()) {
    if (FMessageTimer) FMessageTimer->SetEnabled(false);
    return;
  }
  auto alive = FWorkAlive;
  while (alive->load() && !Application().Terminated() && ProcessFatMessage()) {
  }
  if (alive->load() && FMessageTimer) FMessageTimer->SetEnabled(HasLazyWork());
}

void TfrmBase::WorkError(const UnicodeString& message) {
  MessageDlg(message, mtError, {mbOK});
}

bool TfrmBase::HandleFatMessage(TFatMessageQueue*, const IFatMessage&) {
  return false;
}

// ---- state and appearance ------------------------------------------------------------------------

void TfrmBase::Activate() {
  if (!FActivated) {
    FActivated = true;
    RefreshRuntimeTheme();
    FirstActivation();
  }
  inherited::Activate();
}

void TfrmBase::FirstActivation() {
  FActivated = true;
  FInFirstActivation = true;
  try {
    LoadState();
    SeekAndLoadSplitters();
    SanitizeControlBounds();
  } catch (...) {
    FInFirstActivation = false;
    FStateLoaded = true;
    throw;
  }
  FInFirstActivation = false;
  FStateLoaded = true;
}

void TfrmBase::SaveState() {
  if (!FStateLoaded) return;
  SeekAndSaveSplitters();
}

void TfrmBase::SetDarkMode(bool dark) {
  if (dark == FDarkMode) return;
  FDarkMode = dark;
  if (dark) RefreshRuntimeTheme();
  ApplyDarkTitleBar();
}

UnicodeString TfrmBase::PPIKEY() const {
  return IntToStr(PixelsPerInch()) + u"ppi_";
}

namespace {
bool Vertical(TZDSplitter* s) {
  return s->Align == zalTop || s->Align == zalBottom;
}
}  // namespace

UnicodeString TfrmBase::SplitterStateKey(const TSplitterRef& ref) const {
  return PPIKEY() + u"STATE_" + const_cast<TfrmBase*>(this)->GetToken() + u"->" + ref.Control->GetName() +
         u"[" + IntToStr(ref.Index) + u"]" + (Vertical(ref.Splitter) ? u".height" : u".width");
}

std::vector<TSplitterRef> TfrmBase::Splitters() const {
  std::vector<TSplitterRef> out;
  LongInt index = 0;
  std::function<void(TZDControl*)> walk = [&](TZDControl* c) {
    for (TZDControl* k : c->Children) {
      if (auto* s = dynamic_cast<TZDSplitter*>(k))
        if (TZDControl* t = s->FindTarget()) out.push_back({s, t, index});
      ++index;
      walk(k);
    }
  };
  if (TZDControl* r = Root()) walk(r);
  return out;
}

void TfrmBase::SeekAndLoadSplitters() {
  for (const TSplitterRef& r : Splitters()) {
    const Int64 v = UPGet(SplitterStateKey(r), Int64(-1));
    if (v < 0) continue;
    if (Vertical(r.Splitter))
      r.Control->SetHeight(Single(v));
    else
      r.Control->SetWidth(Single(v));
  }
}

void TfrmBase::SeekAndSaveSplitters() {
  for (const TSplitterRef& r : Splitters())
    UPPut(SplitterStateKey(r), Int64(Vertical(r.Splitter) ? r.Control->Height : r.Control->Width));
}

namespace {
const char16_t* const kBoundsKeys[] = {u"_WindowLeft", u"_WindowTop", u"_WindowWidth", u"_WindowHeight"};
}  // namespace

void TfrmBase::SaveWindowBounds() {
  if (!Window()) return;
  const TPoint at = ScreenOrigin();
  const Int64 v[4] = {at.X, at.Y, Width(), Height()};
  for (size_t i = 0; i < 4; ++i) UPPut(u"STATE_" + GetToken() + kBoundsKeys[i], v[i]);
}

void TfrmBase::RestoreWindowBounds() {
  Int64 v[4];
  for (size_t i = 0; i < 4; ++i) v[i] = UPGet(u"STATE_" + GetToken() + kBoundsKeys[i], Int64(0));
  // No size saved (or a nonsense one): the design's size, centred when shown.
  if (v[2] <= 0 || v[3] <= 0 || v[2] > 100000 || v[3] > 100000 || std::abs(v[0]) > 1000000 ||
      std::abs(v[1]) > 1000000)
    return;
  SetBounds(LongInt(v[0]), LongInt(v[1]), LongInt(v[2]), LongInt(v[3]));
  MoveTo(LongInt(v[0]), LongInt(v[1]));
}

void TfrmBase::SanitizeControlBounds() {
  for (const TSplitterRef& r : Splitters()) {
    TZDControl* p = r.Control->Parent;
    if (!p) continue;
    const bool vert = Vertical(r.Splitter);
    const LongInt client = LongInt(vert ? p->Height : p->Width);
    if (client <= 0) continue;
    const LongInt size = LongInt(vert ? r.Control->Height : r.Control->Width);
    LongInt fixed = size;
    if (size < 0) fixed = 0;
    if (size > client) fixed = client / 2;
    if (fixed == size) continue;
    if (vert)
      r.Control->SetHeight(Single(fixed));
    else
      r.Control->SetWidth(Single(fixed));
  }
}

void TfrmBase::ZoomControls(Double factor, TZDControl* parent) {
  if (!parent) return;
  for (TZDControl* c : std::vector<TZDControl*>(parent->Children)) {
    c->SetBounds(Single(RoundHalfEven(c->Left * factor)), Single(RoundHalfEven(c->Top * factor)),
                 Single(RoundHalfEven(c->Width * factor)), Single(RoundHalfEven(c->Height * factor)));
    ZoomControls(factor, c);
  }
}

LongInt TfrmBase::GetMyScreen() {
  const TRect me{Left(), Top(), Left() + Width(), Top() + Height()};
  const std::vector<TMonitor> ms = Screen().Monitors();
  LongInt best = 0;
  Int64 bestArea = 0;
  for (size_t i = 0; i < ms.size(); ++i) {
    const TRect& b = ms[i].BoundsRect;
    const Int64 w = std::max<Int64>(0, std::min(me.Right, b.Right) - std::max(me.Left, b.Left));
    const Int64 h = std::max<Int64>(0, std::min(me.Bottom, b.Bottom) - std::max(me.Top, b.Top));
    if (w * h > bestArea) {
      bestArea = w * h;
      best = LongInt(i);
    }
  }
  return best;
}

void TfrmBase::FixLabelFlashing(TLabel* label) {
  if (label) label->SetTransparent(false);
}

void TfrmBase::RecenterWindow() {
  TMonitor m;
  if (!Screen().PrimaryMonitor(m)) return;
  const TRect& b = m.BoundsRect;
  SetLeftTop(b.Left + b.Width() / 2 - Width() / 2, b.Top + b.Height() / 2 - Height() / 2);
}

}  // namespace zp::lcl
