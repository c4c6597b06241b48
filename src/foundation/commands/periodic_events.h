// Periodic events: one process-wide scheduler thread (PEA, a TPeriodicEventAggregator) runs every
// periodic job of the program. A job is a TPeriodicEvent that its owner creates, configures, adds to
// the scheduler and removes before freeing it. The scheduler runs at most one due event per cycle,
// outside its lock, bans an event whose run raised for 60 seconds, and sleeps between passes no longer
// than the time until the next event is due (1 to 1000 ms).
#pragma once

#include <atomic>
#include <functional>
#include <vector>

#include "foundation/commands/command.h"
#include "foundation/threads/managed_thread.h"

namespace zp {

class TPeriodicEventAggregator;

class TPeriodicEvent : public TSharedObject {
  ZP_CLASS(TPeriodicEvent, TSharedObject)
 public:
  ~TPeriodicEvent() override;
  void Detach() override;

  virtual void DoExecute() {}
  virtual bool CanArm() { return true; }
  virtual bool Finished() { return true; }
  virtual void HeartbeatCheck() {}
  virtual void Cancel();

  // Runs DoExecute, on the GUI thread (waiting for it) when RunInGUIThread is set.
  void Execute();
  Int64 GetTimeUntilEvent();
  // The ticker of the scheduler the event was added to (GetTicker when it has none).
  Int64 Now();
  bool GetIsTime() { return GetTimeUntilEvent() <= 0; }
  // Takes the event off its scheduler, if it was added to one.
  void Unregister();

  std::atomic<bool> RunInGUIThread{false};
  std::atomic<Int64> Interval{0};
  std::atomic<bool> Enabled{true};
  std::atomic<Int64> LastRun{0};
  std::atomic<bool> Armed{false};
  std::atomic<TPeriodicEventAggregator*> Aggregator{nullptr};
  std::atomic<bool> RunNow{false};
  std::atomic<Int64> BannedAt{0};
  // Set with BannedAt by a failed run: a failure at ticker 0 bans the event like any other.
  std::atomic<bool> Banned{false};
};

// An event whose runs start a command; it owns the command of its latest run and is not armed again
// until that command is complete, so runs never overlap.
class TPeriodicCommandEvent : public TPeriodicEvent {
  ZP_CLASS(TPeriodicCommandEvent, TPeriodicEvent)
 public:
  void Detach() override;
  bool CanArm() override;
  bool Finished() override;
  void Cancel() override;
  // Frees the command without raising its stored error: re-raising off, cancel, wait, free.
  void DestroyCommand();
  TCommand* GetCommand();
  void SetCommand(TCommand* c);

 private:
  TCommand* FCommand = nullptr;
};

class TExternalPeriodicEvent;
using TPeriodicEventEvent = std::function<void(TExternalPeriodicEvent*)>;

class TExternalPeriodicEvent : public TPeriodicEvent {
  ZP_CLASS(TExternalPeriodicEvent, TPeriodicEvent)
 public:
  TPeriodicEventEvent OnExecute;
  void DoExecute() override;
};

// A shared object with one periodic event of its own that calls DoPeriodically.
class TPeriodicSingleTon : public TSharedObject {
  ZP_CLASS(TPeriodicSingleTon, TSharedObject)
 public:
  void Detach() override;
  virtual void DoPeriodically() {}
  void Periodically() { DoPeriodically(); }
  void SetupPE(Int64 interval, bool runNow, bool runInGUIThread);
  void CleanupPE();
  // The event, or nullptr once CleanupPE took it; any thread (its own run asks while the object goes).
  TExternalPeriodicEvent* GetPE() { return PE.load(); }

 private:
  void OnPE(TExternalPeriodicEvent*) { Periodically(); }
  std::atomic<TExternalPeriodicEvent*> PE{nullptr};
};

class TPeriodicEventAggregator : public TManagedThread {
  ZP_CLASS(TPeriodicEventAggregator, TManagedThread)
 public:
  void Init() override;
  void InitFromPool() override;
  // Refuses (ECritical) while events are registered.
  void Detach() override;

  void Add(TPeriodicEvent* e);
  // Disables the event, waits while it runs (logging every 100 ms), then takes it off the list. Never
  // from the scheduler's own thread.
  void Remove(TPeriodicEvent* e);
  void DisableAll();
  NativeInt EventCount();
  // The scheduler's ticker: GetTicker, or Clock when one is set (a test's virtual time). Last runs,
  // bans and due times are all read from it.
  Int64 Now();
  std::atomic<TTickerHook> Clock{nullptr};

 protected:
  void DoExecute() override;

 private:
  std::vector<TPeriodicEvent*> FEvents;
  Int64 FCursor = 0;
};

// The process-wide scheduler; nullptr outside the unit's life.
TPeriodicEventAggregator* PEA();
// A scheduler thread from the master pool, started and looping; and its orderly stop.
TPeriodicEventAggregator* StartPeriodicEventAggregator();
void StopPeriodicEventAggregator(TPeriodicEventAggregator* pea);

// The "PeriodicEvents" unit (needs "managedthread,backgroundthreads").
void RegisterUnit_PeriodicEvents();
void PeriodicEvents_Init();
void PeriodicEvents_Finalize();

}  // namespace zp
