// Three small thread-safe containers of the network layer:
// - TlockQueue: a re-entrant mutex handed to waiting threads strictly in arrival order; each holding or
//   waiting thread has one TLock record in the queue, the front record holds the lock.
//   TFakeLockQueue offers the same calls on the plain object lock, without the queue.
// - TDataQueue: an unbounded queue of byte chunks read as one byte stream, either with Dequeue or with
//   Peek and Consume (never both on one queue).
// - TFIFO<T>: a fixed-size circular queue of size - 1 elements; TByteFifo its byte form.
#pragma once

#include <algorithm>
#include <atomic>
#include <deque>
#include <vector>

#include "foundation/objects/memory_routines.h"
#include "foundation/objects/shared_object.h"
#include "foundation/threads/signals.h"

namespace zp {

class TlockQueue;

// One thread's place in a lock queue; its signal is set when it reaches the front.
class TLock : public TSignal {
  ZP_CLASS(TLock, TSignal)
 public:
  void Init() override;

  std::atomic<Int64> ThreadID{-1};
  // Changed only by the record's own thread.
  Int64 RefCount = 0;
  std::atomic<TlockQueue*> Owner{nullptr};
};

class TlockQueue : public TBetterObject {
  ZP_CLASS(TlockQueue, TBetterObject)
 public:
  void Init() override;
  void Detach() override;

  TLock* GetLock();
  TLock* TryGetLock();
  bool TryGetLock(TLock*& lock);
  void UnlockLock(TLock* lock);
  TLock* FindLock(Int64 threadId);
  void Lock() { ECS(FGuard); }
  void Unlock() { LCS(FGuard); }
  NativeInt QueueLength();

 protected:
  TLock* QueueLock();
  void SignalNextLock();

 private:
  TLock* NewRecordNoLock();
  TCLXCriticalSection FGuard;
  std::deque<TLock*> FQueue;
  std::vector<TLock*> FSpare;
};

class TLockQueueObject : public TlockQueue {
  ZP_CLASS(TLockQueueObject, TlockQueue)
};

// The lock-queue calls on the object lock. The returned record is only a marker (never dereferenced).
class TFakeLockQueue : public TSharedObject {
  ZP_CLASS(TFakeLockQueue, TSharedObject)
 public:
  TLock* GetLock();
  TLock* TryGetLock();
  bool TryGetLock(TLock*& lock);
  // Retries every retryMs until timeoutMs have passed; false when the time ran out.
  bool TryGetLock(TLock*& lock, Int64 timeoutMs, Int64 retryMs);
  void UnlockLock(TLock* lock);
};

class TDataQueue : public TSharedObject {
  ZP_CLASS(TDataQueue, TSharedObject)
 public:
  void Init() override;

  void Enqueue(const void* buffer, LongInt count);
  void EnqueueBytes(TBytes bytes);
  LongInt Dequeue(void* buffer, LongInt count);
  LongInt Peek(void* buffer, LongInt count);
  TBytes PeekBytes(LongInt count);
  void Consume(LongInt count);
  [[noreturn]] TBytes DequeueBytes();
  bool HasData();
  bool WaitForData(Int64 timeoutMs);
  Int64 QueuedBytes();
  void SignalForShutdown();
  void SelfDebug(UnicodeStringView text);
  TSignal* DataSignal() const { return FDataSignal.get(); }

 private:
  bool HasDataNoLock() const;
  bool CurrentHasUnread() const { return FHasCurrent && FOffset < static_cast<LongInt>(FCurrent.size()); }
  void DropCurrent();

  std::deque<TBytes> FChunks;
  TBytes FCurrent;
  bool FHasCurrent = false;
  // True while the current chunk is still the front of FChunks (made current by Peek).
  bool FCurrentIsFront = false;
  LongInt FOffset = 0;
  TOwned<TSignal> FDataSignal;
  bool FShutdown = false;
  Int64 FQueued = 0;
};

template <class T>
class TFIFO : public TSharedObject {
  ZP_CLASS(TFIFO, TSharedObject)
 public:
  TFIFO() : FStorage(1024) {}

  Int64 GetSize() const { return static_cast<Int64>(FStorage.size()); }
  void SetSize(Int64 n) { FStorage.resize(static_cast<size_t>(std::max<Int64>(n, 1))); }
  // Callers check AvailableSpace first; a full FIFO refuses rather than overwrite unread elements.
  bool Put(const T& value) {
    TObjectLockGuard g(this);
    if (AvailableDataNoLock() >= GetSize() - 1) return false;
    FStorage[static_cast<size_t>(FPut)] = value;
    Advance(FPut, 1);
    return true;
  }
  // Callers check AvailableData first; an empty FIFO gives a default value and moves nothing.
  T Get() {
    TObjectLockGuard g(this);
    if (AvailableDataNoLock() == 0) return T{};
    T v = FStorage[static_cast<size_t>(FGet)];
    Advance(FGet, 1);
    return v;
  }
  Int64 AvailableData() {
    TObjectLockGuard g(this);
    return AvailableDataNoLock();
  }
  Int64 AvailableSpace() { return GetSize() - AvailableData() - 1; }
  void Advance(Int64& index, Int64 n) const {
    const Int64 size = GetSize();
    index += n;
    if (index >= size) index %= size;
    while (index < 0) index += size;
  }
  Int64 GetIndex() const { return FGet; }
  Int64 PutIndex() const { return FPut; }

 protected:
  Int64 AvailableDataNoLock() const {
    Int64 d = FPut - FGet;
    if (d < 0) d += GetSize();
    return d;
  }
  std::vector<T> FStorage;
  Int64 FGet = 0;
  Int64 FPut = 0;
};

class TByteFifo : public TFIFO<Byte> {
  ZP_CLASS(TByteFifo, TFIFO<Byte>)
 public:
  UnicodeString DebugContents();
};

}  // namespace zp
