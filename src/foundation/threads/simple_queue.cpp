#include "foundation/threads/simple_queue.h"

#include "foundation/base/sysutils.h"
#include "foundation/base/utf.h"
#include "foundation/base/log.h"

namespace zp {

namespace {
TQueueItem* NextOf(TQueueItem* i) {
  return static_cast<TQueueItem*>(i->NextLink);
}
TQueueItem* PrevOf(TQueueItem* i) {
  return static_cast<TQueueItem*>(i->PrevLink);
}

UnicodeString ErrorText(const std::exception& e) {
  if (auto* z = dynamic_cast<const Exception*>(&e)) return z->Message();
  return UTF8ToString(e.what());
}
}  // namespace

// ---------------------------------------------------------------------------------------------------
TQueueItemList::TQueueItemList() {
  ICS(FLock, u"TQueueItemList");
}
TQueueItemList::~TQueueItemList() {
  DCS(FLock);
}

void TQueueItemList::Add(TQueueItem* item) {
  TCSGuard g(FLock);
  item->PrevLink = FTail;
  item->NextLink = nullptr;
  if (FTail)
    FTail->NextLink = item;
  else
    FHead = item;
  FTail = item;
  ++FCount;
}

void TQueueItemList::Remove(TQueueItem* item) {
  TCSGuard g(FLock);
  // Only items of this list are unlinked.
  bool mine = false;
  for (TQueueItem* i = FHead; i; i = NextOf(i))
    if (i == item) {
      mine = true;
      break;
    }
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
  --FCount;
}

TQueueItem* TQueueItemList::First() {
  TCSGuard g(FLock);
  return FHead;
}

TQueueItem* TQueueItemList::PopLast() {
  TCSGuard g(FLock);
  TQueueItem* item = FTail;
  if (!item) return nullptr;
  FTail = PrevOf(item);
  if (FTail)
    FTail->NextLink = nullptr;
  else
    FHead = nullptr;
  item->NextLink = nullptr;
  item->PrevLink = nullptr;
  --FCount;
  return item;
}

void TQueueItemList::MoveAllTo(TQueueItemList& dest) {
  TCSGuard g(FLock);
  if (!FHead) return;
  TCSGuard d(dest.FLock);
  FHead->PrevLink = dest.FTail;
  if (dest.FTail)
    dest.FTail->NextLink = FHead;
  else
    dest.FHead = FHead;
  dest.FTail = FTail;
  dest.FCount += FCount.load();
  FHead = FTail = nullptr;
  FCount = 0;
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
  Executed = true;
  DoExecute();
  if (FOnFinished) FOnFinished(this);
}

void TQueueItem::Detach() {
  if (Detached) return;
  if (!Executed && !Dropped) throw ECritical(DebugString() + u" was never executed!");
  Queue = nullptr;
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

void TAbstractSimpleQueue::RecordDuration(Int64 ticks) {
  FLastDuration = ticks;
  FDurations->AddStat(static_cast<Single>(ticks));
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
      SetAutoSpin(false);
      SetStepCount(1);
      SetStep(1);
      item->Queue = this;
      std::exception_ptr failure;
      ExecuteLock();
      const Int64 t0 = GetHighResTicker();
      try {
        item->Execute();
      } catch (...) {
        failure = std::current_exception();
      }
      ExecuteUnlock();
      RecordDuration(GetHighResTicker() - t0);
      SetStep(0);
      FExecutingDirectly = false;
      FWorking.Unlock();
      item->SignalComplete();
      if (item->AutoDestroy) {
        item->Queue = nullptr;
        item->Free();
      }
      IterationComplete();
      UpdateStatus(false);
      if (failure) std::rethrow_exception(failure);
      return;
    }
    if (got) FWorking.Unlock();
  }
  SetAutoSpin(true);
  const bool full = PushIncoming(item);
  AnnounceWork();
  if (full) WaitWhileFull();
}

