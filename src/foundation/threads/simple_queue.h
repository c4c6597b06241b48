// Simple queues: a queue item (TQueueItem) is a small object with one DoExecute step; a simple queue
// (TSimpleQueue) is one pooled managed thread that runs the items handed to it one after the other in
// the order they were added. Producers add on any thread; the queue thread moves them in batches from
// an incoming list to a working list. An item limit makes producers wait while the queue is full; an
// urgent item runs at once on the adding thread when the queue is idle.
#pragma once

#include <atomic>
#include <cstddef>
#include <functional>
#include <mutex>

#include "foundation/base/ticker_reader.h"
#include "foundation/objects/linked_lists.h"
#include "foundation/platform/critical_section.h"
#include "foundation/threads/ring_stats.h"

namespace zp {

class TQueueItem;
class TAbstractSimpleQueue;

// A lock-protected list of queue items, linked through the items' own link fields (so adding and
// removing allocate nothing). An item is in at most one list at a time. The lock is the list's own and
// reentrant for the thread that holds it (the list's steps lock again inside a caller's Lock); it lives
// in the list, so that two lists' locks never share a cache line the way two small heap blocks do.
class TQueueItemList {
 public:
  TQueueItemList() = default;
  TQueueItemList(const TQueueItemList&) = delete;
  TQueueItemList& operator=(const TQueueItemList&) = delete;

  void Lock() { FLock.Lock(); }
  bool TryLock() { return FLock.TryLock(); }
  // Raises ECritical when the calling thread does not hold the lock.
  void Unlock() { FLock.Unlock(); }
  // Each of these takes the list's lock.
  void Add(TQueueItem* item);
  void Remove(TQueueItem* item);
  TQueueItem* First();
  // Unlinks and returns the last item (nullptr when empty), in one step under the lock.
  TQueueItem* PopLast();
  // Appends every item of this list to dest in order and empties this list.
  void MoveAllTo(TQueueItemList& dest);
  Int64 Count() const { return FCount.load(std::memory_order_relaxed); }
  bool IsEmpty() const { return Count() == 0; }

 private:
  // The count changes only under the lock; readers without the lock take it as an estimate.
  void SetCount(Int64 n) { FCount.store(n, std::memory_order_relaxed); }

  // Held for a few pointer steps only, so it spins briefly before blocking.
  TReentrantLock FLock{64};
  TQueueItem* FHead = nullptr;
  TQueueItem* FTail = nullptr;
  std::atomic<Int64> FCount{0};
};

using TQueueItemFinishedProc = std::function<void(TQueueItem*)>;

class TQueueItem : public TBetterObject {
  ZP_CLASS(TQueueItem, TBetterObject)
 public:
  TQueueItem();
  ~TQueueItem() override;

  // Items are made on producer threads and freed on the queue thread; their memory is kept for the
  // next items instead of going back to the heap each time (see simple_queue.cpp).
  static void* operator new(std::size_t size);
  static void operator delete(void* p, std::size_t size) noexcept;

  virtual void Execute();
  virtual UnicodeString DebugString() { return ClassName(); }
  void SignalComplete();
  bool IsComplete();
  bool GetWait() { return IsComplete(); }
  bool WaitFor(Int64 ms = -1);
  void SetOnFinished(TQueueItemFinishedProc p) { FOnFinished = std::move(p); }
  // An item that was neither executed nor dropped refuses to be freed: ECritical
  // DebugString + " was never executed!" (the item stays alive).
  void Detach() override;

  std::atomic<TAbstractSimpleQueue*> Queue{nullptr};
  std::atomic<bool> AutoDestroy{false};
  std::atomic<bool> Urgent{false};
  std::atomic<bool> Executed{false};
  std::atomic<bool> Dropped{false};

 protected:
  virtual void DoExecute() {}

 private:
  // The completion signal exists only once someone waits: nil until then, the "complete" marker when
  // the item completed with nobody waiting, or the signal a waiter installed.
  std::atomic<TSignal*> FComplete{nullptr};
  TQueueItemFinishedProc FOnFinished;
};

// Lets code written against commands run on a simple queue.
class TFakeCommand : public TQueueItem {
  ZP_CLASS(TFakeCommand, TQueueItem)
 public:
  virtual void InitExpense() {}
  void SetStatus(const UnicodeString&) {}
  UnicodeString GetStatus() { return UnicodeString(); }
  void Start(TAbstractSimpleQueue* queue);
};

using TAnonymousQueueProc = std::function<void()>;

class TAnonymousQueueItem : public TQueueItem {
  ZP_CLASS(TAnonymousQueueItem, TQueueItem)
 public:
  TAnonymousQueueProc Proc;

 protected:
  void DoExecute() override;
};

// Adds another item to a target queue when it runs (used to queue behind other work).
class TqiAddQueueItem : public TQueueItem {
  ZP_CLASS(TqiAddQueueItem, TQueueItem)
 public:
  TQueueItem* Item = nullptr;
  TAbstractSimpleQueue* Target = nullptr;

 protected:
  void DoExecute() override;
};

// A queue item that can be in TLinkedList<TQueueItem> lists: it keeps its node of each list in an array
// (a few lists at most, so a search beats a map).
class TIndirectlyLinkableQueueItem : public TQueueItem, public IIndirectlyLinkable<TQueueItem> {
  ZP_CLASS(TIndirectlyLinkableQueueItem, TQueueItem)
 public:
  // The first node that belongs to list, or nullptr.
  TLinkage<TQueueItem>* GetLinkageFor(const TLinkedList<TQueueItem>* list) const override;
  // Appends the node.
  void AddLinkage(TLinkage<TQueueItem>* linkage, const TLinkedList<TQueueItem>* list) override;
  // Removes every node that belongs to list, keeping the order of the others.
  void RemoveLinkage(const TLinkedList<TQueueItem>* list) override;

