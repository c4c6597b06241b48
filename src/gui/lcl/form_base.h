// TfrmBase: the base of every window of the player. Background work (lazy, lane and hard work on the
// background command processor, with finish steps on the GUI thread), the work tick that collects
// finished work and delivers the form's named messages, saved splitter sizes, first activation,
// the dark-mode flag and a few placement helpers.
//
// A finish step never runs once its form is gone: every finish is guarded by the form's work token,
// which turns dead when destruction begins, and the commands still running then are handed to a
// command that waits for them and frees them (so an uncancellable command survives its form).
#pragma once
#include <memory>
#include <mutex>
#include <vector>

#include "foundation/commands/anon_command.h"
#include "gui/controls/splitter_flow.h"
#include "gui/lcl/forms.h"
#include "gui/lcl/menus.h"
#include "gui/lcl/std_controls.h"
#include "net/fat_messages.h"

namespace zp::lcl {

enum TworkOption : Byte { woSerialize, woNeverCancel, woCanCancel, woAddFirst };
using TWorkOptions = TZDSet<TworkOption>;

enum TLanePolicy : Byte { lpStack, lpCancelActive, lpCancelPending, lpIgnoreIfRunning, lpIgnoreIfPending };

class TfrmBase;

// A command of one lane: it uses 1.0 of a custom resource named after the lane, so at most one command
// of a lane name runs at a time in the whole program.
class TLaneCommand : public TAnonymousFunctionCommand {
  ZP_CLASS(TLaneCommand, TAnonymousFunctionCommand)
 public:
  void SetLane(const UnicodeString& lane);
  const UnicodeString& Lane() const { return FLane; }
  TfrmBase* Form = nullptr;

 private:
  UnicodeString FLane;
};

struct TWorkInfo {
  Int64 ThreadID = 0;
  UnicodeString Lane;
  UnicodeString Name;
  UnicodeString Status;
  TProgressEx Progress;
};

using TCommandWork = std::function<void(TCommand*)>;
using TStepFunc = std::function<bool(Int64 budgetMs)>;

// A splitter whose resized control's size the form saves and restores.
struct TSplitterRef {
  TZDSplitter* Splitter = nullptr;
  TZDControl* Control = nullptr;
  LongInt Index = 0;
};

// Wakes the GUI loop for posted named messages: any thread may call it; many calls before the loop's
// next pass give one wake-up, which runs the message tick of every form (ScheduleFatMessageProcessing).
// It is the post listener of the main message queue and of every form's sub-queue.
void WakeForFatMessages();

class TfrmBase : public TForm {
  ZP_CLASS(TfrmBase, TForm)
 public:
  void BeginDetach() override;
  // The object model's tear-down: the form first forgets its manager.
  void Detach() override;
  // Key presses go to the main menu's shortcuts before the controls see them.
  bool HandleEvent(const void* sdlEvent) override;
  // The form's main menu: shown as a bar at the top of the form (nullptr: none).
  void SetMainMenu(TMainMenu* menu);
  TMainMenu* MainMenu() const { return FMainMenu; }

  // ---- background work ----
  void LazyWork(TProc work, TProc finish, TWorkOptions options = {});
  void LazyWork(TCommandWork work, TProc finish, TWorkOptions options = {});
  void HardWork(TProc work, TProc finish, TProc onError, TWorkOptions options = {});
  // First form: a plain command that carries no lane (the further closure is accepted and not read).
  void LaneWork(TLanePolicy policy, const UnicodeString& lane, TProc guiSetup, TCommandWork work,
                TProc unused, TProc guiFinish, TWorkOptions options);
  // Second form: a TLaneCommand of the lane.
  void LaneWork(TLanePolicy policy, const UnicodeString& lane, TProc guiSetup, TCommandWork work,
                TProc guiFinish, TWorkOptions options = {});
  virtual void LazyWorkGS(TProc guiSetup, TCommandWork work, TProc guiFinish, TWorkOptions options = {});
  virtual void LazyWorkGSRE(TStepFunc guiSetup, TProc work, TStepFunc guiFinish, TWorkOptions options = {});
  virtual void LaneWorkGSRE(TLanePolicy policy, const UnicodeString& lane, TStepFunc guiSetup, TProc work,
                            TProc unused, TStepFunc guiFinish, TWorkOptions options = {});
  void CancelLazyWork();
  // While stopped the form queues no background work and drops what it is handed, steps and all: a
  // window that cancels its work waits for it to end, and work a finishing step queued during that wait,
  // on a processor that starts nothing more, would hold the wait for ever.
  void StopNewWork(bool stopped = true) { FNewWorkStopped = stopped; }
  bool NewWorkStopped() const { return FNewWorkStopped.load(); }
  void CancelLaneWork(bool all, const UnicodeString& lane, bool pendingOnly);
  void CancelHardWork();
  bool HasLazyWork();
  NativeInt CountLaneQueue(const UnicodeString& lane);
  NativeInt CountLaneLive(const UnicodeString& lane);
  NativeInt CountLanePending(const UnicodeString& lane);
  bool LanePolicyEnforceReturnCanContinue(TLanePolicy policy, const UnicodeString& lane);
  std::vector<TWorkInfo> GetWorkInfo();
  bool WatchCommands();
  void SetBusyBlocked(bool blocked);
  bool Busy() const { return FBusy; }
  Int64 MaxGUITime = 200;

