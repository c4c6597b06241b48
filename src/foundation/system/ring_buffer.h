// A fixed-size ring of elements with a write position (head) and a read position (tail). One slot is
// always left free, and a single element is stored only while more than one slot is free, so a ring of
// n slots holds at most n - 2 elements. Writers and chunk readers hold the ring's own lock; waiting
// readers block on the has-data signal, or, when a poll event is set, ask the producer for data.
#pragma once

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <vector>

#include "foundation/objects/shared_object.h"
#include "foundation/base/sysutils.h"
#include "foundation/base/tick_count.h"

namespace zp {

// A settable signal that waiting threads block on.
class TRingSignal {
 public:
  void SetTo(bool value);
  void Set() { SetTo(true); }
  void Reset() { SetTo(false); }
  bool IsSet() const;
  // Waits until set or timeoutMs passed; true when set.
  bool Wait(Int64 timeoutMs);

 private:
  mutable std::mutex FLock;
  std::condition_variable FChanged;
  bool FSet = false;
};

using TRingNotifyEvent = std::function<void(TObject* sender)>;

template <class T>
class TRingBuffer : public TSharedObject {
  ZP_CLASS(TRingBuffer, TSharedObject)

 public:
  TRingBuffer() : FItems(static_cast<size_t>(FSize)) { FEmpty.Set(); }

  void SetSize(NativeInt n) {
    FItems.resize(static_cast<size_t>(n));
    FSize = n;
  }
  // Half the slot count (the character count of a ring of 16-bit characters in bytes / 4).
  NativeInt GetSize() const { return FSize / 2; }
  NativeInt SlotCount() const { return FSize; }

  NativeInt GetBufferSpaceAvailable() {
    TObjectLockGuard g(this);
    return SpaceNoLock();
  }
  NativeInt GetAvailableDataSize() { return FSize - GetBufferSpaceAvailable() - 1; }
  NativeInt GetMaxNextWrite() {
    TObjectLockGuard g(this);
    return FHead < FTail ? FTail - FHead - 1 : FSize - FHead;
  }
  bool IsDataAvailable() const { return FHead != FTail; }
  bool MultiThreaded() const { return !FPollEvent; }
  void SetPollEvent(TRingNotifyEvent ev) { FPollEvent = std::move(ev); }

  // The element at the tail; the caller checks IsDataAvailable first.
  bool GetElem(T& value, bool move) {
    value = FItems[static_cast<size_t>(FTail.load())];
    if (move) MovePointer(FTail, 1);
    FHasData.SetTo(IsDataAvailable());
    EvalEmpty();
    return true;
  }
  bool GetElement(T& value, bool move) { return GetElem(value, move); }
  void EvalEmpty() { FEmpty.SetTo(GetAvailableDataSize() == 0); }

  void BufferThis(const T& value) {
    {
      TObjectLockGuard g(this);
      StoreNoLock(value);
    }
    FHasData.Set();
  }

  // Stores elements source[position..] while more than one slot is free; returns the number stored
  // (elements that do not fit are dropped and not counted).
  NativeInt BufferDataPart(const T* source, NativeInt position, NativeInt count) {
    NativeInt stored = 0;
    {
      TObjectLockGuard g(this);
      while (count > 0 && SpaceNoLock() > 1) {
        StoreNoLock(source[position]);
        ++stored;
        ++position;
        --count;
      }
    }
    FHasData.Set();
    return stored;
  }
  NativeInt PutData(const T* source, NativeInt position, NativeInt count) {
    return BufferDataPart(source, position, count);
  }
  NativeInt BufferData(const T* source, NativeInt start, NativeInt count) {
    return BufferDataPart(source, start, count);
  }

