/*
 * Shows the progress of commands, command lists and command queues in one shared window. A modal
 * watch locks the form, opens a progress bracket, stores what it watches, posts a message to its
 * own window and enters ShowModal. The message runs the matching timer routine inside the modal
 * loop; that routine updates the bar and re-arms its timer until the work is complete, then sets
 * ModalResult, which ends the loop. Brackets nest, each level beyond the first adding a label and
 * a bar. The free routines at the end create the window at first use.
 */
#include "player/tool_forms/progress_form.h"

#include <algorithm>

#include "foundation/base/log.h"
#include "foundation/base/sysutils.h"
#include "foundation/base/tick_count.h"
#include "foundation/commands/anon_command.h"
#include "foundation/objects/orderly_init.h"
#include "gui/controls/theme.h"
#include "player/tool_forms/thread_watcher_frame.h"

namespace zp::lcl {

TfrmProgress* frmProgress = nullptr;

// ---- marquee bar ----

void TProgressMarqueeBar::SetMarquee(bool value) {
  // Only a real change gets through, so the animation is started and stopped in turn.
  if (value == FMarquee) return;
  FMarquee = value;
  if (FMarquee)
    StartAnimation();
  else
    StopAnimation();
  Invalidate();
}

void TProgressMarqueeBar::Animate(Double elapsed) {
  if (!FMarquee) return;
  // Milliseconds spent as a marquee. The count is not reset, so the block carries on where it last
  // stopped.
  FClock += elapsed;
  Invalidate();
}

void TProgressMarqueeBar::Paint(TZDCanvas* canvas) {
  if (!FMarquee) {
    inherited::Paint(canvas);
    return;
  }
  TZDTheme* t = GetTheme();
  if (!canvas || !t) return;
  // A block of a third of the bar sweeps across it once every 1.5 s.
  const Single block = Width / 3;
  const Double phase = (LongInt(FClock) % 1500) / 1500.0;
  // The block enters from outside on the left and leaves fully on the right. With a width of 300
  // the block is 100 wide and x runs from -100 to 300; halfway, at 750 ms, it is 0.5 * 400 - 100 =
  // 100. The clamps below cut off what lies outside the bar.
  const Single x = Single(phase * (Width + block)) - block;
  canvas->FillRect(ZDRect(0, 0, Width, Height), t->Colors[ztcTrack]);
  canvas->FillRect(ZDRect(std::max<Single>(0, x), 0, std::min(Width, x + block), Height),
                   t->Colors[ztcAccent]);
}

// ---- creation ----

namespace {

// A command still running when its watch gave up is freed by a fire-and-forget waiter once it ends.
void FreeWhenDone(TCommand* cmd) {
  // The caller must not touch the command after this call: it is either freed already or belongs
  // to the waiter.
  if (cmd->IsComplete()) {
    cmd->Free();
    return;
  }
  TAnonymousFunctionCommand::CreateInline(
      [cmd] {
        try {
          cmd->WaitFor(-1);
        } catch (...) {
          // The watch has already reported; the command only has to go.
        }
        cmd->Free();
      },
      false, true);
}

}  // namespace

void TfrmProgress::DoCreate() {
  SetCaption(u"Progress");
  SetBounds(215, 215, 874, 493);
  TZDControl* root = Root();
  PB = NewControl<TProgressMarqueeBar>(root);
  PB->SetBounds(7, 35, 858, 22);
  PB->SetAnchors(TZDAnchors{zaLeft, zaTop, zaRight});
  PB->SetPosition(100);
  lbl = NewControl<TZDLabel>(root);
  lbl->SetAutoSize(false);
  lbl->SetBounds(8, 8, 858, 33);
  lbl->SetAnchors(TZDAnchors{zaLeft, zaTop, zaRight});
  lbl->SetCaption(u"Progress...");
  panBG = NewControl<TZDPanel>(root);
  panBG->SetBounds(8, 127, 858, 358);
  panBG->SetVisible(false);
  panCmd = NewControl<TZDPanel>(root);
  panCmd->SetBounds(8, 61, 858, 60);
  panCmd->SetVisible(false);
  root->OnDblClick = [this](TZDControl*) { frmBaseDblClick(); };
  // The 25 ms watch timers start switched off. Each is armed by its own routine, one tick at a
  // time.
  TimerWatchCommand = NewToolTimer(this, 25, false, [this](TObject*) { TimerWatchCommandTimer(); });
  TimerWatchQueue = NewToolTimer(this, 25, false, [this](TObject*) { TimerWatchQueueTimer(); });
  // Declared with the window and never started.
  Timer1 = NewToolTimer(this, 24, false, nullptr);
  Timer2 = NewToolTimer(this, 1000, true, [this](TObject*) { Timer2Timer(); });
  TimerWatchList = NewToolTimer(this, 25, false, [this](TObject*) { TimerWatchListTimer(); });
  // The posted messages run the same routines as the timers, which gives a watch its first tick as
  // soon as the modal loop handles messages.
  SetMessageHandler(PROGRESS_MSG_WATCH_COMMAND, [this](TLMessage&) { TimerWatchCommandTimer(); });
  SetMessageHandler(PROGRESS_MSG_WATCH_QUEUE, [this](TLMessage&) { TimerWatchQueueTimer(); });
  SetMessageHandler(PROGRESS_MSG_WATCH_LIST, [this](TLMessage&) { TimerWatchListTimer(); });
  OnClose = [this](TObject*, TCloseAction& action) { CloseHandler(action); };
  inherited::DoCreate();
  FDepth = 0;
  PB->SetHeight(8);
  // Entry 0 is the pair made above. It is never removed, so code may use the front of both lists
  // while the window lives.
  Bars = {PB};
  Labels = {lbl};
  AddPB();
  RemovePB();
}

void TfrmProgress::DoDestroy() {
  Timer1->SetEnabled(false);
  Timer2->SetEnabled(false);
  inherited::DoDestroy();
  // With the pointer cleared, NeedProgressForm makes a new window next time. The test spares the
  // pointer if it names another instance.
  if (frmProgress == this) frmProgress = nullptr;
  Bars.clear();
  Labels.clear();
}

void TfrmProgress::DoShow() {
  inherited::DoShow();
  // The progress window is never the program's main form: closing it only hides it.
  if (Application().MainForm() == this) Application().SetMainForm(nullptr);
}

void TfrmProgress::Activate() {
  inherited::Activate();
  // AdjustFormHeight does nothing while the window is hidden, so the height for bars added
  // meanwhile is settled here.
  AdjustFormHeight();
}

void TfrmProgress::CloseHandler(TCloseAction& action) {
  // The window is hidden and kept for the next use, not destroyed.
  action = caHide;
  Timer1->SetEnabled(false);
  Timer2->SetEnabled(false);
  TimerWatchCommand->SetEnabled(false);
  TimerWatchQueue->SetEnabled(false);
}

void TfrmProgress::ShowOnce() {
  if (!Shown()) Show();
  SetFocus();
}

// ---- brackets and bars ----

NativeInt TfrmProgress::BeginProgress() {
  ++FDepth;
  // The first level uses the permanent pair and each deeper one adds its own: depth 1 has one bar,
  // depth 3 has three. EndProgress takes them away in the same order.
  if (FDepth > 1) AddPB();
  return FDepth;
}

void TfrmProgress::EndProgress(bool keepShown) {
  --FDepth;
  // One end too many is logged and the depth put back to 0, so that the next bracket counts
  // correctly again.
  if (FDepth < 0) {
    Log(u"Progress form references less than ZERO!!!!", u"Error");
    FDepth = 0;
  }
  if (FDepth > 0) RemovePB();
  // Only the outermost end hides the window, and keepShown prevents even that.
  if (!keepShown && FDepth == 0) Hide();
}

void TfrmProgress::AddPB() {
  // Taken before the new label is added, so it is the new pair's index: pair n sits n pitches
  // below the first, its bar 32 pixels under its label's top.
  const LongInt n = LongInt(Bars.size());
  TProgressMarqueeBar* first = Bars.front();
  TZDLabel* l = NewControl<TZDLabel>(Root());
  l->SetAutoSize(false);
  l->SetBounds(first->Left, first->Top + Single(PROGRESS_PAIR_PITCH * n), first->Width, 32);
  l->SetAnchors(first->Anchors);
  l->SetCaption(u"...");
  Labels.push_back(l);
  TProgressMarqueeBar* b = NewControl<TProgressMarqueeBar>(Root());
  b->SetBounds(first->Left, first->Top + Single(PROGRESS_PAIR_PITCH * n + 32), first->Width, 14);
  b->SetAnchors(first->Anchors);
  Bars.push_back(b);
  AdjustFormHeight();
  Root()->Invalidate();
}

void TfrmProgress::RemovePB() {
  // The first pair always stays.
  if (Bars.size() <= 1) return;
  Bars.back()->Free();
  Bars.pop_back();
  Labels.back()->Free();
  Labels.pop_back();
}

void TfrmProgress::SetPBCount(LongInt n) {
  // A count of 0 or less is treated as 1; RemovePB would refuse to go lower, and the loop below it
  // would not end.
  n = std::max<LongInt>(n, 1);
  while (LongInt(Bars.size()) < n) AddPB();
  while (LongInt(Bars.size()) > n) RemovePB();
}

void TfrmProgress::AdjustFormHeight() {
  if (!Shown() || !panBG) return;
  LongInt extra = LongInt(panCmd->Height);
  if (panBG->Visible) extra += LongInt(panBG->Height);
  auto setClientHeight = [this](LongInt h) { SetBounds(Left(), Top(), Width(), h); };
  if (Bars.empty()) {
    setClientHeight(150);
    return;
  }
  // The lower edge of the last bar, plus a margin equal to the first bar's left offset. A last bar
  // at 35 with a left offset of 7 gives 35 + 14 + 7 = 56.
  const LongInt h = LongInt(Bars.back()->Top) + 14 + LongInt(Bars.front()->Left);
  if (panBG->Visible) {
    if (ClientHeight() < h + 400)
      setClientHeight(h + extra + LongInt(panCmd->Height));
    else
      panBG->SetBounds(0, Single(h), Single(ClientWidth()), Single(ClientHeight() - h));
  } else if (ClientHeight() != h) {
    setClientHeight(h + LongInt(panCmd->Height));
  }
}

void TfrmProgress::RefreshAllBars() {
  for (TZDLabel* l : Labels) l->Invalidate();
  for (TProgressMarqueeBar* b : Bars) b->Invalidate();
  Root()->Invalidate();
}

void TfrmProgress::ShowProgress(const UnicodeString& text, LongInt min, LongInt max, LongInt position) {
  ShowOnce();
  // The text "--" means keep the caption; the short ShowProgress overload passes it.
  if (text != u"--") lbl->SetCaption(text);
  TProgressMarqueeBar* b = CurrentPB();
  b->Min = Single(min);
  b->Max = Single(max);
  b->SetPosition(Single(position));
  // A single step not yet done says nothing about how far the work is, so the bar sweeps instead
  // of standing at 0.
  b->SetMarquee(max == 1 && position == 0);
  RefreshAllBars();
}

void TfrmProgress::frmBaseDblClick() {
  const bool show = !panBG->Visible;
  panBG->SetVisible(show);
  if (show) {
    // The window grows by the panel's height and shrinks by the same amount on the next double
    // click. The thread watcher exists only while the panel is open.
    SetBounds(Left(), Top(), Width(), Height() + LongInt(panBG->Height));
    TfrmBGThreadWatcher* w = NewControl<TfrmBGThreadWatcher>(panBG);
    w->SetAlign(zalClient);
    ThreadWatcher = w;
  } else {
    SetBounds(Left(), Top(), Width(), Height() - LongInt(panBG->Height));
    if (ThreadWatcher) ThreadWatcher->Free();
    ThreadWatcher = nullptr;
  }
}

// ---- watches ----

bool TfrmProgress::WatchSingleCommand(bool freeAfter, TCommand* cmd, Int64 timeoutMs) {
  // Tells whether the command is done. A null command counts as done and answers true without
  // showing the window.
  bool result = true;
  Lock();
  BeginProgress();
  // Runs exactly once on either way out, and undoes the bracket and the lock in reverse order. The
  // window stays shown when the command was not done.
  auto finish = [&] {
    // A fire-and-forget command frees itself; any other is freed when done, never while it runs.
    if (freeAfter && cmd && !cmd->GetFireForget()) FreeWhenDone(cmd);
    EndProgress(!result);
    Unlock();
  };
  try {
    if (cmd) {
      if (cmd->GetFireForget()) throw Exception(u"You cannot watch a fireforget command");
      CmdWatching = cmd;
      // Posted before ShowModal because that call does not return until the watch is over; the
      // message waits in the queue until the modal loop picks it up.
      PostMessage(PROGRESS_MSG_WATCH_COMMAND, 0, 0);
      if (Shown()) Hide();
      FWatchStart = GetTicker();
      FWatchTimeout = timeoutMs;
      FWatchTimedOut = false;
      ShowModal();
      // A late tick now finds nothing to watch and does not arm the timer again.
      CmdWatching = nullptr;
      TimerWatchCommand->SetEnabled(false);
      // The modal loop hides the window; a watch that gave up on its timeout leaves it shown (a window
      // closed by the user stays closed).
      if (FWatchTimedOut) ShowOnce();
      // Set to false first, so that an exception out of WaitFor reaches the handler as not done
      // unless the command proves complete.
      result = false;
      // Normally just a brief look at the outcome, as the watch has already waited: a timeout of
      // 5000 becomes 1 ms. A negative timeout passes unchanged.
      result = cmd->WaitFor(std::min<Int64>(timeoutMs, 1));
    }
  } catch (...) {
    CmdWatching = nullptr;
    // A command that completed by failing still counts as done, so the window is hidden before the
    // exception goes on.
    if (result == false && cmd && cmd->IsComplete()) result = true;
    finish();
    throw;
  }
  finish();
  return result;
}

void TfrmProgress::TimerWatchCommandTimer() {
  // The timer is switched off on entry and on again only while the command runs, so a slow tick is
  // not followed by a pile of others, and an exception leaves it off.
  TimerWatchCommand->SetEnabled(false);
  Lock();
  try {
    TCommand* c = CmdWatching;
    if (c) {
      // A timeout of 0 or less sets no limit.
      const bool timedOut = FWatchTimeout > 0 && GetTimeSince(GetTicker(), FWatchStart) > FWatchTimeout;
      if (c->IsComplete() || timedOut) {
        FWatchTimedOut = !c->IsComplete();
        // Ends the ShowModal in WatchSingleCommand, which then reads FWatchTimedOut to decide
        // whether the window is shown again.
        ModalResult = mrOk;
        CmdWatching = nullptr;
      } else {
        TProgressMarqueeBar* b = CurrentPB();
        if (b && !b->Visible) b->SetVisible(true);
        if (b) {
          b->Min = 0;
          b->Max = Single(c->GetStepCount());
          b->SetPosition(Single(c->GetStep()));
          b->SetMarquee(c->GetStepCount() == 1);
        }
        lbl->SetCaption(c->GetStatus());
        TimerWatchCommand->SetEnabled(true);
      }
    }
  } catch (...) {
    Unlock();
    throw;
  }
  Unlock();
}

void TfrmProgress::WatchSingleCommand_NonModal(TCommand* cmd) {
  if (cmd->GetFireForget()) throw EClassException(u"You tried to watch a fire-forget command, this is BAD!");
  BringToFront();
  ShowOnce();
  // Keeps the window alive without a modal loop by handling messages between waits of up to 300
  // ms. Other GUI code can therefore run during this call. It takes no lock and opens no bracket,
  // and on return the window is still shown and the command still belongs to the caller.
  while (!cmd->IsComplete()) {
    PB->Min = 0;
    PB->Max = Single(cmd->GetStepCount());
    PB->SetPosition(Single(cmd->GetStep()));
    lbl->SetCaption(cmd->GetStatus());
    RefreshAllBars();
    Application().ProcessMessages();
    cmd->WaitFor(300);
  }
}

TCommandList<TCommand>* TfrmProgress::WatchedList() const {
  if (FHeldList) return FHeldList->o();
  return FList;
}

// Callers pass either a held list or a plain one. The held one is referenced by the form for the
// whole watch, which keeps it alive; a plain list has to outlive the call. Both pointers are
// cleared on each way out, and the result is true whenever no exception escapes.
bool TfrmProgress::RunListWatch(IPtr<IHolder<TCommandList<TCommand>>> held, TCommandList<TCommand>* plain,
                                bool freeAfter) {
  Lock();
  BeginProgress();
  try {
    if (held) {
      FHeldList = held;
      FFreeAfterHeld = freeAfter;
    } else {
      FList = plain;
      FFreeAfterPlain = freeAfter;
    }
    PostMessage(PROGRESS_MSG_WATCH_LIST, 0, 0);
    if (Shown()) Hide();
    ShowModal();
  } catch (...) {
    FHeldList = nullptr;
    FList = nullptr;
    TimerWatchList->SetEnabled(false);
    EndProgress(false);
    Unlock();
    throw;
  }
  FHeldList = nullptr;
  FList = nullptr;
  TimerWatchList->SetEnabled(false);
  EndProgress(false);
  Unlock();
  return true;
}

bool TfrmProgress::WatchCommandList(IPtr<IHolder<TCommandList<TCommand>>> list, bool freeAfter) {
  return RunListWatch(std::move(list), nullptr, freeAfter);
}

bool TfrmProgress::WatchCommandList(TCommandList<TCommand>* list, bool freeAfter) {
  return RunListWatch(nullptr, list, freeAfter);
}

void TfrmProgress::TimerWatchListTimer() {
  TimerWatchList->SetEnabled(false);
  Lock();
  try {
    TCommandList<TCommand>* list = WatchedList();
    if (CurrentPB() && list) {
      const bool freeAfter = FHeldList ? FFreeAfterHeld : FFreeAfterPlain;
      // Completed commands are waited for and freed under the list's lock; their slots are emptied.
      auto freeComplete = [list] {
        TObjectLockGuard g(list);
        for (NativeInt i = 0; i < list->GetCount(); ++i) {
          TCommand* c = list->GetItem(i);
          // Slots emptied by an earlier tick are null and are passed over.
          if (c && c->IsComplete()) {
            // The slot is emptied before the wait, so if the wait raises, the list does not keep a
            // pointer to the command freed in the handler.
            list->SetItem(i, nullptr);
            try {
              c->WaitFor(-1);
            } catch (...) {
              c->Free();
              throw;
            }
            c->Free();
          }
        }
      };
      if (list->IsComplete()) {
        if (freeAfter) freeComplete();
        ModalResult = mrOk;
      } else {
        // Commands are freed as they finish, so a long list does not hold them all until its end.
        if (freeAfter) freeComplete();
        lbl->SetCaption(u"Waiting for commands...");
        TimerWatchList->SetEnabled(true);
      }
    }
  } catch (...) {
    Unlock();
    throw;
  }
  Unlock();
}

void TfrmProgress::WatchCommandQueue(TCommandProcessor* processor) {
  Lock();
  BeginProgress();
  try {
    // Borrowed: the processor has to outlive the watch. There is no timeout here; the tick ends
    // the loop once the processor reports that it is complete.
    FProcessor = processor;
    PostMessage(PROGRESS_MSG_WATCH_QUEUE, 0, 0);
    if (Shown()) Hide();
    ShowModal();
  } catch (...) {
    FProcessor = nullptr;
    EndProgress(false);
    Unlock();
    throw;
  }
  FProcessor = nullptr;
  TimerWatchQueue->SetEnabled(false);
  EndProgress(false);
  Unlock();
}

void TfrmProgress::TimerWatchQueueTimer() {
  TimerWatchQueue->SetEnabled(false);
  Lock();
  try {
    if (FProcessor) {
      if (FProcessor->GetIsComplete()) {
        ModalResult = mrOk;
      } else if (TProgressMarqueeBar* b = CurrentPB()) {
        const NativeInt max = FProcessor->GetCommandCount(), pos = FProcessor->GetCompleteCount();
        b->Min = 0;
        // Counts whole commands: 3 complete of 12 shows a quarter. A single unfinished command
        // gives no measure, so the bar sweeps.
        b->Max = Single(max);
        b->SetPosition(Single(pos));
        b->SetMarquee(max == 1 && pos == 0);
        lbl->SetCaption(u"Waiting for commands...");
        TimerWatchQueue->SetEnabled(true);
      }
    }
  } catch (...) {
    Unlock();
    throw;
  }
  Unlock();
}

void TfrmProgress::ExeConsole(TConsoleCaptureStatus status, const UnicodeString& text) {
  switch (status) {
    case ccStart:
      if (!Shown()) Show();
      break;
    case ccProgress:
      if (!text.empty()) {
        UnicodeString t = text;
        while (!t.empty() && (t.back() == u'\n' || t.back() == u'\r')) t.pop_back();
        // Only the last line is shown, and a carriage return counts as a line break, so output
        // that rewrites its line shows its newest state: "10%\r20%\r\n" gives "20%". Text made
        // only of line breaks empties the caption.
        const size_t at = t.find_last_of(u"\r\n");
        lbl->SetCaption(at == UnicodeString::npos ? t : t.substr(at + 1));
      }
      break;
    // The window stays open at the end of the output; hiding it is left to the caller.
    case ccEnd:
      break;
  }
}

// ---- routines ----

TfrmProgress* NeedProgressForm() {
  // Made at first use, and again after the window was destroyed, since DoDestroy clears the
  // pointer.
  if (!frmProgress) frmProgress = New<TfrmProgress>();
  return frmProgress;
}

NativeInt BeginProgress() {
  TfrmProgress* f = NeedProgressForm();
  f->ShowOnce();
  return f->BeginProgress();
}

void EndProgress() {
  // Unlike BeginProgress this does not create the window: without one there is no bracket to end.
  if (frmProgress) frmProgress->EndProgress(false);
}

void ShowProgress(LongInt position, LongInt max) {
  ShowProgress(u"--", 0, max, position);
}

void ShowProgress(const UnicodeString& text, LongInt min, LongInt max, LongInt position) {
  NeedProgressForm()->ShowProgress(text, min, max, position);
}

void HideProgress() {
  // The close is queued and runs later, when the window may already be gone, so the pointer is
  // tested inside the call.
  Application().QueueAsyncCall([] {
    if (frmProgress) frmProgress->Close();
  });
}

bool WatchSingleCommand(bool freeAfter, TCommand* cmd, Int64 timeoutMs) {
  return NeedProgressForm()->WatchSingleCommand(freeAfter, cmd, timeoutMs);
}

bool WatchCommandList(bool freeAfter, IPtr<IHolder<TCommandList<TCommand>>> list, Int64) {
  return NeedProgressForm()->WatchCommandList(std::move(list), freeAfter);
}

bool WatchCommandList(bool freeAfter, TCommandList<TCommand>* list, Int64) {
  return NeedProgressForm()->WatchCommandList(list, freeAfter);
}

bool WaitForSingleCommand(TfrmBase* form, bool freeAfter, TCommand* cmd, Int64 timeoutMs) {
  // On a form that is being designed nothing is waited for: the answer is true at once, and the
  // command is left alone even with freeAfter.
  if (form && form->HasState(csDesigning)) return true;
  return WatchSingleCommand(freeAfter, cmd, timeoutMs);
}

namespace {
void ProgressFormStart() {
  // The unit starts without a window and registers no finish routine.
  frmProgress = nullptr;
}
}  // namespace

void RegisterUnit_ProgressForm() {
  Init().RegisterProcs(u"ProgressForm", &ProgressFormStart, nullptr, u"");
}

}  // namespace zp::lcl
