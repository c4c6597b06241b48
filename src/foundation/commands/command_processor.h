// TCommandProcessor: the scheduler of commands. Its scheduling thread repeatedly picks the first ready
// command (dependencies complete, not scheduled for later, costs within the CPU, network, memory and
// named-resource budgets) and hands it to a child thread borrowed from the master pool. It frees
// fire-and-forget commands when they complete, lets callers wait for everything it holds, cancels and
// clears its queue, and reports its state. BGCmd ("Background Commands") and ForXCmd ("ForX
// Commands") are the two global processors.
#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <cstddef>
#include <iterator>
#include <map>
#include <mutex>
#include <vector>

#include "foundation/commands/command.h"
#include "foundation/threads/ring_stats.h"
#include "foundation/threads/thread_variants.h"

namespace zp {

class TThreadManager;
class TCommandProcessorMAinThread;

struct TProgressSnapshot {
  Int64 Head = 0;
  std::vector<TProgressEx> Items;
};

// The last progress of every command of a processor, refreshed by the scheduling pass when it finds
// nothing to do, so that a progress view can read it without taking the processor's lock.
class TCommandProcessorDebugState : public TSharedObject {
  ZP_CLASS(TCommandProcessorDebugState, TSharedObject)
 public:
  // A copy, taken under the state's lock.
  std::vector<TProgressEx> GetProgress();

  // Written under the state's lock.
  std::vector<TProgressEx> Progress;
};

// One of a processor's lists of commands (TCommandLinks::lkCommands and so on), linked through the
// commands' own links: appending and unlinking take constant time and allocate nothing. Used under the
// processor's lock. Unlinking a command leaves iterators at other commands valid, as with std::list.
class TCommandChain {
 public:
  explicit TCommandChain(int which) : FWhich(which) {}
  TCommandChain(const TCommandChain&) = delete;
  TCommandChain& operator=(const TCommandChain&) = delete;

  class iterator {
   public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = TCommand*;
    using difference_type = std::ptrdiff_t;
    using pointer = TCommand* const*;
    using reference = TCommand* const&;
    iterator() = default;
    iterator(TCommand* c, int which) : FCommand(c), FWhich(which) {}
    reference operator*() const { return FCommand; }
    iterator& operator++() {
      FCommand = FCommand->ProcessorLinks.Next[FWhich];
      return *this;
    }
    iterator operator++(int) {
      iterator r = *this;
      ++*this;
      return r;
    }
    bool operator==(const iterator& o) const { return FCommand == o.FCommand; }

   private:
    TCommand* FCommand = nullptr;
    int FWhich = 0;
  };

  iterator begin() const { return iterator(FFirst, FWhich); }
  iterator end() const { return iterator(nullptr, FWhich); }
  size_t size() const { return FCount; }
  bool empty() const { return FCount == 0; }
  TCommand* front() const { return FFirst; }
  TCommand* back() const { return FLast; }
  // The i-th command (0 <= i < size()).
  TCommand* At(size_t i) const {
    TCommand* c = FFirst;
    while (i-- > 0) c = c->ProcessorLinks.Next[FWhich];
    return c;
  }
  bool Contains(const TCommand* c) const { return c->ProcessorLinks.In[FWhich]; }
  // Appends a command that is not in the list.
  void PushBack(TCommand* c) {
    TCommandLinks& l = c->ProcessorLinks;
    l.Prev[FWhich] = FLast;
    l.Next[FWhich] = nullptr;
    (FLast ? FLast->ProcessorLinks.Next[FWhich] : FFirst) = c;
    FLast = c;
    l.In[FWhich] = true;
    ++FCount;
  }
  // Puts a command that is not in the list at its head.
  void PushFront(TCommand* c) {
    TCommandLinks& l = c->ProcessorLinks;
    l.Prev[FWhich] = nullptr;
    l.Next[FWhich] = FFirst;
    (FFirst ? FFirst->ProcessorLinks.Prev[FWhich] : FLast) = c;
    FFirst = c;
    l.In[FWhich] = true;
    ++FCount;
  }
  // Unlinks a command that is in the list.
  void Erase(TCommand* c) {
    TCommandLinks& l = c->ProcessorLinks;
    (l.Prev[FWhich] ? l.Prev[FWhich]->ProcessorLinks.Next[FWhich] : FFirst) = l.Next[FWhich];
    (l.Next[FWhich] ? l.Next[FWhich]->ProcessorLinks.Prev[FWhich] : FLast) = l.Prev[FWhich];
    l.Prev[FWhich] = l.Next[FWhich] = nullptr;
    l.In[FWhich] = false;
    --FCount;
  }