  // The work tick (message timer) and the command watch tick; tests may call them directly.
  void FatMessageTimer();
  void CommandWatchTimer();
  TTimer* MessageTimer() const { return FMessageTimer; }
  // Switches the message timer on and runs the tick now: a posted message is handled in this pass.
  void ScheduleFatMessageProcessing();
  // The form's commands (lazy, lane and hard work) that have not completed yet.
  NativeInt ActiveCommands();
  TTimer* CommandWatchTimerObj() const { return FCommandWatchTimer; }

  // ---- hooks ----
  virtual void WorkError(const UnicodeString& message);
  virtual void ToggleBusy(bool) {}
  virtual void LazyStateChange(bool) {}
  virtual void RefreshWorkObserver() {}
  // The form's named messages: true when handled. The base handles nothing.
  virtual bool HandleFatMessage(TFatMessageQueue* queue, const IFatMessage& message);
  TFatMessageQueue* SubQueue() const { return FSubQueue ? FSubQueue.Get()->o() : nullptr; }
  // The sub-queue itself (a holder reference that keeps it alive), empty without the main queue.
  IFatMessageQueue SubQueueRef() const { return FSubQueue; }

  // ---- state and appearance ----
  virtual UnicodeString GetToken() { return FToken.empty() ? GetName() : FToken; }
  // The form that manages this one (a dock host, for instance); unchanged values are ignored.
  virtual void SetManager(TForm* form);
  TForm* Manager() const { return FManager; }
  virtual void SetToken(const UnicodeString& token) { FToken = token; }
  virtual void LoadLateState() {}
  virtual void UpdateCommandProgress(const UnicodeString&, const TProgress&, NativeInt, NativeInt) {}
  virtual bool DoWatchCommands() { return false; }
  virtual void ShowSecondaryDock() {}
  virtual void HideSecondaryDock() {}
  virtual bool IsSecondaryDockShowing() { return false; }
  virtual void UpdateState() { DoUpdateState(); }
  virtual void DoUpdateState() {}
  virtual void DelaySaveState() {}
  virtual void DisableNonessentialTimers() {}
  // True while FirstActivation loads the state (LoadState and the splitters).
  bool InFirstActivation() const { return FInFirstActivation; }
  virtual void LoadState() {}
  virtual void SaveState();
  virtual void FirstActivation();
  virtual void RefreshRuntimeTheme() {}
  virtual void ApplyDarkTitleBar() {}
  void Activate() override;
  void SetDarkMode(bool dark);
  bool DarkMode() const { return FDarkMode; }
  bool Activated() const { return FActivated; }
  bool StateLoaded() const { return FStateLoaded; }
  UnicodeString PPIKEY() const;
  UnicodeString SplitterStateKey(const TSplitterRef& ref) const;
  // The splitters of the form's controls with a control to resize, in tree order.
  std::vector<TSplitterRef> Splitters() const;
  void SeekAndLoadSplitters();
  void SeekAndSaveSplitters();
  // The window's place and size as the user left them, kept in the user settings under the form's
  // token ("STATE_" + token + "_WindowLeft", "_WindowTop", "_WindowWidth", "_WindowHeight"). Restoring
  // them before the window shows places it there; Show brings a place or a size that no longer fits
  // the screen inside the monitor's work area.
  void SaveWindowBounds();
  void RestoreWindowBounds();
  void SanitizeControlBounds();
  // Scales the children of parent (recursively): bounds × factor, rounded half to even.
  static void ZoomControls(Double factor, TZDControl* parent);
  LongInt GetMyScreen();
  void RecenterWindow();
  // Makes the label opaque, so it stops flashing over a parent that repaints; nothing for nullptr.
  void FixLabelFlashing(TLabel* label);
  void Lock() { FFormLock.lock(); }
  void Unlock() { FFormLock.unlock(); }
  bool TryLock() { return FFormLock.try_lock(); }

 protected:
  void DoCreate() override;
  void DoDestroy() override;
  // Guards a finish step: it runs only while the form lives.
  TProc Guard(TProc finish) const;

 private:
  void Queue(TAnonymousFunctionCommand* c, TWorkOptions options);
  bool CollectFinished();
  bool ProcessFatMessage();
  static void HandOver(TCommand* c);
  TAnonymousFunctionCommand* MakeCommand(TCommandWork work, TProc finish, bool lane);
  UnicodeString FormName();
  std::mutex FLazyLock, FHardLock;
  std::recursive_mutex FFormLock;
  std::vector<TAnonymousFunctionCommand*> FLazy;
  std::vector<TAnonymousFunctionCommand*> FHard;
  TTimer* FMessageTimer = nullptr;
  TTimer* FCommandWatchTimer = nullptr;
  IFatMessageQueue FSubQueue;
  std::shared_ptr<std::atomic<bool>> FWorkAlive = std::make_shared<std::atomic<bool>>(true);
  std::atomic<bool> FNewWorkStopped{false};
  bool FBusy = false;
  bool FBlocked = false;
  bool FDarkMode = false;
  bool FActivated = false;
  bool FStateLoaded = false;
  bool FInFirstActivation = false;
  TForm* FManager = nullptr;
  TMainMenu* FMainMenu = nullptr;
  UnicodeString FToken;
};

// Rounds half to even.
LongInt RoundHalfEven(Double v);

}  // namespace zp::lcl
