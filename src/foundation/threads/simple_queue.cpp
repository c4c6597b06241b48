#include "foundation/threads/simple_queue.h"

#include <mutex>
#include <new>

#include "foundation/base/sysutils.h"
#include "foundation/base/utf.h"
#include "foundation/base/log.h"
#include "foundation/base/exceptions.h"

namespace zp {

// ---------------------------------------------------------------------------------------------------
// Item memory. Producers make items on their threads and the queue thread frees them on its own. Through
// the heap that is a cross-thread free per item: it takes the heap's lock against the producers'
// allocations, and the heap is trimmed and grown again batch after batch. Blocks of items up to
// kBlockSize bytes are kept instead: each thread keeps a stack of free blocks, and magazines of
// kMagazine blocks move between threads through a depot under one lock. Address-sanitizer builds use
// the heap directly, so that a use of a freed item is still reported.
namespace {
#if defined(ZP_ADDRESS_SANITIZER)
constexpr bool kRecycleItems = false;
#else
constexpr bool kRecycleItems = true;
#endif
constexpr std::size_t kBlockSize = 256;
constexpr std::size_t kMagazine = 64;
constexpr std::size_t kDepotMagazines = 256;  // at most 16,384 spare blocks (4 MiB) for the process

struct TFreeBlock {
  TFreeBlock* Next;
};

// Asks for the lines of an item's block ahead of their use (with the intent to write when write is
// set); a hint only, harmless on any address.
void PrefetchBlock(const void* p, bool write = true) {
  const char* c = static_cast<const char*>(p);
  for (std::size_t i = 0; i < kBlockSize; i += 64) {
    if (write)
      __builtin_prefetch(c + i, 1);
    else
      __builtin_prefetch(c + i, 0);
  }
}

struct TMagazine {
  TFreeBlock* Head = nullptr;
  std::size_t Count = 0;
};

void FreeBlocks(TFreeBlock* b) {
  while (b) {
    TFreeBlock* next = b->Next;
    ::operator delete(b);
    b = next;
  }
}

struct TDepot {
  std::mutex Lock;
  TMagazine Full[kDepotMagazines];
  std::size_t Count = 0;
};

// Never destroyed: threads give their blocks back while the process ends.
TDepot& Depot() {
  static TDepot* depot = new TDepot;
  return *depot;
}

void ToDepot(TMagazine m) {
  TDepot& d = Depot();
  {
    std::lock_guard g(d.Lock);
    if (d.Count < kDepotMagazines) {
      d.Full[d.Count++] = m;
      return;
    }
  }
  FreeBlocks(m.Head);
}

// A thread's free blocks. Plain data, so that it stays usable until the thread is gone; the keeper
// below hands the blocks on when the thread ends, and later frees on that thread go to the heap.
struct TLocalBlocks {
  TMagazine Spare;
  bool Closed = false;
};
thread_local TLocalBlocks tBlocks;

struct TLocalBlocksKeeper {
  bool Armed = false;
  ~TLocalBlocksKeeper() {
    tBlocks.Closed = true;
    if (tBlocks.Spare.Head) ToDepot(tBlocks.Spare);
    tBlocks.Spare = TMagazine{};
  }
};
thread_local TLocalBlocksKeeper tBlocksKeeper;
}  // namespace

void* TQueueItem::operator new(std::size_t size) {
  if (!kRecycleItems || size > kBlockSize) return ::operator new(size);
  TLocalBlocks& local = tBlocks;
  if (!local.Spare.Head && !local.Closed) {
    tBlocksKeeper.Armed = true;  // constructs the keeper on this thread
    TDepot& d = Depot();
    std::lock_guard g(d.Lock);
    if (d.Count > 0) local.Spare = d.Full[--d.Count];
  }
  TFreeBlock* b = local.Spare.Head;
  if (!b) return ::operator new(kBlockSize);
  TFreeBlock* next = b->Next;
  local.Spare.Head = next;
  --local.Spare.Count;
  // The blocks were freed on the queue thread's core: the next item's lines are fetched for writing
  // while this one is filled and added, instead of one miss after the other.
  if (next) PrefetchBlock(next);
  return b;
}

void TQueueItem::operator delete(void* p, std::size_t size) noexcept {
  if (!kRecycleItems || size > kBlockSize) {
    ::operator delete(p);
    return;
  }
  if (!p) return;
  TLocalBlocks& local = tBlocks;
  if (local.Closed) {
    ::operator delete(p);
    return;
  }
  if (!local.Spare.Head) tBlocksKeeper.Armed = true;  // constructs the keeper on this thread
  auto* b = static_cast<TFreeBlock*>(p);
  b->Next = local.Spare.Head;
  local.Spare.Head = b;
  // A thread that frees more than it makes (the queue thread) passes whole magazines on.
  if (++local.Spare.Count < 2 * kMagazine) return;
  TMagazine m;
  m.Head = local.Spare.Head;
  TFreeBlock* last = m.Head;
  for (std::size_t i = 1; i < kMagazine; ++i) last = last->Next;
  local.Spare.Head = last->Next;
  last->Next = nullptr;
  m.Count = kMagazine;
  local.Spare.Count -= kMagazine;
  ToDepot(m);
}

namespace {
TQueueItem* NextOf(TQueueItem* i) {
  return static_cast<TQueueItem*>(i->NextLink);
}
TQueueItem* PrevOf(TQueueItem* i) {
  return static_cast<TQueueItem*>(i->PrevLink);
}

// The queue whose batch of items the calling thread is running (see DoExecute), or nullptr.
thread_local const TAbstractSimpleQueue* tBatchQueue = nullptr;

// Milliseconds between two high-resolution ticker readings.
double HRSpanMs(Int64 now, Int64 then) {
  return TRingStats::TicksToMs(static_cast<double>(now - then));
}

// The millisecond ticker (GetTicker) at a high-resolution ticker reading: the high-resolution ticker
// is the millisecond ticker times 1000.
Int64 HRToTicker(Int64 hr) {
  return hr / 1000;
}

}  // namespace

// ---------------------------------------------------------------------------------------------------
namespace {
class TListGuard {
 public:
  explicit TListGuard(TQueueItemList& l) : FList(l) { FList.Lock(); }
  ~TListGuard() { FList.Unlock(); }
  TListGuard(const TListGuard&) = delete;
  TListGuard& operator=(const TListGuard&) = delete;