 private:
  std::vector<std::pair<const TLinkedList<TQueueItem>*, TLinkage<TQueueItem>*>> FLinkages;
};

// Lock order, the same on every path: the queue's own (object) lock, then the incoming list's, then the
// working list's, then the execute lock. No path takes the queue's own lock (status, thread state)
// while it holds one of the other three, and the queue thread keeps none of them across its loop: a
// blocked queue is a state that producers wait on, not a lock the queue thread keeps.
class TAbstractSimpleQueue : public TManagedThread {
  ZP_CLASS(TAbstractSimpleQueue, TManagedThread)
 public:
  TAbstractSimpleQueue();
  ~TAbstractSimpleQueue() override;

  void Init() override;
  void InitFromPool() override;
  void SetStartingState() override;
  bool Stop(bool onlyEndLoop) override;
  void OnPrepareToStop() override;
  void WaitForFinish() override;
  bool IdleBreak() override { return FIncomingCount.load() > 0; }

  void AddItem(TQueueItem* item);
  void AddItemQuick(TQueueItem* item);
  void SelfAdd(TQueueItem* item);
  bool CollectIncoming(bool force);
  void BlockIncoming();
  void UnblockIncoming();
  bool QueueFull();
  void DropPending();
  void ProcessAllSynchronously();
  void WaitForAll();
  NativeInt EstimatedSize() { return static_cast<NativeInt>(FIncomingCount + FWorkingCount); }
  bool GetHold() { return !FHold->IsSignaled(); }
  void SetHold(bool b) { FHold->Signal(!b); }
  void ExecuteLock() { ECS(FExecuteLock); }
  void ExecuteUnlock() { LCS(FExecuteLock); }
  bool TryExecuteLock() { return TECS(FExecuteLock, 0); }
  void UpdateStatus(bool force);
  // The high-resolution ticker; on the queue thread inside a batch, the batch's latest reading.
  Int64 Now();
  virtual TQueueItem* GetNextItem();
  virtual void ProcessItem() = 0;
  virtual void AfterUrgentCopy() {}
  virtual void AfterProcessItem() {}
  virtual void OptimizeIncoming(TQueueItem*) {}

  bool IsShutDown() { return ShutDown.load(); }
  TRingStats* DurationStats() { return FDurations; }
  Int64 GetLastDuration() { return FLastDuration.load(); }

  std::atomic<NativeInt> MaxItems{0};
  std::function<void(TObject*)> OnEmpty;
  std::atomic<bool> ShutDown{false};

 protected:
  void DoExecute() override;
  void OnFinish() override;
  // Records an item run of ticks that ended at the high-resolution ticker reading now.
  void RecordDuration(Int64 ticks, Int64 now);
  // The two halves of adding an item: into the incoming list (true when that made the queue too full),
  // then waking the queue thread; with a full queue, the caller waits until it has room again.
  bool PushIncoming(TQueueItem* item);
  void AnnounceWork();
  // AutoSpin := true (the normal path of an add).
  void RestoreAutoSpin();
  void WaitWhileFull();
  // Takes the incoming list's lock for adding: while incoming is blocked, a thread other than the queue
  // thread waits for the queue to reopen first.
  void LockIncomingToAdd();
  // Blocked for the calling thread: the queue thread itself still adds to its own queue.
  bool BlockedForCaller() { return FIncomingBlocked.load() && !IsCurrentThread(); }

  // Fields are grouped by the thread that writes them, each group on cache lines of its own: producers
  // write the incoming side on every add and the queue thread the working side on every item, and a
  // line written from both sides would move between their cores on every item. The counts, times and
  // durations are estimates read without a lock, so they are stored without ordering.
  static constexpr std::size_t kCacheLine = 64;
  // The execute lock is taken by the queue thread for every item: on lines of its own, apart from the
  // object's own fields before it and the fields producers read after it.
  char FPadBase[kCacheLine];
  TCLXCriticalSection FExecuteLock;
  char FPadExecute[kCacheLine];
  TSignal* FIdle;
  TSignal* FHold;
  TSignal* FOpen;
  TRingStats* FDurations = nullptr;
  TRingStats* FQuickAdd = nullptr;
  TRingStats* FQuickLock = nullptr;
  TRingStats* FQuickExtras = nullptr;
  std::atomic<bool> FExecutingDirectly{false};
  std::atomic<Int64> FLastStatus{0};      // high-resolution ticks
  std::atomic<bool> FAutoSpinOff{false};  // a direct urgent run cleared AutoSpin
  std::atomic<bool> FSpinState{false};    // the Spin value last written
  char FPadShared[kCacheLine];
  // Producers' side.
  std::atomic<bool> FIncomingBlocked{false};  // changed under the incoming list's lock
  TQueueItemList FIncoming;
  std::atomic<Int64> FIncomingCount{0};
  char FPadIncoming[kCacheLine];
  // The queue thread's side.
  TQueueItemList FWorking;
  std::atomic<Int64> FWorkingCount{0};
  std::atomic<Int64> FLastDuration{0};
  std::atomic<Int64> FLastCollect{0};  // high-resolution ticks
  Int64 FBatchNow = 0;                 // queue thread only
  TTickerReader FClock;                // queue thread only (the batch's readings)
  char FPadWorking[kCacheLine];
};

class TSimpleQueue : public TAbstractSimpleQueue {
  ZP_CLASS(TSimpleQueue, TAbstractSimpleQueue)
 public:
  void ProcessItem() override;
  TAnonymousQueueItem* QueueAnonymous(bool autoDestroy, TAnonymousQueueProc proc);
};

}  // namespace zp