 private:
  TCommand* FFirst = nullptr;
  TCommand* FLast = nullptr;
  size_t FCount = 0;
  const int FWhich;
};

using TProcessorNotify = std::function<void(TCommandProcessor*)>;
using TActiveCommandVisitor = std::function<void(TCommand*)>;

// Debugging record of the last processor lock: thread id (-1 when released) and processor.
extern std::atomic<Int64> LockThr;
extern std::atomic<TCommandProcessor*> LockObj;

class TCommandProcessor : public TSharedObject {
  ZP_CLASS(TCommandProcessor, TSharedObject)
 public:
  TCommandProcessor() : TCommandProcessor(nullptr, u"") {}
  // The thread manager may be nil and is not used: threads come from the master pool.
  TCommandProcessor(TThreadManager* threadManager, UnicodeStringView name);
  ~TCommandProcessor() override;

  void Lock() override;
  void Unlock() override;
  bool TryLock() override;
  using TSharedObject::TryLock;
  void Detach() override;

  virtual void BeforeCheckCommands() {}

  // ---- queue ----
  void AddCommand(TCommand* c, bool ownedByProcessor);
  void RemoveCommand(TCommand* c, bool freeOwned);
  // Under the lock: a WaitForAll on another thread waits for c now (c is not to be freed yet).
  bool WaitedOnByOtherThread(TCommand* c) const;
  void DeleteCommand(NativeInt i);
  void MoveToEnd(TCommand* c);
  void CommandDone(TCommand* c);
  void CommandDeactivated(TCommand* c);
  void CommandProgress(TCommand*) {}
  // Takes a queued command that never reached a thread off the processor (used when it is freed).
  bool DequeueUnassigned(TCommand* c);

  // ---- selection and admission ----
  TCommand* GetNextIncompleteCommand(Int64& waitHint);
  bool ResourcesAvailable(TCommand* c);
  Single GetCurrentTotalCPUExpense();
  Single GetCurrentTotalNetworkExpense();
  Single GetCurrentTotalMemoryExpense();
  Single GetCurrentTotalMemoryExpenseGB();
  Single GetCurrentTotalCustomResourceExpense(UnicodeStringView name);
  Single GetCurrentScheduledCustomResourceExpense(UnicodeStringView name);
  void SetResourceLimit(UnicodeStringView name, Single limit);
  Single GetResourceLimit(UnicodeStringView name);
  TResourceHealthStats* GetResourceHealth() { return FHealth; }

  // ---- lists ----
  TCommand* GetCommand(NativeInt i);
  NativeInt GetCommandCount();
  TCommand* GetCompleteCommand(NativeInt i);
  NativeInt GetCompleteCount();
  NativeInt GetIncompleteCount();
  NativeInt GetActiveCount();
  bool HasCommand(const TClass& cls);
  bool GetIsComplete();
  NativeInt RunningCount();
  void ForEachActiveCommandLocked(const TActiveCommandVisitor& visitor);

  // ---- cancelling, waiting, clearing ----
  void CancelAll();
  void Clear();
  // Waits for every command; raiseErrors false leaves their stored errors to their owners.
  void WaitForAll(TCommand* waiter = nullptr, bool raiseErrors = true);
  void WaitForRunningCommands();
  void DetachCommands();
  void ProcessCompletedCommands();
  // The next ProcessCompletedCommands examines every completed command, not only those completed since
  // the last one (see TCommandLinks::Settled).
  void RecheckCompleted() { FRecheckCompleted.store(true); }
  void RemoveSelfDestructCommands();

  // ---- progress and reports ----
  Single GetPercentComplete();
  Single GetPercentCompleteSimple();
  Single GetPercentCompleteAccurate();
  TProgressSnapshot GetProgressSnapshot();
  // When the processor's lock and then the debug state's lock are free, refills the debug state with one
  // progress per command (Commands order); otherwise does nothing.
  void BuildVolatileProgress();
  IPtr<IHolder<TCommandProcessorDebugState>> GetDebugState() { return FDebugState; }
  UnicodeString GetStatusReport();
  UnicodeString DebugString();
  void DebugThreadCounts();
  Int64 GetCyclesSince(Int64& last);
  NativeUInt GetMyThreadID();

