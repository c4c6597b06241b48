// Reader/writer locks built into objects. TLockQueuedObject serves readers together and a writer alone,
// in the order in which the threads asked; each waiting or holding thread has one record in a FIFO
// queue that counts its read and write references, so both kinds are re-entrant. Waiting polls.
#pragma once

#include <atomic>
#include <memory>
#include <vector>

#include "foundation/objects/shared_object.h"
#include "foundation/platform/critical_section.h"

namespace zp {

enum TLockRecordType : Byte { ltRead = 0, ltWrite = 1 };

// One thread's references in a lock queue.
class TLockRecord : public TObject {
  ZP_CLASS(TLockRecord, TObject)
 public:
  NativeUInt ThreadID = 0;
  LongInt WriteCount = 0;
  LongInt ReadCount = 0;

  void Reference(TLockRecordType t) { t == ltWrite ? ++WriteCount : ++ReadCount; }
  void Release(TLockRecordType t) { t == ltWrite ? --WriteCount : --ReadCount; }
  LongInt GetReferenceCount(TLockRecordType t) const { return t == ltWrite ? WriteCount : ReadCount; }
};

class TLockQueuedObject : public TBetterObject {
  ZP_CLASS(TLockQueuedObject, TBetterObject)
 public:
  TLockQueuedObject();
  ~TLockQueuedObject() override;

  void LockRead() { DoLock(ltRead, true); }
  bool TryLockRead() { return DoLock(ltRead, false); }
  void LockWrite() { DoLock(ltWrite, true); }
  bool TryLockWrite() { return DoLock(ltWrite, false); }
  void UnlockRead() { DoUnlock(ltRead); }
  void UnlockWrite() { DoUnlock(ltWrite); }
  void LockString() { LockWrite(); }
  void UnlockString() { UnlockWrite(); }

  // The short guard of the queue itself, not the reader/writer lock.
  void Lock() { ECS(QueueSection); }
  void Unlock() { LCS(QueueSection); }

  NativeInt LockQueueLength();
  void SetFreeWhenUnlocked(bool b);
  bool GetFreeWhenUnlocked() const { return FreeWhenUnlocked; }

 protected:
  void QueueLock(TLockRecordType t);
  bool IsMyTurn(TLockRecordType t);
  bool DoLock(TLockRecordType t, bool wait);
  void DoUnlock(TLockRecordType t);

  TCLXCriticalSection QueueSection;
  std::vector<std::unique_ptr<TLockRecord>> Queue;
  std::atomic<bool> FreeWhenUnlocked{false};

 private:
  NativeInt FindRecord(NativeUInt threadId) const;
};

// The same operations on the plain object lock: one thread at a time, readers included.
class TFakeLockQueuedObject : public TSharedObject {
  ZP_CLASS(TFakeLockQueuedObject, TSharedObject)
 public:
  void LockRead() { Lock(); }
  void LockWrite() { Lock(); }
  void LockString() { Lock(); }
  bool TryLockRead() { return TryLock(); }
  bool TryLockWrite() { return TryLock(); }
  bool TryLockRead(LongInt timeoutMs) { return TryLock(timeoutMs); }
  bool TryLockWrite(LongInt timeoutMs) { return TryLock(timeoutMs); }
  void UnlockRead() { Unlock(); }
  void UnlockWrite() { Unlock(); }
  void UnlockString() { Unlock(); }
};

// The queued lock with interface reference counting of its own. The creator holds no interface
// reference: without DestroyWithReferences the object outlives its interface references and its owner
// frees it; with it, the object is destroyed when the last interface reference goes.
class TInterfacedLockQueuedObject : public TLockQueuedObject {
  ZP_CLASS(TInterfacedLockQueuedObject, TLockQueuedObject)
 public:
  bool GetDestroyWithReferences();
  void SetDestroyWithReferences(bool b);
  // Interface references taken beyond the creator's own.
  LongInt GetInterfaceCount() const { return _RefCount() - 1; }

 private:
  bool DestroyWithReferences = false;
};

}  // namespace zp
