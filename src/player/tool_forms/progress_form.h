// The shared progress window (frmProgress, created on first use): code that runs a long step on the
// GUI thread brackets it with BeginProgress / EndProgress (nested brackets stack one more label and
// bar each) and reports with ShowProgress; code that must wait for background work hands a command, a
// list of commands or a command processor to a watch, which shows the window modally until the work
// is done, driven by 25 ms timers. A double click on the window opens the background thread watcher in
// it. Everything runs on the GUI thread, except HideProgress, which any thread may call.
#pragma once

#include "foundation/commands/command_list.h"
#include "foundation/objects/holders.h"
#include "foundation/process/run_exe.h"
#include "gui/controls/panel_label.h"
#include "gui/controls/value_controls.h"
#include "gui/lcl/form_base.h"

namespace zp::lcl {

// A progress bar that can run as a marquee (a block sweeping along the bar) when the amount of work is
// unknown.
class TProgressMarqueeBar : public TZDProgressBar {
  ZP_CLASS(TProgressMarqueeBar, TZDProgressBar)
 public:
  void Paint(TZDCanvas* canvas) override;
  void Animate(Double elapsed) override;
  void SetMarquee(bool value);
  bool Marquee() const { return FMarquee; }

 private:
  bool FMarquee = false;
  Double FClock = 0;
};

// The messages that run one watch tick at once.
constexpr LongWord PROGRESS_MSG_WATCH_COMMAND = 1025;
constexpr LongWord PROGRESS_MSG_WATCH_QUEUE = 1026;
constexpr LongWord PROGRESS_MSG_WATCH_LIST = 1027;
// The distance between the stacked label-and-bar pairs.
constexpr LongInt PROGRESS_PAIR_PITCH = 46;

class TfrmProgress : public TfrmBase {
  ZP_CLASS(TfrmProgress, TfrmBase)
 public:
  // ---- brackets ----
  NativeInt BeginProgress();
  // Closes a bracket; below zero it logs and stays at zero; hides the window at zero unless keepShown.
  void EndProgress(bool keepShown);
  NativeInt Depth() const { return FDepth; }
  void AddPB();
  void RemovePB();
  void SetPBCount(LongInt n);
  TProgressMarqueeBar* CurrentPB() const { return Bars.empty() ? nullptr : Bars.back(); }
  void AdjustFormHeight();
  void RefreshAllBars();
  // Shows the window (and focuses it) with the text (unless "--") and the current bar's range; a bar of
  // max 1 at position 0 becomes a marquee.
  void ShowProgress(const UnicodeString& text, LongInt min, LongInt max, LongInt position);

  // ---- watches ----
  // Shows the window modally until the command completes or, with a timeout above 0, the timeout has
  // passed; then waits at most 1 ms more (a stored command error is raised). False when the command
  // had not completed: the window then stays shown. A fire-and-forget command is refused. With
  // freeAfter, a command that completed is freed; one still running is freed once it ends.
  bool WatchSingleCommand(bool freeAfter, TCommand* cmd, Int64 timeoutMs);
  // Blocks the calling thread, showing the command's progress every 300 ms, until it completes.
  void WatchSingleCommand_NonModal(TCommand* cmd);
  bool WatchCommandList(IPtr<IHolder<TCommandList<TCommand>>> list, bool freeAfter);
  bool WatchCommandList(TCommandList<TCommand>* list, bool freeAfter);
  void WatchCommandQueue(TCommandProcessor* processor);
  void ExeConsole(TConsoleCaptureStatus status, const UnicodeString& text);

  // ---- ticks and handlers (tests may call them) ----
  void TimerWatchCommandTimer();
  void TimerWatchQueueTimer();
  void TimerWatchListTimer();
  void Timer2Timer() { AdjustFormHeight(); }
  void frmBaseDblClick();
  void Activate() override;
  // Shows the window when it is hidden and gives it the focus.
  void ShowOnce();

  TZDLabel* lbl = nullptr;
  TProgressMarqueeBar* PB = nullptr;
  TZDPanel* panBG = nullptr;
  TZDPanel* panCmd = nullptr;
  TTimer *TimerWatchCommand = nullptr, *TimerWatchQueue = nullptr, *Timer1 = nullptr, *Timer2 = nullptr,
         *TimerWatchList = nullptr;
  std::vector<TProgressMarqueeBar*> Bars;
  std::vector<TZDLabel*> Labels;
  // The watcher frame shown in panBG while it is open.
  TZDControl* ThreadWatcher = nullptr;
  // The command of the running single-command watch (under the form lock).
  TCommand* CmdWatching = nullptr;

 protected:
  void DoCreate() override;
  void DoDestroy() override;
  void DoShow() override;

 private:
  void CloseHandler(TCloseAction& action);
  bool RunListWatch(IPtr<IHolder<TCommandList<TCommand>>> held, TCommandList<TCommand>* plain,
                    bool freeAfter);
  TCommandList<TCommand>* WatchedList() const;
  NativeInt FDepth = 0;
  TCommandProcessor* FProcessor = nullptr;
  TCommandList<TCommand>* FList = nullptr;
  IPtr<IHolder<TCommandList<TCommand>>> FHeldList;
  bool FFreeAfterPlain = false, FFreeAfterHeld = false;
  Int64 FWatchTimeout = 0, FWatchStart = 0;
  bool FWatchTimedOut = false;
};

// The shared window; nullptr until first used and after it is destroyed.
extern TfrmProgress* frmProgress;
TfrmProgress* NeedProgressForm();

NativeInt BeginProgress();
void EndProgress();
void ShowProgress(LongInt position, LongInt max);
void ShowProgress(const UnicodeString& text, LongInt min, LongInt max, LongInt position);
// Closes the window in a later pass of the GUI loop; any thread may call it.
void HideProgress();
bool WatchSingleCommand(bool freeAfter, TCommand* cmd, Int64 timeoutMs);
bool WatchCommandList(bool freeAfter, IPtr<IHolder<TCommandList<TCommand>>> list, Int64 timeoutMs);
bool WatchCommandList(bool freeAfter, TCommandList<TCommand>* list, Int64 timeoutMs);
// A form in design state answers true at once; otherwise WatchSingleCommand.
bool WaitForSingleCommand(TfrmBase* form, bool freeAfter, TCommand* cmd, Int64 timeoutMs);

void RegisterUnit_ProgressForm();

}  // namespace zp::lcl