  // ---- settings ----
  UnicodeString GetName();
  void SetName(UnicodeStringView s);
  TProcessorNotify GetOnWaitForAll();
  void SetOnWaitForAll(TProcessorNotify e);
  bool GetCancelled() const { return FCancelled.load(); }
  void SetCancelled(bool b) { FCancelled = b; }
  Int64 GetChildThreadLimit() const { return FChildThreadLimit.load(); }
  void SetChildThreadLimit(Int64 n) { FChildThreadLimit = n; }
  Int64 GetChildThreadCount() const { return FChildThreadCount.load(); }
  void SetChildThreadCount(Int64) {}
  void SetPriority(TBetterPriority) {}
  void NotifyWatchers() {}
  void RollupCompletedCommands() {}
  void CleanFreeCommands() {}
  void CleanStaleChildThreads() {}
  void GiveUpQuickThreads() {}
  bool GetDetaching() const { return FDetaching.load(); }

  // ---- threads ----
  void StartThread();
  // With onlyWhenIdle, stops only while no command is incomplete or active and no child thread runs,
  // decided under the lock the queue takes, so a command queued meanwhile still finds the thread.
  void StopThread(bool onlyWhenIdle = false);
  TcommandProcessorChildThread* NeedThread();
  void NoNeedThread(TcommandProcessorChildThread* t);
  void ThreadDone(TcommandProcessorChildThread* t);
  void OnThreadExecute(TExternalEventThread* t);
  void OnThreadDetach(TExternalEventThread*) { Detach(); }
  void AdjustAffinitys();
  // Called by a child thread that has just finished its command: takes the next ready command for the
  // same thread under the usual selection and admission rules, so that a busy queue keeps its threads
  // without a hand-back to the pool and a wake of the scheduling thread per command. The scheduling
  // thread is woken only when the end of that run may let more commands start than the one taken (see
  // TcommandProcessorChildThread::TRunEnd). Nil when none is ready, or when the processor is cancelled
  // or detaching (the scheduling pass handles those).
  TCommand* TakeNextForThread(TcommandProcessorChildThread* t);
  // Called by a child thread that found no ready command: it stays with the processor for a short
  // while (kChildLingerMs), and a command added meanwhile wakes it directly instead of the scheduling
  // thread, which would then borrow a thread from the pool and start it: one thread wake from the
  // caller to the run instead of two. The woken thread takes the next ready command under the usual
  // selection and admission rules. Nil when the wait ends without one, or when the processor is
  // cancelled, detaching, waited for as a whole or the thread is told to stop; the thread then goes
  // back to the pool as before.
  TCommand* WaitForNextForThread(TcommandProcessorChildThread* t);
  // Sends every child thread waiting in WaitForNextForThread home at once.
  void DismissIdleChildren();
  static constexpr Int64 kChildLingerMs = 20;
  // How long going (Detach) waits for its child threads to hand themselves back.
  static constexpr Int64 kChildLeaveMs = 10000;
  // How long a child thread that has just run out of work watches for a wake before it sleeps.
  static constexpr Int64 kChildSpinMicros = 50;
  // Tries of a taken lock before the thread sleeps on it.
  static constexpr int kLockSpins = 100;
  void CheckIfShouldStopThread();
  // Marks the scheduling thread hot so that its next pass runs at once.
  void Nudge();