bool TAbstractSimpleQueue::PushIncoming(TQueueItem* item) {
  item->Queue = this;
  LockIncomingToAdd();
  FIncoming.Add(item);
  FIncomingCount = FIncoming.Count();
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
  SetAutoSpin(true);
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
  item->Queue = this;
  ++FWorkingCount;
  FWorking.Unlock();
}

bool TAbstractSimpleQueue::CollectIncoming(bool force) {
  if (!FHold->WaitFor(1000)) {
    Log(this, u"Hold signal wait timeout");
    FHold->Signal(true);
  }
  bool result = false;
  if (force) {
    FIncoming.Lock();
    FIncoming.MoveAllTo(FWorking);
    FIncomingCount = 0;
    FWorkingCount = FWorking.Count();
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
      item->Dropped = true;
      if (item->AutoDestroy) {
        item->Queue = nullptr;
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

void TAbstractSimpleQueue::UpdateStatus(bool force) {
  const Int64 inc = FIncomingCount, wrk = FWorkingCount;
  SetSpin(inc + wrk > 0);
  if (!force && GetTimeSince(FLastStatus.load()) <= 250) return;
  SetStatus(u"bcklg: " + IntToStr(inc) + u" wrk:" + IntToStr(wrk) + u" avg(us):" +
            IntToStr(Round(TRingStats::TicksToUs(FDurations->GetLastAverage()))) + u" nwr:" +
            FloatToStr(HasWorkWait.load()) + u" sf:" + IntToStr(0) + u" hit:" + IntToStr(0) + u" miss:" +
            IntToStr(0));
  FLastStatus = GetTicker();
}

void TAbstractSimpleQueue::DoExecute() {
  inherited::DoExecute();
  // Items already collected run back to back (a bounded batch) instead of one per pass of the thread's
  // loop; a stop or an emptied working list ends the batch. Each item counts the iterations a pass of
  // its own would have counted.
  constexpr int kBatch = 64;
  for (int n = 0; n < kBatch; ++n) {
    if (n > 0 && AutoIterations) IterationComplete();
    const Int64 t0 = GetHighResTicker();
    ProcessItem();
    if (FWorkingCount > 0) --FWorkingCount;
    RecordDuration(GetHighResTicker() - t0);
    IterationComplete();
    if (FWorking.IsEmpty() || !Loop || StopRequested() || Terminated()) break;
  }
}

// ---------------------------------------------------------------------------------------------------
void TSimpleQueue::ProcessItem() {
  if ((FWorking.IsEmpty() || GetTimeSince(FLastCollect.load()) > 100) && FIncoming.TryLock()) {
    CollectIncoming(FWorking.IsEmpty());
    FLastCollect = GetTicker();
    const bool work = !FIncoming.IsEmpty() || !FWorking.IsEmpty();
    SetHasWork(work);
    if (!work) FIdle->Signal(true);
    if (MaxItems > 0 && FWorking.Count() >= MaxItems)
      BlockIncoming();
    else
      UnblockIncoming();
    FIncoming.Unlock();
  }
  UpdateStatus(false);
  if (!GetHasWork()) return;
  // Chosen and taken off the list in one step, so that DropPending cannot drop (and free) the item
  // between the two; taken before the execute lock, as the order is working list, then execute lock.
  TQueueItem* item = nullptr;
  FWorking.Lock();
  FWorkingCount = FWorking.Count();
  if (FWorkingCount > 0) item = GetNextItem();
  if (item) FWorking.Remove(item);
  FWorking.Unlock();
  if (!item) return;
  ExecuteLock();
  try {
    item->Execute();
  } catch (const std::exception& e) {
    Log(u"Exception executing Queue Item " + item->ClassName() + u" " + ErrorText(e));
  } catch (...) {
    Log(u"Exception executing Queue Item " + item->ClassName() + u" unknown exception");
  }
  if (FWorkingCount > 0) --FWorkingCount;
  ExecuteUnlock();
  // After the execute lock: the status is the queue's own lock, which comes first in the order.
  UpdateStatus(false);
  if (item->AutoDestroy) {
    item->Queue = nullptr;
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
