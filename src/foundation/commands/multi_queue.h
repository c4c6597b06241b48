// TMultiQueue spreads queue items round robin over simple queues, one pooled managed thread each,
// growing by one queue whenever the chosen queue is busy, up to the number of logical processors. GMQ
// is the process-wide multi-queue; the routines here run closures and light parallel loops on it.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "foundation/commands/anon_command.h"
#include "foundation/threads/simple_queue.h"

namespace zp {

// A simple queue of a multi-queue; it lets the multi-queue read its backlog counts.
class TMultiQueueQueue : public TSimpleQueue {
  ZP_CLASS(TMultiQueueQueue, TSimpleQueue)
 public:
  Int64 GetWorkingCount() const { return FWorkingCount.load(); }
  Int64 GetIncomingCount() const { return FIncomingCount.load(); }
};

class TMultiQueue : public TSharedObject {
  ZP_CLASS(TMultiQueue, TSharedObject)
 public:
  void Init() override;
  void BeginDetach() override;
  ~TMultiQueue() override;

  virtual void AddItem(TQueueItem* item);
  TMultiQueueQueue* GetShortestQueue();
  void CheckGrowQueueThreads();
  void QueueOnEmpty(TObject* sender);
  void SetMaxItemsInQueue(NativeInt n);
  NativeInt GetMaxItemsInQueue() const { return FMaxItemsInQueue.load(); }
  void WaitForAllQueues();
  TMultiQueueQueue* WaitForEmptyQueue(Int64 ms);
  NativeInt Estimated_Queue_Size();
  NativeInt Estimated_Backlog_Size();
  NativeInt EstimatedSize() { return Estimated_Backlog_Size(); }
  NativeInt QueueCount();
  TMultiQueueQueue* GetQueue(NativeInt i);
  bool GetFullyGrown() const { return FFullyGrown.load(); }
  void Start() {}
  void Stop() {}

 private:
  std::atomic<bool> FFullyGrown{false};
  NativeInt FRoundRobin = 0;
  std::atomic<NativeInt> FMaxItemsInQueue{0};
  // Shared with the empty handlers of the queues: a queue thread whose stop was not waited for (at
  // shutdown, when its wait gives up) may still run its handler after this object is gone, and the
  // handler then signals the still living signal instead of a freed one.
  std::shared_ptr<TSignal> FEmpty;
  std::vector<TMultiQueueQueue*> FQueues;
};

using TQIProc = std::function<void()>;
using TQIIndexProc = std::function<void(Int64)>;
using TQIBatchProc = std::function<void(Int64 start, Int64 count)>;
using TQIPartProc = std::function<void(Int64 part, Int64 start, Int64 count)>;

class TAnonymousQI : public TQueueItem {
  ZP_CLASS(TAnonymousQI, TQueueItem)
 public:
  TQIProc Proc;

 protected:
  void DoExecute() override;
};

class TAnonymousIteratorQI : public TQueueItem {
  ZP_CLASS(TAnonymousIteratorQI, TQueueItem)
 public:
  Int64 LastOffset = 0;
  Int64 StartIndex = 0;
  const std::atomic<bool>* StopFlag = nullptr;
  TQIIndexProc Proc;
  TQIBatchProc BatchProc;
  TForXOptions Options;

 protected:
  void DoExecute() override;
};

class TAnonymousIteratorQIV : public TQueueItem {
  ZP_CLASS(TAnonymousIteratorQIV, TQueueItem)
 public:
  Int64 PartIndex = 0;
  Int64 LastOffset = 0;
  Int64 StartIndex = 0;
  TQIPartProc Proc;

 protected:
  void DoExecute() override;
};

class TQueueItemFakeCommand : public TQueueItem {
  ZP_CLASS(TQueueItemFakeCommand, TQueueItem)
 public:
  void Init() override;
  virtual void InitExpense() {}
  void Start();
};

// The global multi-queue (nullptr before start-up and after finalisation) and its going-away flag.
TMultiQueue* GMQ();
extern std::atomic<bool> GMQ_GOING_AWAY;

TAnonymousQI* InlineProcQI(TQIProc proc);
TAnonymousQI* InlineProcQI(TAbstractSimpleQueue* queue, TQIProc proc);
TAnonymousIteratorQI* InlineIteratorProcQI(Int64 index, TQIIndexProc proc);
void QueueBehind(TAbstractSimpleQueue* queue, TQueueItem* item);
void GUISync(const TProc& proc);
void ForX_QI(Int64 start, Int64 end, Int64 minBatch, const TQIIndexProc& proc, TForXOptions options = {},
             const std::atomic<bool>* stop = nullptr, TMultiQueue* queue = nullptr);
void ForX_QI(Int64 start, Int64 end, Int64 minBatch, Int64 maxBatch, const TQIIndexProc& proc,
             TForXOptions options, const std::atomic<bool>* stop = nullptr, TMultiQueue* queue = nullptr);
void ForX_QI_Batch(Int64 start, Int64 end, Int64 minBatch, Int64 maxBatch, const TQIBatchProc& batchProc,
                   TForXOptions options = {}, const std::atomic<bool>* stop = nullptr,
                   TMultiQueue* queue = nullptr);
void ForX_QI_Ex(bool wait, Int64 start, Int64 end, Int64 minBatch, Int64 maxBatch, const TQIIndexProc& proc,
                const TQIBatchProc& batchProc, TForXOptions options, const std::atomic<bool>* stop,
                TMultiQueue* queue);
// The items free themselves; proc must not refer to the caller's locals.
void ForX_QI_NoWait(Int64 start, Int64 end, Int64 minBatch, const TQIIndexProc& proc,
                    TForXOptions options = {});
void ForV_QI(Int64 parts, Int64 start, Int64 end, const TQIPartProc& proc, TForXOptions options = {});

// The "globalMultiQueue" unit (needs "managedthread").
void RegisterUnit_globalMultiQueue();
void GlobalMultiQueue_Init();
void GlobalMultiQueue_Finalize();

}  // namespace zp
