/*
 * Runs queue items on a set of pooled queue threads that grows on demand, and splits index ranges
 * into items for them. AddItem takes the next queue in turn, and a busy choice makes
 * CheckGrowQueueThreads add another until the processor count is reached. The object lock guards
 * the queue list and the turn counter, and waits for queues happen on a copy of the list with the
 * lock released. The ForX and ForV routines cut a range into iterator items; the waiting forms
 * also wait for their items and free them. Start-up publishes the global multi-queue and
 * finalisation withdraws it before freeing it.
 */
#include "foundation/commands/multi_queue.h"

#include "foundation/system/systemx.h"
#include "foundation/commands/string_commands.h"
#include "foundation/strings/string_parse.h"
#include "foundation/base/sysutils.h"
#include "foundation/base/log.h"
#include "foundation/objects/orderly_init.h"
#include "foundation/threads/gui_queue.h"
#include "foundation/threads/thread_pool.h"

namespace zp {

// Set at the start of finalisation; from then on ForX_QI_Ex returns without running any index.
std::atomic<bool> GMQ_GOING_AWAY{false};

namespace {
std::atomic<TMultiQueue*> gGMQ{nullptr};
}

TMultiQueue* GMQ() {
  return gGMQ.load();
}

void TMultiQueue::Init() {
  inherited::Init();
  // The deleter calls Free, the counterpart of New, where shared_ptr would otherwise use delete.
  FEmpty = std::shared_ptr<TSignal>(New<TSignal>(), [](TSignal* s) { s->Free(); });
}

TMultiQueue::~TMultiQueue() = default;

// Stops in two passes: the first asks every queue to stop so that they wind down side by side, the
// second waits for them one at a time from the back. The waits run on a copy of the list without
// the lock, because an item still running may need that lock.
void TMultiQueue::BeginDetach() {
  std::vector<TMultiQueueQueue*> queues;
  {
    TObjectLockGuard g(this);
    queues = FQueues;
  }
  for (auto* q : queues) {
    Log(u"Freeing MultiQueue.  Subqueues=" + IntToStr(static_cast<Int64>(queues.size())));
    // Completes the BeginStart from CheckGrowQueueThreads, which nobody waited for until now,
    // before the stop is requested.
    q->EndStart();
    Log(u"Freeing MultiQueue.  Stop");
    q->BeginStop(false);
  }
  while (!queues.empty()) {
    TMultiQueueQueue* q = queues.back();
    q->EndStop(false);
    Log(u"Freeing MultiQueue.  WaitForFinish");
    // Items still queued run on this thread.
    q->WaitForFinish();
    queues.pop_back();
    {
      TObjectLockGuard g(this);
      FQueues.pop_back();
    }
    Log(u"Freeing MultiQueue.  No Need");
    // Given back only after WaitForFinish, so the pool never gets a queue that is still working.
    // With no pool left the step is skipped.
    if (TPM()) TPM()->NoNeedThread(q);
  }
  inherited::BeginDetach();
}

void TMultiQueue::AddItem(TQueueItem* item) {
  GetShortestQueue()->AddItem(item);
}

// Chooses by turn and does not compare lengths. With three queues and FRoundRobin at 2, the
// increment gives 3, which wraps to 0.
TMultiQueueQueue* TMultiQueue::GetShortestQueue() {
  TMultiQueueQueue* q;
  {
    TObjectLockGuard g(this);
    // The list must hold a queue before it is indexed below. CheckGrowQueueThreads takes the same
    // lock again, so this relies on the lock being reentrant.
    if (!FFullyGrown && FQueues.empty()) CheckGrowQueueThreads();
    if (++FRoundRobin >= static_cast<NativeInt>(FQueues.size())) FRoundRobin = 0;
    q = FQueues[static_cast<size_t>(FRoundRobin)];
  }
  // A busy queue still takes the item; the new queue serves later items.
  if (!FFullyGrown && q->GetWorkingCount() > 0) CheckGrowQueueThreads();
  return q;
}

void TMultiQueue::CheckGrowQueueThreads() {
  if (FFullyGrown) return;
  TObjectLockGuard g(this);
  const NativeInt limit = GetNumberOfLogicalProcessors();
  // Tested under the lock, so two callers that both passed the check above cannot grow the list
  // beyond the limit.
  if (static_cast<NativeInt>(FQueues.size()) < limit) {
    auto* q = TPM()->NeedThread<TMultiQueueQueue>(nullptr);
    FQueues.push_back(q);
    q->SetName(u"MQ" + IntToStr(static_cast<Int64>(FQueues.size() - 1)));
    // The handler holds the signal, not this object (see FEmpty).
    q->OnEmpty = [empty = FEmpty](TObject*) { empty->Signal(true); };
    q->MaxItems = FMaxItemsInQueue.load();
    q->Loop = true;
    // Started last, so that the thread already finds its name, empty handler, item limit and Loop
    // setting.
    q->BeginStart();
    FFullyGrown = static_cast<NativeInt>(FQueues.size()) >= limit;
  } else {
    FFullyGrown = true;
  }
}

void TMultiQueue::QueueOnEmpty(TObject*) {
  FEmpty->Signal(true);
}

void TMultiQueue::SetMaxItemsInQueue(NativeInt n) {
  // Stored before the lock is taken: a queue added in between reads the new limit, and those
  // already listed get it from the loop.
  FMaxItemsInQueue = n;
  TObjectLockGuard g(this);
  for (auto* q : FQueues) q->MaxItems = n;
}

void TMultiQueue::WaitForAllQueues() {
  // Waited for outside the lock: an item that adds to this multi-queue takes it.
  std::vector<TMultiQueueQueue*> queues;
  {
    TObjectLockGuard g(this);
    queues = FQueues;
  }
  for (auto* q : queues) q->WaitForAll();
}

TMultiQueueQueue* TMultiQueue::WaitForEmptyQueue(Int64 ms) {
  TMultiQueueQueue* q = GetShortestQueue();
  if (q->GetWorkingCount() == 0) return q;
  // Cleared before the wait, so that only a queue running dry from now on ends it.
  FEmpty->Signal(false);
  if (FEmpty->WaitFor(static_cast<NativeInt>(ms))) return GetShortestQueue();
  return nullptr;
}

// The lock keeps the list still but not the counters, which the queues go on changing, so the sum
// is only an estimate.
NativeInt TMultiQueue::Estimated_Queue_Size() {
  TObjectLockGuard g(this);
  NativeInt n = 0;
  for (auto* q : FQueues) n += static_cast<NativeInt>(q->GetWorkingCount());
  return n;
}

NativeInt TMultiQueue::Estimated_Backlog_Size() {
  TObjectLockGuard g(this);
  NativeInt n = 0;
  for (auto* q : FQueues) n += static_cast<NativeInt>(q->GetIncomingCount());
  return n;
}

NativeInt TMultiQueue::QueueCount() {
  TObjectLockGuard g(this);
  return static_cast<NativeInt>(FQueues.size());
}

TMultiQueueQueue* TMultiQueue::GetQueue(NativeInt i) {
  TObjectLockGuard g(this);
  // at() throws std::out_of_range for a bad index; a negative i turns into a huge size_t and is
  // caught the same way.
  return FQueues.at(static_cast<size_t>(i));
}

// ---- items ----------------------------------------------------------------------------------------

void TAnonymousQI::DoExecute() {
  inherited::DoExecute();
  if (Proc) Proc();
}

// LastOffset is the count less one: StartIndex 10 with LastOffset 4 means BatchProc(10, 5), or
// Proc for 10 to 14. A BatchProc takes precedence and gets the whole range in one call, so the
// shutdown and stop checks between indexes apply to Proc alone.
void TAnonymousIteratorQI::DoExecute() {
  inherited::DoExecute();
  if (BatchProc) {
    BatchProc(StartIndex, LastOffset + 1);
  } else if (LastOffset == 0) {
    if (Proc) Proc(StartIndex);
  } else {
    for (Int64 j = StartIndex; j <= StartIndex + LastOffset; ++j) {
      if (ApplicationShutdown && !Options.Has(fxDontBreakOnShutdown)) break;
      Proc(j);
      // Tested after the call, so an item that is not cut short by shutdown runs at least its
      // first index even if the flag was already set.
      if (StopFlag && StopFlag->load()) break;
    }
  }
}

void TAnonymousIteratorQIV::DoExecute() {
  inherited::DoExecute();
  if (Proc) Proc(PartIndex, StartIndex, LastOffset + 1);
}

void TQueueItemFakeCommand::Init() {
  inherited::Init();
  AutoDestroy = false;
}

void TQueueItemFakeCommand::Start() {
  GMQ()->AddItem(this);
}

// ---- routines -------------------------------------------------------------------------------------

TAnonymousQI* InlineProcQI(TQIProc proc) {
  auto* i = New<TAnonymousQI>();
  i->Proc = std::move(proc);
  GMQ()->AddItem(i);
  return i;
}

TAnonymousQI* InlineProcQI(TAbstractSimpleQueue* queue, TQIProc proc) {
  auto* i = New<TAnonymousQI>();
  i->Proc = std::move(proc);
  queue->AddItem(i);
  return i;
}

TAnonymousIteratorQI* InlineIteratorProcQI(Int64 index, TQIIndexProc proc) {
  auto* i = New<TAnonymousIteratorQI>();
  i->StartIndex = index;
  i->LastOffset = 0;
  i->Proc = std::move(proc);
  GMQ()->AddItem(i);
  return i;
}

// Nobody waits for the carrier item, so it destroys itself; item and queue must stay alive until
// it has run.
void QueueBehind(TAbstractSimpleQueue* queue, TQueueItem* item) {
  auto* q = New<TqiAddQueueItem>();
  q->Item = item;
  q->Target = queue;
  q->AutoDestroy = true;
  GMQ()->AddItem(q);
}

void GUISync(const TProc& proc) {
  Synchronize(proc);
}

void ForX_QI(Int64 start, Int64 end, Int64 minBatch, const TQIIndexProc& proc, TForXOptions options,
             const std::atomic<bool>* stop, TMultiQueue* queue) {
  ForX_QI_Ex(true, start, end, minBatch, 0, proc, nullptr, options, stop, queue);
}

void ForX_QI(Int64 start, Int64 end, Int64 minBatch, Int64 maxBatch, const TQIIndexProc& proc,
             TForXOptions options, const std::atomic<bool>* stop, TMultiQueue* queue) {
  ForX_QI_Ex(true, start, end, minBatch, maxBatch, proc, nullptr, options, stop, queue);
}

void ForX_QI_Batch(Int64 start, Int64 end, Int64 minBatch, Int64 maxBatch, const TQIBatchProc& batchProc,
                   TForXOptions options, const std::atomic<bool>* stop, TMultiQueue* queue) {
  ForX_QI_Ex(true, start, end, minBatch, maxBatch, nullptr, batchProc, options, stop, queue);
}

// Cuts the range into items of at most maxBatch indexes, 16384 when it is 0. With 8 processors, 0
// to 100 and minBatch 30, 100 / 8 = 12 is below 30, so parts becomes 3 and per 34, giving items of
// 34, 34 and 32. A maxBatch of 10 would turn that into ten items of 10.
void ForX_QI_Ex(bool wait, Int64 start, Int64 end, Int64 minBatch, Int64 maxBatch, const TQIIndexProc& proc,
                const TQIBatchProc& batchProc, TForXOptions options, const std::atomic<bool>* stop,
                TMultiQueue* queue) {
  if (GMQ_GOING_AWAY) return;
  if (options.Has(fxEndInclusive)) ++end;
  if (maxBatch == 0) maxBatch = 16384;
  if (!queue) queue = GMQ();
  if (!queue) return;
  const Int64 n = GetEnabledCPUCount();
  const Int64 count = end - start;
  if (end < start) return;
  Int64 parts = n;
  if (minBatch > 0 && count / n < minBatch) parts = std::max<Int64>(1, count / minBatch);
  const Int64 per = count / parts + (count % parts ? 1 : 0);
  std::vector<TAnonymousIteratorQI*> items;
  items.reserve(static_cast<size_t>(count / std::max<Int64>(1, std::min(per, maxBatch)) + 1));
  Int64 remaining = count, i = start;
  const Int64 slots = count / std::max<Int64>(1, std::min(per, maxBatch)) + 1;
  auto waitAll = [&] {
    // Every item is waited for, also when adding one failed: none may outlive the call.
    for (auto* it : items) {
      it->WaitFor(-1);
      it->Free();
    }
    items.clear();
  };
  try {
    // Shutdown only ends the making of new items; those already queued are still waited for below.
    while (remaining >= 1 && (options.Has(fxDontBreakOnShutdown) || !ApplicationShutdown)) {
      Int64 k = static_cast<Int64>(items.size());
      Int64 take = std::min(remaining, per);
      if (k == slots - 1) take = remaining;
      take = std::min(take, maxBatch);
      auto* it = New<TAnonymousIteratorQI>();
      it->StartIndex = i;
      it->LastOffset = take - 1;
      it->Proc = proc;
      it->BatchProc = batchProc;
      it->Options = options;
      it->StopFlag = stop;
      it->AutoDestroy = false;
      if (wait) items.push_back(it);
      try {
        queue->AddItem(it);
      } catch (...) {
        // This item never reached the queue, so it must leave the list before waitAll runs, which
        // would otherwise wait for it without end.
        if (wait) items.pop_back();
        it->Dropped = true;
        it->Free();
        throw;
      }
      remaining -= take;
      i += take;
    }
  } catch (...) {
    waitAll();
    throw;
  }
  if (wait) waitAll();
}

// Each item takes the largest of minBatch, count / n and 1, so the loop advances even with fewer
// indexes than processors. With 8 processors, 100 indexes and minBatch 5 this gives eight items of
// 12 and one of 4.
void ForX_QI_NoWait(Int64 start, Int64 end, Int64 minBatch, const TQIIndexProc& proc, TForXOptions options) {
  if (end < start) throw ECritical(u"not implemented when end < start");
  const Int64 count = end - start + (options.Has(fxEndInclusive) ? 1 : 0);
  const Int64 n = GetEnabledCPUCount();
  Int64 remaining = count, i = start;
  while (remaining >= 1 && (options.Has(fxDontBreakOnShutdown) || !ApplicationShutdown)) {
    const Int64 take = std::min(remaining, std::max<Int64>({minBatch, count / n, 1}));
    auto* it = New<TAnonymousIteratorQI>();
    it->StartIndex = i;
    it->LastOffset = take - 1;
    it->Proc = proc;
    it->Options = options;
    it->AutoDestroy = true;
    GMQ()->AddItem(it);
    remaining -= take;
    i += take;
  }
}

// Rounds the share up, so 10 indexes in 4 parts become 3, 3, 3 and 1, while 5 indexes in 4 parts
// become 2, 2 and 1 and part 3 is never called. Shutdown is not tested here, so the whole range is
// queued even then.
void ForV_QI(Int64 parts, Int64 start, Int64 end, const TQIPartProc& proc, TForXOptions options) {
  if (end < start) throw ECritical(u"not implemented when end < start");
  const Int64 count = end - start + (options.Has(fxEndInclusive) ? 1 : 0);
  if (parts < 1) parts = 1;
  const Int64 per = count / parts + (count % parts ? 1 : 0);
  std::vector<TAnonymousIteratorQIV*> items;
  Int64 p = 0, i = start, remaining = count;
  try {
    while (remaining > 0) {
      const Int64 take = std::min(remaining, per);
      auto* it = New<TAnonymousIteratorQIV>();
      it->PartIndex = p++;
      it->StartIndex = i;
      it->LastOffset = take - 1;
      it->Proc = proc;
      items.push_back(it);
      GMQ()->AddItem(it);
      remaining -= take;
      i += take;
    }
  } catch (...) {
    items.pop_back();
    for (auto* it : items) {
      it->WaitFor(-1);
      it->Free();
    }
    throw;
  }
  for (auto* it : items) {
    it->WaitFor(-1);
    it->Free();
  }
}

// ---- the unit -------------------------------------------------------------------------------------

void GlobalMultiQueue_Init() {
  GMQ_GOING_AWAY = false;
  gGMQ = New<TMultiQueue>();
  // Installed once the multi-queue exists, and removed as the first step of finalisation.
  SetParallelJoinHook(&UnParseStringParallel);
}

void GlobalMultiQueue_Finalize() {
  Log(u"*** FINALIZE globalMultiQueue START ***");
  SetParallelJoinHook(nullptr);
  GMQ_GOING_AWAY = true;
  // The exchange makes GMQ() return nullptr before Free begins, and a repeated finalisation finds
  // nothing left to free.
  if (TMultiQueue* q = gGMQ.exchange(nullptr)) {
    Log(u"*** Freeing global multi-queue ***");
    try {
      q->Free();
    } catch (const std::exception& e) {
      Log(u"*** freeing the global multi-queue failed: " + UnicodeString(ExceptionText(e)) + u" ***");
    }
  } else {
    Log(u"*** Global multi-queue was nil during finalization ***");
  }
  Log(u"*** FINALIZE globalMultiQueue END ***");
}

void RegisterUnit_globalMultiQueue() {
  Init().RegisterProcs(u"globalMultiQueue", &GlobalMultiQueue_Init, &GlobalMultiQueue_Finalize,
                       u"managedthread");
}

}  // namespace zp
