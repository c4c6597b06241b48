// The application object of the form layer: the GUI thread's main loop over the host windows' event
// pump (SDL_WaitEventTimeout up to the next timer), termination, the main form, calls queued for the
// loop, ProcessMessages and CheckSynchronize, the exception hook, the form timer and the screen's
// monitors. Everything here runs on the GUI thread, except QueueAsyncCall, which any thread may use.
#pragma once
#include <atomic>
#include <functional>
#include <mutex>
#include <utility>
#include <vector>

#include "gui/host/native_control.h"

namespace zp::lcl {

class TForm;

using TExceptionEvent = std::function<void(TObject* sender, const std::exception& e)>;

class TApplication {
 public:
  // Runs the main loop until Terminate (or until the main form closes).
  void Run();
  // One pass of the loop: waits up to waitMs for an event, the next timer or a queued call, then
  // runs what is due. waitMs 0 never waits.
  void HandleMessage(Int64 waitMs);
  // One pass that does not wait.
  void ProcessMessages() { HandleMessage(0); }
  // Runs the calls worker threads handed to the GUI thread; waits up to timeoutMs for a first one.
  bool CheckSynchronize(Int64 timeoutMs = 0);
  void Terminate() { FTerminated = true; }
  bool Terminated() const { return FTerminated.load(); }
  // Clears the terminated flag (a test that runs several loops one after the other).
  void ResetTerminated() { FTerminated = false; }
  // Runs proc on the GUI thread in a later pass of the loop; safe from any thread.
  void QueueAsyncCall(std::function<void()> proc);
  Int64 PendingAsyncCalls();
  // The form whose close ends the program; the first form shown when none was set.
  TForm* MainForm() const { return FMainForm; }
  void SetMainForm(TForm* form) { FMainForm = form; }
  // Every form that exists, in creation order.
  const std::vector<TForm*>& Forms() const { return FForms; }
  // Reports an exception raised by an event handler: every hook, then OnException, or a log line when
  // there is neither. Dispatch in the loop calls it for everything a handler raises.
  void HandleException(TObject* sender, const std::exception& e);
  // Hooks run in order; AddExceptionHookFirst puts one before the others. Both return an id for
  // RemoveExceptionHook.
  Int64 AddExceptionHook(TExceptionEvent hook);
  Int64 AddExceptionHookFirst(TExceptionEvent hook);
  void RemoveExceptionHook(Int64 id);
  TExceptionEvent OnException;
  // Depth of nested modal loops (ShowModal).
  LongInt ModalLevel() const { return FModalLevel; }

 private:
  friend class TForm;
  void AddForm(TForm* f);
  void RemoveForm(TForm* f);
  bool RunAsyncCalls();
  std::atomic<bool> FTerminated{false};
  TForm* FMainForm = nullptr;
  std::vector<TForm*> FForms;
  std::vector<std::pair<Int64, TExceptionEvent>> FHooks;
  Int64 FNextHookId = 1;
  std::mutex FAsyncLock;
  std::vector<std::function<void()>> FAsync;
  LongInt FModalLevel = 0;
};

// The program's one application object.
TApplication& Application();

// A timer of the GUI thread: OnTimer runs in the loop each time Interval milliseconds have passed
// while Enabled.
class TTimer : public TComponent {
  ZP_CLASS(TTimer, TComponent)
 public:
  void Init() override;
  void BeginDetach() override;
  void SetInterval(LongInt ms) { FTimer.SetInterval(ms); }
  LongInt Interval() const { return FTimer.Interval(); }
  void SetEnabled(bool value) { FTimer.SetEnabled(value && FTimer.Interval() > 0); }
  bool Enabled() const { return FTimer.Enabled(); }
  TNotifyEvent OnTimer;

 private:
  TZDTimer FTimer;
};

// One monitor of the screen, in screen coordinates.
struct TMonitor {
  TRect BoundsRect;
  TRect WorkareaRect;
  bool Primary = false;
};

// The screen's monitors (SDL's displays), read on each call; tests replace them with SetOverride.
class TScreen {
 public:
  std::vector<TMonitor> Monitors();
  LongInt MonitorCount() { return LongInt(Monitors().size()); }
  // The first primary monitor, or nullptr when there is none.
  bool PrimaryMonitor(TMonitor& out);
  void SetOverride(std::vector<TMonitor> monitors) {
    FOverride = std::move(monitors);
    FUseOverride = true;
  }
  void ClearOverride() { FUseOverride = false; }

 private:
  std::vector<TMonitor> FOverride;
  bool FUseOverride = false;
};
TScreen& Screen();

}  // namespace zp::lcl
