/*
 * Provides a re-entrant lock that serves threads in the order they queued, a variant of it over a
 * plain lock, and a byte queue between threads. In the lock queue a waiting thread has a record
 * with its own signal; the front record is the holder's, and its last release signals the next
 * one. The byte queue keeps chunks as they were enqueued and reads from one current chunk, which
 * Peek copies and leaves in the queue, while Dequeue and Consume take it out. Its signal tells
 * waiting readers of data and stays set once shutdown is signalled.
 */
#include "net/lock_queues.h"

#include <cstring>

#include "foundation/base/log.h"
#include "foundation/base/sysutils.h"
#include "foundation/base/tick_count.h"

namespace zp {

namespace {
Int64 ThisThread() {
  return static_cast<Int64>(GetCurrentThreadID());
}
}  // namespace

void TLock::Init() {
  TSignal::Init();
  // -1 marks a record that belongs to no thread, as UnlockLock does again for spares.
  ThreadID = -1;
}

// ---------------------------------------------------------------------------------------------------
void TlockQueue::Init() {
  TBetterObject::Init();
  ICS(FGuard, ClassName() + u"-lockqueue");
}

void TlockQueue::Detach() {
  if (!Detached.load()) {
    std::deque<TLock*> left;
    {
      TCSGuard g(FGuard);
      left.swap(FQueue);
    }
    for (TLock* l : left) {
      l->Owner = nullptr;
      l->Free();
    }
    for (TLock* l : FSpare) l->Free();
    FSpare.clear();
    DCS(FGuard);
  }
  TBetterObject::Detach();
}

// A record for the calling thread: a spare one when there is one (under the guard), else a new one.
TLock* TlockQueue::NewRecordNoLock() {
  TLock* l = nullptr;
  if (!FSpare.empty()) {
    l = FSpare.back();
    FSpare.pop_back();
  } else {
    l = New<TLock>();
  }
  l->Owner = this;
  l->ThreadID = ThisThread();
  l->RefCount = 0;
  // A spare may still be signalled from its last holder; without the reset, a thread queued behind
  // others would pass its wait at once.
  l->Signal(false);
  return l;
}

TLock* TlockQueue::QueueLock() {
  TCSGuard g(FGuard);
  TLock* l = NewRecordNoLock();
  FQueue.push_back(l);
  // Alone in the queue, the record is already the holder's; otherwise it waits for SignalNextLock.
  if (FQueue.size() == 1) l->Signal(true);
  return l;
}

TLock* TlockQueue::FindLock(Int64 threadId) {
  TCSGuard g(FGuard);
  for (TLock* l : FQueue)
    if (l->ThreadID.load() == threadId) return l;
  return nullptr;
}

TLock* TlockQueue::GetLock() {
  TLock* l = FindLock(ThisThread());
  // The guard is released between search and queueing, but only this thread adds records with its
  // ID, so the answer cannot go stale. A nested call finds its record, whose signal is still set,
  // and needs its own UnlockLock.
  if (!l) l = QueueLock();
  ++l->RefCount;
  l->WaitFor(-1);
  return l;
}

TLock* TlockQueue::TryGetLock() {
  TCSGuard g(FGuard);
  if (FQueue.empty()) {
    TLock* l = NewRecordNoLock();
    l->RefCount = 1;
    FQueue.push_back(l);
    // Set although nobody waits here: a nested GetLock by this thread will wait on this record.
    l->Signal(true);
    return l;
  }
  TLock* front = FQueue.front();
  if (front->ThreadID.load() == ThisThread()) {
    ++front->RefCount;
    return front;
  }
  return nullptr;
}

bool TlockQueue::TryGetLock(TLock*& lock) {
  lock = TryGetLock();
  return lock != nullptr;
}

// At a count of 0 the record leaves the queue and is done with: it is kept as a spare for the next
// thread that queues (a handful at most), so taking the lock does not allocate every time.
void TlockQueue::UnlockLock(TLock* lock) {
  if (!lock) return;
  bool freeIt = false;
  {
    TCSGuard g(FGuard);
    if (--lock->RefCount <= 0) {
      auto it = std::find(FQueue.begin(), FQueue.end(), lock);
      if (it != FQueue.end()) FQueue.erase(it);
      lock->Owner = nullptr;
      lock->ThreadID = -1;
      if (FSpare.size() < 8) {
        FSpare.push_back(lock);
      } else {
        freeIt = true;
      }
    }
  }
  // Called after the guard's scope, as it takes the guard itself. While the holder's count is
  // still above 0, the front is unchanged and is merely signalled again.
  SignalNextLock();
  if (freeIt) lock->Free();
}

void TlockQueue::SignalNextLock() {
  TCSGuard g(FGuard);
  if (!FQueue.empty()) FQueue.front()->Signal(true);
}

NativeInt TlockQueue::QueueLength() {
  TCSGuard g(FGuard);
  return static_cast<NativeInt>(FQueue.size());
}

// ---------------------------------------------------------------------------------------------------
namespace {
// The fake queue's success marker: a non-empty value that is never dereferenced.
TLock* FakeMarker() {
  static Byte marker;
  return reinterpret_cast<TLock*>(&marker);
}
}  // namespace

// Null here does not mean failure: the lock is held on return. TryGetLock needs the marker to tell
// success from failure, and UnlockLock ignores its argument.
TLock* TFakeLockQueue::GetLock() {
  Lock();
  return nullptr;
}

TLock* TFakeLockQueue::TryGetLock() {
  return TryLock() ? FakeMarker() : nullptr;
}

bool TFakeLockQueue::TryGetLock(TLock*& lock) {
  lock = TryGetLock();
  return lock != nullptr;
}

bool TFakeLockQueue::TryGetLock(TLock*& lock, Int64 timeoutMs, Int64 retryMs) {
  const Int64 start = GetTicker();
  for (;;) {
    if (TryGetLock(lock)) return true;
    const Int64 elapsed = GetTimeSince(start);
    if (elapsed > timeoutMs) return false;
    // The last sleep is cut to the time left: with a time-out of 100 and retries every 30, a try
    // at 90 ms sleeps 10. The lower bound of 0 covers a negative retryMs.
    Sleep(std::max<Int64>(0, std::min(retryMs, timeoutMs - elapsed)));
  }
}

void TFakeLockQueue::UnlockLock(TLock*) {
  Unlock();
}

// ---------------------------------------------------------------------------------------------------
void TDataQueue::Init() {
  TSharedObject::Init();
  FDataSignal = NewOwned<TSignal>();
}

void TDataQueue::Enqueue(const void* buffer, LongInt count) {
  if (count < 0) count = 0;
  const auto* p = static_cast<const Byte*>(buffer);
  EnqueueBytes(TBytes(p, p + count));
}

void TDataQueue::EnqueueBytes(TBytes bytes) {
  TObjectLockGuard g(this);
  // The size must be taken before the move empties the vector.
  FQueued += static_cast<Int64>(bytes.size());
  FChunks.push_back(std::move(bytes));
  FDataSignal->Signal(true);
}

// Leaves FChunks alone, so a caller whose current chunk is a copy of the front must remove that
// front itself.
void TDataQueue::DropCurrent() {
  FCurrent.clear();
  FHasCurrent = false;
  FCurrentIsFront = false;
  FOffset = 0;
}

bool TDataQueue::HasDataNoLock() const {
  return CurrentHasUnread() || !FChunks.empty();
}

LongInt TDataQueue::Dequeue(void* buffer, LongInt count) {
  TObjectLockGuard g(this);
  // A chunk made current by Peek still stands at the front of the queue: take it out, so that it is
  // not read a second time.
  if (FCurrentIsFront) {
    if (!FChunks.empty()) FChunks.pop_front();
    FCurrentIsFront = false;
  }
  if (!CurrentHasUnread()) {
    DropCurrent();
    if (FChunks.empty()) {
      if (!FShutdown) FDataSignal->Signal(false);
      return 0;
    }
    FCurrent = std::move(FChunks.front());
    FChunks.pop_front();
    FHasCurrent = true;
  }
  // One call never crosses a chunk: with chunks of 5 and 3 bytes, asking for 8 returns 5, and the
  // next call 3.
  const LongInt n = std::min(static_cast<LongInt>(FCurrent.size()) - FOffset, std::max<LongInt>(count, 0));
  if (n > 0) std::memcpy(buffer, FCurrent.data() + FOffset, static_cast<size_t>(n));
  FOffset += n;
  FQueued -= n;
  if (FOffset >= static_cast<LongInt>(FCurrent.size())) DropCurrent();
  if (!FShutdown && FChunks.empty() && !FHasCurrent) FDataSignal->Signal(false);
  return n;
}

LongInt TDataQueue::Peek(void* buffer, LongInt count) {
  TObjectLockGuard g(this);
  if (!CurrentHasUnread()) {
    if (FHasCurrent && FCurrentIsFront && !FChunks.empty()) FChunks.pop_front();
    DropCurrent();
    // Skip empty chunks: they hold nothing to look at.
    while (!FChunks.empty() && FChunks.front().empty()) FChunks.pop_front();
    if (FChunks.empty()) return 0;
    FCurrent = FChunks.front();  // stays in the queue until consumed
    FHasCurrent = true;
    FCurrentIsFront = true;
  }
  const LongInt n = std::min(static_cast<LongInt>(FCurrent.size()) - FOffset, std::max<LongInt>(count, 0));
  if (n > 0) std::memcpy(buffer, FCurrent.data() + FOffset, static_cast<size_t>(n));
  return n;
}

TBytes TDataQueue::PeekBytes(LongInt count) {
  TBytes b(static_cast<size_t>(std::max<LongInt>(count, 0)));
  b.resize(static_cast<size_t>(Peek(b.data(), count)));
  return b;
}

void TDataQueue::Consume(LongInt count) {
  if (count < 1) return;
  TObjectLockGuard g(this);
  while (count > 0 && HasDataNoLock()) {
    if (!CurrentHasUnread()) {
      if (FHasCurrent && FCurrentIsFront && !FChunks.empty()) FChunks.pop_front();
      DropCurrent();
      if (FChunks.empty()) break;
      FCurrent = std::move(FChunks.front());
      FChunks.pop_front();
      FHasCurrent = true;
    }
    const LongInt n = std::min(static_cast<LongInt>(FCurrent.size()) - FOffset, count);
    // Unlike Dequeue this runs across chunks: with 5 and 3 bytes queued, consuming 6 drops the
    // first chunk and sets FOffset to 1 in the second, leaving FQueued at 2.
    FOffset += n;
    count -= n;
    FQueued -= n;
    if (FOffset >= static_cast<LongInt>(FCurrent.size())) {
      // After a Peek the original still stands in the queue and must go with its copy, or its
      // bytes would be read again.
      if (FCurrentIsFront && !FChunks.empty()) FChunks.pop_front();
      DropCurrent();
    }
  }
  if (!FShutdown && FQueued <= 0 && !HasDataNoLock()) FDataSignal->Signal(false);
}

TBytes TDataQueue::DequeueBytes() {
  throw ECritical(u"dangerous! because it won't work with peek/consume logic");
}

bool TDataQueue::HasData() {
  TObjectLockGuard g(this);
  return HasDataNoLock();
}

bool TDataQueue::WaitForData(Int64 timeoutMs) {
  // HasData releases the lock before the wait, since Enqueue needs it to set the signal.
  if (HasData()) return true;
  return FDataSignal->WaitFor(static_cast<NativeInt>(timeoutMs));
}

Int64 TDataQueue::QueuedBytes() {
  TObjectLockGuard g(this);
  return FQueued;
}

void TDataQueue::SignalForShutdown() {
  TObjectLockGuard g(this);
  FShutdown = true;
  FDataSignal->Signal(true);
}

void TDataQueue::SelfDebug(UnicodeStringView text) {
  Log(u"@0x" + IntToHex(static_cast<Int64>(reinterpret_cast<std::uintptr_t>(this)), 16) + u":" +
      UnicodeString(text));
}

// ---------------------------------------------------------------------------------------------------
UnicodeString TByteFifo::DebugContents() {
  TObjectLockGuard g(this);
  UnicodeString s = MemoryDebugString(FStorage.data(), GetSize()) + u"\n";
  // Three columns per byte: an FGet of 4 puts the caret after 12 spaces.
  s += UnicodeString(static_cast<size_t>(FGet * 3), u' ') + u"^get\n";
  s += UnicodeString(static_cast<size_t>(FPut * 3), u' ') + u"^put\n";
  return s;
}

}  // namespace zp