 private:
  TQueueItemList& FList;
};
}  // namespace

void TQueueItemList::Add(TQueueItem* item) {
  TListGuard g(*this);
  item->PrevLink = FTail;
  item->NextLink = nullptr;
  if (FTail)
    FTail->NextLink = item;
  else
    FHead = item;
  FTail = item;
  SetCount(FCount.load(std::memory_order_relaxed) + 1);
}

void TQueueItemList::Remove(TQueueItem* item) {
  TListGuard g(*this);
  // Only items of this list are unlinked (the queue thread removes the first one).
  bool mine = item == FHead;
  for (TQueueItem* i = FHead; i && !mine; i = NextOf(i)) mine = i == item;
  if (!mine) return;
  TQueueItem* p = PrevOf(item);
  TQueueItem* n = NextOf(item);
  if (p)
    p->NextLink = n;
  else
    FHead = n;
  if (n)
    n->PrevLink = p;
  else
    FTail = p;
  item->NextLink = nullptr;
  item->PrevLink = nullptr;
  SetCount(FCount.load(std::memory_order_relaxed) - 1);
}

TQueueItem* TQueueItemList::First() {
  TListGuard g(*this);
  return FHead;
}

TQueueItem* TQueueItemList::PopLast() {
  TListGuard g(*this);
  TQueueItem* item = FTail;
  if (!item) return nullptr;
  FTail = PrevOf(item);
  if (FTail)
    FTail->NextLink = nullptr;
  else
    FHead = nullptr;
  item->NextLink = nullptr;
  item->PrevLink = nullptr;
  SetCount(FCount.load(std::memory_order_relaxed) - 1);
  return item;
}

void TQueueItemList::MoveAllTo(TQueueItemList& dest) {
  TListGuard g(*this);
  if (!FHead) return;
  TListGuard d(dest);
  FHead->PrevLink = dest.FTail;
  if (dest.FTail)
    dest.FTail->NextLink = FHead;
  else
    dest.FHead = FHead;
  dest.FTail = FTail;
  dest.SetCount(dest.FCount.load(std::memory_order_relaxed) + FCount.load(std::memory_order_relaxed));
  FHead = FTail = nullptr;
  SetCount(0);
}

// ---------------------------------------------------------------------------------------------------
namespace {
// Stands for "completed before anyone waited"; never dereferenced.
TSignal* const kCompleteMarker = reinterpret_cast<TSignal*>(alignof(TSignal));
}  // namespace

TQueueItem::TQueueItem() = default;

TQueueItem::~TQueueItem() {
  TSignal* s = FComplete.load();
  if (s == kCompleteMarker || !s) return;
  try {
    s->Free();
  } catch (...) {
  }
}

void TQueueItem::SignalComplete() {
  // Most items are never waited for: marking them complete then costs one exchange, and touches
  // nothing of the item afterwards, so a waiter that sees the marker may free the item at once.
  TSignal* expected = nullptr;
  if (FComplete.compare_exchange_strong(expected, kCompleteMarker)) return;
  if (expected != kCompleteMarker) expected->Signal(true);
}

bool TQueueItem::IsComplete() {
  TSignal* s = FComplete.load();
  return s == kCompleteMarker || (s && s->IsSignaled());
}

bool TQueueItem::WaitFor(Int64 ms) {
  TSignal* s = FComplete.load();
  if (s == kCompleteMarker) return true;
  if (!s) {
    TSignal* mine = New<TSignal>();
    TSignal* expected = nullptr;
    if (FComplete.compare_exchange_strong(expected, mine)) {
      s = mine;
    } else {
      mine->Free();
      if (expected == kCompleteMarker) return true;
      s = expected;
    }
  }
  return WaitForSignal(s, ms);
}

void TQueueItem::Execute() {
  // Ordered stores without a full fence: the flags are read by other threads only after they learned
  // of the run through a lock or the completion signal.
  Executed.store(true, std::memory_order_release);
  DoExecute();
  if (FOnFinished) FOnFinished(this);
}

void TQueueItem::Detach() {
  if (Detached) return;
  if (!Executed && !Dropped) throw ECritical(DebugString() + u" was never executed!");
  Queue.store(nullptr, std::memory_order_release);
  inherited::Detach();
}

void TFakeCommand::Start(TAbstractSimpleQueue* queue) {
  queue->AddItem(this);
}

void TAnonymousQueueItem::DoExecute() {
  inherited::DoExecute();
  if (Proc) Proc();
}

void TqiAddQueueItem::DoExecute() {
  inherited::DoExecute();
  Target->AddItem(Item);
}

// ---------------------------------------------------------------------------------------------------
TAbstractSimpleQueue::TAbstractSimpleQueue()
    : FIdle(New<TSignal>()), FHold(New<TSignal>()), FOpen(New<TSignal>()) {}

TAbstractSimpleQueue::~TAbstractSimpleQueue() {
  for (TSharedObject* o : std::initializer_list<TSharedObject*>{FDurations, FQuickAdd, FQuickLock,
                                                                FQuickExtras, FIdle, FHold, FOpen}) {
    try {
      if (o) o->Free();
    } catch (...) {
    }
  }
  DCS(FExecuteLock);
}

void TAbstractSimpleQueue::Init() {
  inherited::Init();
  ICS(FExecuteLock, u"TAbstractSimpleQueue.Execute");
  FIdle->Signal(true);
  FDurations = New<TRingStats>();
  FDurations->SetSize(4096);
  FQuickAdd = New<TRingStats>();
  FQuickLock = New<TRingStats>();
  FQuickExtras = New<TRingStats>();
  Loop = true;
}

void TAbstractSimpleQueue::InitFromPool() {
  inherited::InitFromPool();
  // A queue handed to a new user does not keep the previous user's limit or empty handler.
  MaxItems = 0;
  OnEmpty = nullptr;
  ShutDown = false;
  FOpen->Signal(true);
  Loop = true;
}

void TAbstractSimpleQueue::SetStartingState() {
  inherited::SetStartingState();
  SetBetterPriority(bpHighest);
  FIdle->Signal(false);
  SetHold(false);
  SetAutoSpin(true);
  FAutoSpinOff.store(false, std::memory_order_relaxed);
}

bool TAbstractSimpleQueue::Stop(bool onlyEndLoop) {
  ShutDown = true;
  return inherited::Stop(onlyEndLoop);
}

void TAbstractSimpleQueue::OnPrepareToStop() {
  inherited::OnPrepareToStop();
  ShutDown = true;
  FIdle->Signal(true);
  FHold->Signal(true);
  FOpen->Signal(true);
}

void TAbstractSimpleQueue::OnFinish() {
  inherited::OnFinish();
  // A stopped queue thread never keeps the producers' list locked.
  UnblockIncoming();
}

void TAbstractSimpleQueue::WaitForFinish() {
  inherited::WaitForFinish();
  while (!GetIsFinished() && !ApplicationShutdown) zp::Sleep(1);
  ProcessAllSynchronously();
}

void TAbstractSimpleQueue::RecordDuration(Int64 ticks, Int64 now) {
  FLastDuration.store(ticks, std::memory_order_relaxed);
  FDurations->AddStatAt(static_cast<Single>(ticks), HRToTicker(now));
}

void TAbstractSimpleQueue::AddItem(TQueueItem* item) {
  // An open queue is seen without the signal's lock; only a blocked one is waited for.
  if (!FOpen->IsSignaled()) FOpen->WaitFor(1000);
  if (ShutDown) throw ECritical(u"Queue is shut down");
  if (item->Urgent && FIncomingCount + FWorkingCount == 0) {
    LockIncomingToAdd();
    const bool got = FWorking.TryLock();
    const bool direct = FIncoming.IsEmpty() && FWorking.IsEmpty() && !FExecutingDirectly;
    if (got && direct) FExecutingDirectly = true;
    FIncoming.Unlock();
    if (got && direct) {
      FAutoSpinOff.store(true, std::memory_order_relaxed);
      SetAutoSpin(false);
      SetStepCount(1);
      SetStep(1);
      item->Queue.store(this, std::memory_order_release);
      std::exception_ptr failure;
      ExecuteLock();
      const Int64 t0 = GetHighResTicker();
      try {
        item->Execute();
      } catch (...) {
        failure = std::current_exception();
      }
      ExecuteUnlock();
      const Int64 t1 = GetHighResTicker();
      RecordDuration(t1 - t0, t1);
      SetStep(0);
      FExecutingDirectly = false;
      FWorking.Unlock();
      item->SignalComplete();
      if (item->AutoDestroy) {
        item->Queue.store(nullptr, std::memory_order_release);
        item->Free();
      }
      IterationComplete();
      UpdateStatus(false);
      if (failure) std::rethrow_exception(failure);
      return;
    }
    if (got) FWorking.Unlock();
  }
  RestoreAutoSpin();
  const bool full = PushIncoming(item);
  AnnounceWork();
  if (full) WaitWhileFull();
}

bool TAbstractSimpleQueue::PushIncoming(TQueueItem* item) {
  item->Queue.store(this, std::memory_order_release);
  LockIncomingToAdd();
  FIncoming.Add(item);
  FIncomingCount.store(FIncoming.Count(), std::memory_order_relaxed);
  const bool full = MaxItems > 0 && FIncoming.Count() > MaxItems;
  FIncoming.Unlock();
  return full;
}

void TAbstractSimpleQueue::LockIncomingToAdd() {
  FIncoming.Lock();
  while (BlockedForCaller() && !ApplicationShutdown) {
    FIncoming.Unlock();
    // The open signal is clear while incoming is blocked. A stop sets it before the queue thread's
    // last unblock; in between, this polls.
    if (FOpen->IsSignaled())
      zp::Sleep(1);
    else
      FOpen->WaitFor(100);
    FIncoming.Lock();
  }
}

void TAbstractSimpleQueue::RestoreAutoSpin() {
  // AutoSpin is cleared only by a direct urgent run; the queue's own mark of that is read instead of
  // the thread object's field, which shares a cache line with fields the queue thread writes.
  if (!FAutoSpinOff.load(std::memory_order_relaxed)) return;
  FAutoSpinOff.store(false, std::memory_order_relaxed);
  SetAutoSpin(true);
}

void TAbstractSimpleQueue::AnnounceWork() {
  // Only a change is signalled. The queue thread clears both under the incoming list's lock after it
  // found that list empty, and this runs after the item went in under that lock: either the queue
  // thread saw the item, or this sees the cleared state and sets it again.
  if (FIdle->IsSignaled()) FIdle->Signal(false);
  if (!GetHasWork()) SetHasWork(true);
  UpdateStatus(false);
}

void TAbstractSimpleQueue::WaitWhileFull() {
  Int64 i = 0;
  while (!ApplicationShutdown) {
    if (!QueueFull()) break;
    if (i > 0) zp::Sleep(i);
    FOpen->WaitFor(-1);
    if (i < 50) ++i;
  }
}

void TAbstractSimpleQueue::AddItemQuick(TQueueItem* item) {
  FQuickAdd->BeginTime();
  if (ShutDown) throw ECritical(u"Queue is shut down");
  RestoreAutoSpin();
  FQuickLock->BeginTime();
  const bool full = PushIncoming(item);
  FQuickLock->EndTime();
  FQuickLock->OptionDebug(u"quick add lock time");
  FQuickExtras->BeginTime();
  AnnounceWork();
  if (full) WaitWhileFull();
  FQuickExtras->EndTime();
  FQuickExtras->OptionDebug(u"add extras time");
  FQuickAdd->EndTime();
  FQuickAdd->OptionDebug(u"Quick Add Time: ");
}

void TAbstractSimpleQueue::SelfAdd(TQueueItem* item) {
  FWorking.Lock();
  FWorking.Add(item);
  item->Queue.store(this, std::memory_order_release);
  ++FWorkingCount;
  FWorking.Unlock();
}

bool TAbstractSimpleQueue::CollectIncoming(bool force) {
  // A set hold is seen without the signal's lock; only a clear one is waited for.
  if (!FHold->IsSignaled() && !FHold->WaitFor(1000)) {
    Log(this, u"Hold signal wait timeout");
    FHold->Signal(true);
  }
  bool result = false;
  if (force) {
    FIncoming.Lock();
    FIncoming.MoveAllTo(FWorking);
    FIncomingCount.store(0, std::memory_order_relaxed);
    FWorkingCount.store(FWorking.Count(), std::memory_order_relaxed);
    AfterUrgentCopy();
    FIncoming.Unlock();
    result = !FWorking.IsEmpty();
  }
  if (!result && OnEmpty) OnEmpty(this);
  return result;
}

// Blocking is a state changed under the incoming list's lock, not the lock kept across the queue
// thread's loop: that loop takes the queue's own lock (thread state, status) and runs items, which would
// put the incoming list's lock before the queue's own lock and invert the order DropPending uses.
void TAbstractSimpleQueue::BlockIncoming() {
  if (FIncomingBlocked) return;
  FOpen->Signal(false);
  FIncoming.Lock();
  FIncomingBlocked = true;
  FIncoming.Unlock();
}

void TAbstractSimpleQueue::UnblockIncoming() {
  if (!FIncomingBlocked) return;
  FIncoming.Lock();
  FIncomingBlocked = false;
  FIncoming.Unlock();
  FOpen->Signal(true);
}

bool TAbstractSimpleQueue::QueueFull() {
  if (BlockedForCaller() || !FIncoming.TryLock()) return true;
  const bool full = MaxItems >= 1 && FIncoming.Count() >= MaxItems;
  FIncoming.Unlock();
  return full;
}

void TAbstractSimpleQueue::DropPending() {
  TObjectLockGuard g(this);
  for (TQueueItemList* list : {&FIncoming, &FWorking}) {
    while (!ApplicationShutdown) {
      TQueueItem* item = list->PopLast();
      if (!item) break;
      item->Dropped.store(true, std::memory_order_release);
      if (item->AutoDestroy) {
        item->Queue.store(nullptr, std::memory_order_release);
        item->Free();
      }
    }
  }
  FIncomingCount = FIncoming.Count();
  FWorkingCount = FWorking.Count();
}

void TAbstractSimpleQueue::ProcessAllSynchronously() {
  while ((!FIncoming.IsEmpty() || !FWorking.IsEmpty()) && !ApplicationShutdown) ProcessItem();
}

void TAbstractSimpleQueue::WaitForAll() {
  while (GetHasWork() && !ApplicationShutdown) FIdle->WaitFor(100);
}

TQueueItem* TAbstractSimpleQueue::GetNextItem() {
  return FWorking.First();
}

Int64 TAbstractSimpleQueue::Now() {
  return tBatchQueue == this ? FBatchNow : GetHighResTicker();
}

void TAbstractSimpleQueue::UpdateStatus(bool force) {
  // Each side reads its own count first and the other side's only when its own is 0. Spin is written
  // only when it changes, found from the queue's own copy (the thread object's field shares a cache
  // line with the iteration count, which the queue thread writes on every item).
  const bool spin = tBatchQueue == this ? FWorkingCount.load(std::memory_order_relaxed) > 0 ||
                                              FIncomingCount.load(std::memory_order_relaxed) > 0
                                        : FIncomingCount.load(std::memory_order_relaxed) > 0 ||
                                              FWorkingCount.load(std::memory_order_relaxed) > 0;
  if (FSpinState.load(std::memory_order_relaxed) != spin) {
    FSpinState.store(spin, std::memory_order_relaxed);
    SetSpin(spin);
  }
  // Off the queue thread (producers, on every add) the clock is read for the status on one call in
  // kStatusCheckEvery: the queue thread refreshes the status after every item it runs, from the
  // reading it takes for the item's duration anyway, so a producer's refresh only matters while the
  // queue thread is busy with one long item.
  constexpr unsigned kStatusCheckEvery = 16;
  thread_local unsigned tStatusCalls = 0;
  if (!force && tBatchQueue != this && tStatusCalls++ % kStatusCheckEvery != 0) return;
  const Int64 now = Now();
  if (!force && HRSpanMs(now, FLastStatus.load(std::memory_order_relaxed)) <= 250) return;
  const Int64 inc = FIncomingCount, wrk = FWorkingCount;
  SetStatus(u"bcklg: " + IntToStr(inc) + u" wrk:" + IntToStr(wrk) + u" avg(us):" +
            IntToStr(Round(TRingStats::TicksToUs(FDurations->GetLastAverage()))) + u" nwr:" +
            FloatToStr(HasWorkWait.load()) + u" sf:" + IntToStr(0) + u" hit:" + IntToStr(0) + u" miss:" +
            IntToStr(0));
  FLastStatus.store(now, std::memory_order_relaxed);
}

void TAbstractSimpleQueue::DoExecute() {
  inherited::DoExecute();
  // Items run back to back (a bounded batch) instead of one per pass of the thread's loop; a stop, or
  // both lists empty, ends the batch (items that arrived meanwhile are collected by the next item's
  // step). Each item counts the iterations a pass of its own would have counted.
  // The ticker is read once per item: that reading ends the item's run, starts the next one's, and is
  // the time the next item's collect and status checks use (Now). The thread's ticker reader goes to
  // the clock only when a millisecond may have passed, so most items cost no clock reading.
  constexpr int kBatch = 64;
  struct TBatchMark {
    explicit TBatchMark(const TAbstractSimpleQueue* q) { tBatchQueue = q; }
    ~TBatchMark() { tBatchQueue = nullptr; }
  } mark(this);
  FBatchNow = FClock.HighResTicker();
  for (int n = 0; n < kBatch; ++n) {
    if (n > 0 && AutoIterations) IterationComplete();
    const Int64 start = FBatchNow;
    ProcessItem();
    FBatchNow = FClock.HighResTicker();
    RecordDuration(FBatchNow - start, FBatchNow);
    IterationComplete();
    if ((FWorking.IsEmpty() && FIncoming.IsEmpty()) || !Loop || StopRequested() || Terminated()) break;
  }
}

// ---------------------------------------------------------------------------------------------------
void TSimpleQueue::ProcessItem() {
  if ((FWorking.IsEmpty() || HRSpanMs(Now(), FLastCollect.load(std::memory_order_relaxed)) > 100) &&
      FIncoming.TryLock()) {
    CollectIncoming(FWorking.IsEmpty());
    FLastCollect.store(Now(), std::memory_order_relaxed);
    const bool work = !FIncoming.IsEmpty() || !FWorking.IsEmpty();
    // Each signal is written only on a change (a producer that added after this sets them again).
    if (GetHasWork() != work) SetHasWork(work);
    if (!work && !FIdle->IsSignaled()) FIdle->Signal(true);
    if (MaxItems > 0 && FWorking.Count() >= MaxItems)
      BlockIncoming();
    else
      UnblockIncoming();
    FIncoming.Unlock();
  }
  // The status is refreshed once per call: after the item when one runs, else here.
  if (!GetHasWork()) {
    UpdateStatus(false);
    return;
  }
  // Chosen and taken off the list in one step, so that DropPending cannot drop (and free) the item
  // between the two; taken before the execute lock, as the order is working list, then execute lock.
  TQueueItem* item = nullptr;
  FWorking.Lock();
  const Int64 working = FWorking.Count();
  FWorkingCount.store(working, std::memory_order_relaxed);
  if (working > 0) item = GetNextItem();
  // The item after this one was made on a producer's core: its lines are fetched while this one runs.
  const TQueueItem* following = item ? NextOf(item) : nullptr;
  if (item) FWorking.Remove(item);
  FWorking.Unlock();
  if (following) PrefetchBlock(following, false);
  if (!item) {
    UpdateStatus(false);
    return;
  }
  ExecuteLock();
  try {
    item->Execute();
  } catch (const std::exception& e) {
    Log(u"Exception executing Queue Item " + item->ClassName() + u" " + ExceptionMessage(e));
  } catch (...) {
    Log(u"Exception executing Queue Item " + item->ClassName() + u" unknown exception");
  }
  // One thread runs items at a time (the execute lock), so the decrement need not be atomic.
  if (const Int64 w = FWorkingCount.load(std::memory_order_relaxed); w > 0)
    FWorkingCount.store(w - 1, std::memory_order_relaxed);
  ExecuteUnlock();
  // After the execute lock: the status is the queue's own lock, which comes first in the order.
  UpdateStatus(false);
  if (item->AutoDestroy) {
    item->Queue.store(nullptr, std::memory_order_release);
    item->Free();
  } else {
    item->SignalComplete();
  }
}

TAnonymousQueueItem* TSimpleQueue::QueueAnonymous(bool autoDestroy, TAnonymousQueueProc proc) {
  auto* item = New<TAnonymousQueueItem>();
  item->Proc = std::move(proc);
  item->AutoDestroy = autoDestroy;
  AddItem(item);
  return item;
}

// ---------------------------------------------------------------------------------------------------
TLinkage<TQueueItem>* TIndirectlyLinkableQueueItem::GetLinkageFor(const TLinkedList<TQueueItem>* list) const {
  for (const auto& [owner, linkage] : FLinkages)
    if (owner == list) return linkage;
  return nullptr;
}

void TIndirectlyLinkableQueueItem::AddLinkage(TLinkage<TQueueItem>* linkage,
                                              const TLinkedList<TQueueItem>* list) {
  FLinkages.emplace_back(list, linkage);
}

void TIndirectlyLinkableQueueItem::RemoveLinkage(const TLinkedList<TQueueItem>* list) {
  std::erase_if(FLinkages, [list](const auto& e) { return e.first == list; });
}

}  // namespace zp