  // Moves up to maxCount elements, in write order, to destination[destIndex..]; returns the number moved.
  NativeInt GetAvailableChunk(T* destination, NativeInt destIndex, NativeInt maxCount) {
    NativeInt total = 0;
    {
      TObjectLockGuard g(this);
      if (FHead == FTail) return 0;
      T* out = destination + destIndex;
      if (FHead < FTail) {
        const NativeInt first = std::min(maxCount, FSize - FTail);
        std::copy_n(FItems.begin() + FTail.load(), first, out);
        NativeInt pos = FTail + first;
        if (pos == FSize) pos = 0;
        const NativeInt second = std::max<NativeInt>(0, std::min(maxCount - first, FHead.load()));
        std::copy_n(FItems.begin() + pos, second, out + first);
        total = first + second;
      } else {
        total = std::min(maxCount, FHead - FTail);
        std::copy_n(FItems.begin() + FTail.load(), total, out);
      }
      MovePointer(FTail, total);
    }
    FHasData.SetTo(IsDataAvailable());
    EvalEmpty();
    return total;
  }
  NativeInt GetData(T* destination, NativeInt destIndex, NativeInt maxCount) {
    const NativeInt n = GetAvailableChunk(destination, destIndex, maxCount);
    EvalEmpty();
    return n;
  }

  void PollForData() {
    if (FPollEvent && SpaceNoLock() > 0) FPollEvent(this);
  }

  bool WaitForData(Int64 timeoutMs, const TRingNotifyEvent& onWait) {
    if (MultiThreaded()) {
      if (onWait) onWait(this);
      return FHasData.Wait(timeoutMs);
    }
    const Int64 start = static_cast<LongWord>(GetTicker());
    while (!IsDataAvailable()) {
      PollForData();
      const Int64 now = static_cast<LongWord>(GetTicker());
      const Int64 elapsed = GetTimeSince(now, start);
      if (elapsed > 100 && onWait) onWait(this);
      if (elapsed > timeoutMs) return false;
    }
    return true;
  }
  bool WaitForData(const TRingNotifyEvent& onWait, Int64 timeoutMs) { return WaitForData(timeoutMs, onWait); }
  bool WaitForSomethingToDo(Int64 timeoutMs) { return WaitForData(timeoutMs, nullptr); }

  void MovePointer(NativeInt& position, NativeInt n) { position = (position + n) % FSize; }
  void MovePointer(std::atomic<NativeInt>& position, NativeInt n) {
    position = (position.load() + n) % FSize;
  }
  void MoveWriteHeadPointer(NativeInt n) { MovePointer(FHead, n); }
  void MoveStompTailPointer(NativeInt n) { MovePointer(FTail, n); }

  UnicodeString DebugContents() {
    UnicodeString r;
    for (NativeInt i = 0; i < FHead; ++i) r += u"   ";
    r += u"^head(write)\r\n";
    for (NativeInt i = 0; i < FTail; ++i) r += u"   ";
    r += u"^tail(read)\r\n";
    r += IntToStr(GetBufferSpaceAvailable()) + u" space avail.\r\n";
    r += IntToStr(GetAvailableDataSize()) + u" data avail.\r\n";
    return r;
  }
  UnicodeString DebugString() const { return u""; }

  bool HasDataSignalled() const { return FHasData.IsSet(); }
  bool EmptySignalled() const { return FEmpty.IsSet(); }

  // Moves what fits from one ring to another, at most 8 elements at a time; returns the count planned.
  static NativeInt ShovelDataFromRingToRing(TRingBuffer& source, TRingBuffer& destination) {
    T buffer[2047];
    NativeInt n = std::min(source.GetAvailableDataSize(), destination.GetBufferSpaceAvailable());
    const NativeInt result = n;
    while (n > 0) {
      const NativeInt got = source.GetAvailableChunk(buffer, 0, std::min<NativeInt>(8, n));
      if (got == 0) break;
      destination.BufferData(buffer, 0, got);
      n -= got;
    }
    return result;
  }

 private:
  NativeInt SpaceNoLock() const {
    const NativeInt head = FHead, tail = FTail;
    const NativeInt t = head >= tail ? tail + FSize : tail;
    return t - head - 1;
  }
  void StoreNoLock(const T& value) {
    if (SpaceNoLock() > 1) {
      FItems[static_cast<size_t>(FHead.load())] = value;
      MovePointer(FHead, 1);
    }
  }

  // Atomic: IsDataAvailable and the element reads take no lock by design.
  std::atomic<NativeInt> FHead{0};
  std::atomic<NativeInt> FTail{0};
  TRingNotifyEvent FPollEvent;
  NativeInt FSize = 65536;
  std::vector<T> FItems;
  TRingSignal FHasData;
  TRingSignal FEmpty;
};

}  // namespace zp
