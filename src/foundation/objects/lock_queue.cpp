#include "foundation/objects/lock_queue.h"

#include <random>

#include "foundation/base/tick_count.h"

namespace zp {

namespace {

// 1 in 100 waits only yields instead of sleeping a millisecond.
bool YieldOnly() {
  thread_local std::minstd_rand gen(static_cast<unsigned>(GetCurrentThreadID()));
  return gen() % 100 == 0;
}

}  // namespace

TLockQueuedObject::TLockQueuedObject() {
  ICS(QueueSection, u"TLockQueuedObject");
}

TLockQueuedObject::~TLockQueuedObject() {
  Queue.clear();
  DCS(QueueSection);
}

NativeInt TLockQueuedObject::FindRecord(NativeUInt threadId) const {
  for (size_t i = 0; i < Queue.size(); ++i)
    if (Queue[i]->ThreadID == threadId) return static_cast<NativeInt>(i);
  return -1;
}

void TLockQueuedObject::QueueLock(TLockRecordType t) {
  TCSGuard g(QueueSection);
  const NativeUInt self = GetCurrentThreadID();
  NativeInt idx = FindRecord(self);
  TLockRecord* rec;
  if (idx >= 0) {
    rec = Queue[idx].get();
    if (t == ltWrite && rec->WriteCount == 0) {
      // A reader asking for write moves just ahead of the first record that has write references.
      std::unique_ptr<TLockRecord> own = std::move(Queue[idx]);
      Queue.erase(Queue.begin() + idx);
      size_t at = Queue.size();
      for (size_t i = 0; i < Queue.size(); ++i)
        if (Queue[i]->WriteCount > 0) {
          at = i;
          break;
        }
      Queue.insert(Queue.begin() + static_cast<NativeInt>(at), std::move(own));
    }
  } else {
    auto fresh = std::make_unique<TLockRecord>();
    fresh->ThreadID = self;
    rec = fresh.get();
    Queue.push_back(std::move(fresh));
  }
  rec->Reference(t);
}

bool TLockQueuedObject::IsMyTurn(TLockRecordType t) {
  TCSGuard g(QueueSection);
  if (Queue.empty()) throw Exception(u"Expected lock unexpectedly disappeared.");
  const NativeUInt self = GetCurrentThreadID();
  for (size_t i = 0; i < Queue.size(); ++i) {
    const TLockRecord& r = *Queue[i];
    if (r.ThreadID != self) {
      if (r.WriteCount > 0) return false;
      continue;
    }
    return t == ltWrite ? i == 0 : true;
  }
  throw Exception(u"Synchronization error in Lock Queued Object.  Expected lock was not found.");
}

bool TLockQueuedObject::DoLock(TLockRecordType t, bool wait) {
  QueueLock(t);
  if (wait) {
    while (!IsMyTurn(t)) Sleep(YieldOnly() ? 0 : 1);
    return true;
  }
  if (IsMyTurn(t)) return true;
  DoUnlock(t);
  return false;
}

void TLockQueuedObject::DoUnlock(TLockRecordType t) {
  bool freeNow = false;
  {
    TCSGuard g(QueueSection);
    const NativeInt idx = FindRecord(GetCurrentThreadID());
    // A release of a kind the thread does not hold would leave a record that blocks every later
    // writer: refuse it and keep the counts as they are.
    if (idx < 0 || Queue[idx]->GetReferenceCount(t) <= 0) throw Exception(u"fatal lock error");
    TLockRecord& r = *Queue[idx];
    r.Release(t);
    if (r.ReadCount == 0 && r.WriteCount == 0) Queue.erase(Queue.begin() + idx);
    freeNow = FreeWhenUnlocked && Queue.empty();
  }
  if (freeNow) Free();
}

NativeInt TLockQueuedObject::LockQueueLength() {
  TCSGuard g(QueueSection);
  return static_cast<NativeInt>(Queue.size());
}

void TLockQueuedObject::SetFreeWhenUnlocked(bool b) {
  LockWrite();
  FreeWhenUnlocked = b;
  UnlockWrite();
}

bool TInterfacedLockQueuedObject::GetDestroyWithReferences() {
  LockRead();
  const bool b = DestroyWithReferences;
  UnlockRead();
  return b;
}

void TInterfacedLockQueuedObject::SetDestroyWithReferences(bool b) {
  LockWrite();
  DestroyWithReferences = b;
  // The base count includes the creator's reference: destroying at 1 means "no interface reference left".
  FreeAtCount = b ? 1 : 0;
  UnlockWrite();
}

}  // namespace zp