 private:
  // Ends a queued command that a cancelled processor will never start, as the cancel ends the commands
  // queued before it: cancelled and complete, never run (under the processor's lock).
  void EndUnstartedCommand(TCommand* c);
  void LinkCommand(TCommand* c, int which, bool atFront = false);
  void UnlinkCommand(TCommand* c, int which);
  void UnlinkAll(TCommand* c);
  bool InList(TCommand* c, int which) const { return c->ProcessorLinks.In[which]; }
  Single TotalCPUUnlocked();
  Single TotalNetworkUnlocked();
  Single TotalMemoryUnlocked();
  Single TotalMemoryGBUnlocked();
  Single TotalCustomUnlocked(const UnicodeString& key);
  bool ResourcesAvailableUnlocked(TCommand* c);
  UnicodeString StateText(TCommand* c);
  UnicodeString DescribeCommand(TCommand* c);
  bool CommandsRemain();
  // Binds a selected command to its child thread (under the processor's lock).
  void BindToThread(TCommand* c, TcommandProcessorChildThread* th);
  // The selection's scan (under the lock): the first ready command in queue order, already marked
  // assigned and active, or nil; waitHint as for GetNextIncompleteCommand.
  TCommand* SelectUnlocked(Int64& waitHint);
  // Under the lock, for a command just queued: whether the selection's budget pre-checks let it start
  // now, and the CPU left for commands like it (room; unlimited when it costs no CPU).
  bool MayStartNowUnlocked(TCommand* c, Single& room);
  // Wakes one child thread waiting in WaitForNextForThread; false when none waits, or when the wakes
  // handed out and not yet taken already fill the room (each woken thread takes one command).
  bool WakeIdleChild(Single room);
  // For the scheduling pass: when a child thread waits for work, gives the selected command back to the
  // queue and wakes that thread, which takes the next ready command (this one, unless an earlier one
  // became ready meanwhile) without a thread borrowed from the pool. False when none waits.
  bool HandToIdleChild(TCommand* c);
  bool MayLinger(TcommandProcessorChildThread* t);

  UnicodeString FName;
  TCommandChain FLists[4] = {
      TCommandChain(TCommandLinks::lkCommands), TCommandChain(TCommandLinks::lkIncomplete),
      TCommandChain(TCommandLinks::lkActive), TCommandChain(TCommandLinks::lkComplete)};
  std::vector<TcommandProcessorChildThread*> FChildThreads;
  std::atomic<Int64> FChildThreadCount{0};
  Int64 FRoundRobin = 0;
  Int64 FScanIndex = 0;
  Int64 FLastDispatchTick = 0;
  std::atomic<Int64> FLastSelectionTime{0};
  std::atomic<Int64> FCycle{0};
  Int64 FIdleCount = 0;
  std::atomic<Int64> FWaitCursor{0};
  // The commands a WaitForAll waits for outside the processor's lock, with the waiting thread: their
  // owners may free them the moment they complete, so their removal from the processor waits until
  // the wait has let go of them. Guarded by the processor's lock.
  std::vector<std::pair<TCommand*, NativeUInt>> FWaitedOn;
  std::atomic<bool> FCancelled{false};
  std::atomic<bool> FDetaching{false};
  std::atomic<bool> FDetachCommandsDone{false};
  std::atomic<Int64> FChildThreadLimit{0};
  std::atomic<bool> FRecheckCompleted{false};
  TProcessorNotify FOnWaitForAll;
  std::mutex FLimitsLock;
  std::map<UnicodeString, Single> FLimits;
  TResourceHealthStats* FHealth = nullptr;
  TRingStats* FPassTiming = nullptr;
  IPtr<IHolder<TCommandProcessorDebugState>> FDebugState;
  std::atomic<TCommandProcessorMAinThread*> FThread{nullptr};
  // Child threads waiting for a command of their own (WaitForNextForThread). FIdleLock is taken with
  // no other lock held and none is taken under it.
  std::mutex FIdleLock;
  std::condition_variable FIdleCV;
  // Changed under FIdleLock; a waiting thread's first moments read the last two without it.
  Int64 FIdleChildren = 0;              // waiting now
  std::atomic<Int64> FWakeTokens{0};    // wakes handed out and not yet taken; never more than FIdleChildren
  std::atomic<Int64> FDismissEpoch{0};  // advanced by DismissIdleChildren
  std::atomic<int> FWatching{0};        // 1 while a waiting thread watches before it sleeps
  // While above 0 (someone waits for every child thread to go), no child thread stays.
  std::atomic<Int64> FNoLinger{0};
};

// A shared object with a command processor of its own, named after the object's class.
class TSharedObjectWithCommandProcessor : public TSharedObject {
  ZP_CLASS(TSharedObjectWithCommandProcessor, TSharedObject)
 public:
  void Init() override;
  ~TSharedObjectWithCommandProcessor() override;
  TCommandProcessor* GetCommandProcessor();

 private:
  TCommandProcessor* FProcessor = nullptr;
};

// The global processors, created on first use.
TCommandProcessor* BGCmd();
TCommandProcessor* ForXCmd();

// The "CommandProcessor" unit (needs "ManagedThread"): its finalisation waits for every command of
// BGCmd and then of ForXCmd (stored errors are logged, never raised) and frees both.
void RegisterUnit_CommandProcessor();
void CommandProcessor_Finalize();

}  // namespace zp
