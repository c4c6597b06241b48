// The threads a command processor borrows from the master pool: the scheduling thread, which runs the
// processor's passes, and one child thread per command being run.
#pragma once

#include <deque>
#include <utility>

#include "foundation/commands/command.h"
#include "foundation/threads/thread_variants.h"

namespace zp {

class TCommandProcessorMAinThread : public TExternalEventThread {
  ZP_CLASS(TCommandProcessorMAinThread, TExternalEventThread)
 public:
  TCommandProcessor* GetCP();
  void SetCP(TCommandProcessor* p);

 private:
  TCommandProcessor* FCP = nullptr;
};

class TcommandProcessorChildThread : public TProcessorThread {
  ZP_CLASS(TcommandProcessorChildThread, TProcessorThread)
 public:
  TCommand* GetComand();
  void SetCommand(TCommand* c);
  // Names the thread after the command (SetName with the command's name), without a copy of the name
  // per command.
  void NameAfter(TCommand* c);
  TCommandProcessor* GetParent() { return FParent.load(); }
  void SetParent(TCommandProcessor* p) { FParent = p; }
  bool GetFinishedCommand() const { return FFinishedCommand.load(); }
  void SetFinishedCommand(bool b) { FFinishedCommand = b; }
  Int64 GetHandOverTick() const { return FHandOverTick.load(); }
  void StampHandOver() { FHandOverTick = GetTicker(); }

  // What the end of this thread's last run gave back to its processor. While the thread runs a command
  // in its own loop it takes the next ready command itself afterwards, so the processor notes the end
  // here (under its lock, on this thread) instead of waking its scheduling thread, and decides when the
  // next command is taken whether a scheduling pass is still needed. Touched by this thread only.
  struct TRunEnd {
    bool Noted = false;
    // The end may let more than one command start: dependants, budgets other than the CPU, a command
    // to free or to run again.
    bool MayReadyMore = false;
    Single FreedCPU = 0;
  };
  bool TakesNextItself() const { return IsCurrentThread() && FTakesNext; }
  void NoteRunEnd(bool mayReadyMore, Single freedCPU) { FRunEnd = {true, mayReadyMore, freedCPU}; }
  TRunEnd TakeRunEnd() { return std::exchange(FRunEnd, TRunEnd{}); }

  UnicodeString GetStatus() override;
  Int64 GetStepCount() override;
  Int64 GetStep() override;
  bool GetAutoSpin() override;
  bool GetSpin() override;
  UnicodeString GetName() override;
  void UpdateThreadInfo() override;
  void InitFromPool() override;
  void BuildMenu() override;
  void MenuAction(Int64 index) override;

 protected:
  void DoExecute() override;

 private:
  // Detaches the finished command from this thread (the last touch of it).
  void ReleaseCommand();
  // Refreshes the cached progress from the command when its lock is free; never blocks on it.
  void RefreshFromCommand();
  TCommand* FCommand = nullptr;
  TCommand* FInsideRun = nullptr;  // the command whose run this thread has entered (EnterThreadRun)
  bool FTakesNext = false;         // inside a run of the thread's own loop
  TRunEnd FRunEnd;
  std::atomic<TCommandProcessor*> FParent{nullptr};
  std::atomic<bool> FFinishedCommand{false};
  std::atomic<Int64> FHandOverTick{0};
  std::atomic<Int64> FRunStartTick{0};
};

// Keeps a few child threads started in advance, so that a burst of hand-overs finds them ready. Each
// cycle grows the stash when it is empty, or while takes come quickly and fewer than 4 are stashed, and
// gives back one stale thread once more than 4 rest. Processors take their child threads straight from
// the master pool; this is for callers that want ready threads at hand.
class TCPThreadPoolGrowthManager : public TManagedThread {
  ZP_CLASS(TCPThreadPoolGrowthManager, TManagedThread)
 public:
  static constexpr NativeInt kStashTarget = 4;

  void Init() override;
  void InitFromPool() override;
  // Gives every stashed thread back first.
  void Detach() override;

  // The first stashed thread (waiting in 100 ms steps while the stash is empty).
  TcommandProcessorChildThread* NeedThread();
  void NoNeedThread(TcommandProcessorChildThread* thread);
  // Unstashes every thread and gives each back to the master pool.
  void GiveUpThreads();
  NativeInt GetIdleCount();

 protected:
  void DoExecute() override;

 private:
  void GiveBack(TcommandProcessorChildThread* thread);
  std::deque<TcommandProcessorChildThread*> FStash;
  std::atomic<Int64> FLastTake{0};
};

}  // namespace zp
