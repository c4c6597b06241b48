// The byte rings of the network layer. TRingBuffer is a fixed-capacity circular buffer with a write
// head, a read tail, its own lock and two signals (data available, empty); one byte always stays free,
// so a ring of n bytes holds n - 1. TDoubleRingBuffer pairs an incoming ring for the writer with an
// outgoing ring for the reader and shovels between them, so writer and reader rarely share a lock.
// (These live in zp::net: the foundation has a generic element ring of the same name.)
#pragma once

#include <atomic>
#include <functional>
#include <vector>

#include "foundation/console/perf_records.h"
#include "foundation/objects/shared_object.h"
#include "foundation/threads/signals.h"

namespace zp::net {

class TRingBuffer;
using TRingNotifyEvent = std::function<void(TRingBuffer* sender)>;

class TRingBuffer : public TSharedObject {
  ZP_CLASS(TRingBuffer, TSharedObject)
 public:
  TRingBuffer();
  void Init() override;

  void SetSize(Int64 n);
  Int64 GetSize() const { return FSize; }
  void WipeBuffer();
  Int64 GetBufferSpaceAvailable();
  Int64 GetAvailableDataSize();
  bool IsDataAvailable() const { return FHead.load() != FTail.load(); }
  Int64 GetMaxNextWrite();
  Byte* NextWritePointer() { return FStorage.data() + FHead.load(); }
  bool GetWriteableChunkVars(Byte*& p, Int64& n);
  bool GetReadableChunkVars(Byte*& p, Int64& n);
  void MoveWriteHeadPointer(Int64 n) { FHead = MovePointer(FHead.load(), n); }
  void MoveStompTailPointer(Int64 n) { FTail = MovePointer(FTail.load(), n); }

  void BufferChar(Byte b);
  Int64 BufferDataPart(const void* p, Int64 n);
  Int64 BufferData(const void* p, Int64 n);
  Int64 PutData(const void* p, Int64 n) { return BufferDataPart(p, n); }
  Int64 GuaranteePutData(const void* p, Int64 n);
  Int64 GetAvailableChunk(void* p, Int64 n);
  Int64 GetData(void* p, Int64 n);
  Int64 PeekData(void* p, Int64 n);
  // Drops up to n bytes (never more than are held, so the tail never passes the head).
  void ConsumeData(Int64 n);
  // The byte at the tail; false (and nothing moves) when the ring is empty.
  bool GetByte(Byte& b, bool remove);
  // Reads exactly n bytes; ECritical "Ring File timeout" when no byte comes for timeoutMs.
  Int64 GuaranteeGetData(void* p, Int64 n, Int64 timeoutMs);
  void EvalEmpty();
  bool WaitForData(Int64 timeoutMs, const TRingNotifyEvent& onWait = nullptr);
  bool WaitForData(const TRingNotifyEvent& onWait, Int64 timeoutMs) { return WaitForData(timeoutMs, onWait); }
  bool WaitForSomethingToDo(Int64 timeoutMs) { return WaitForData(timeoutMs); }
  bool WaitForSpace(Int64 n, Int64 timeoutMs);
  void SignalForDisconnect() { FDataSignal->Signal(true); }
  void PollForData();
  bool MultiThreaded() const { return !OnPoll; }
  UnicodeString DebugContents();
  UnicodeString DebugString() const { return {}; }

  TSignal* DataSignal() const { return FDataSignal.get(); }
  TSignal* EmptySignal() const { return FEmptySignal.get(); }
  Int64 GetHead() const { return FHead.load(); }
  Int64 GetTail() const { return FTail.load(); }
  const Byte* Storage() const { return FStorage.data(); }

  // Set before the ring is shared: with a handler, waits poll through it instead of the data signal.
  TRingNotifyEvent OnPoll;

 private:
  Int64 MovePointer(Int64 pos, Int64 n) const { return (pos + n) % FSize; }
  Int64 SpaceNoLock() const;
  Int64 DataNoLock() const { return FSize - SpaceNoLock() - 1; }
  Int64 CopyOutNoLock(void* p, Int64 n) const;

  // Atomic so that the unlocked IsDataAvailable may be read from another thread.
  std::atomic<Int64> FHead{0};
  std::atomic<Int64> FTail{0};
  Int64 FSize = 65536;
  std::vector<Byte> FStorage;
  TOwned<TSignal> FDataSignal;
  TOwned<TSignal> FEmptySignal;
};

// Moves min(source's data, target's space) bytes through a 2048-byte staging area; returns the count.
Int64 ShovelDataFromRingToRing(TRingBuffer& source, TRingBuffer& target);

class TDoubleRingBuffer : public TSharedObject {
  ZP_CLASS(TDoubleRingBuffer, TSharedObject)
 public:
  void Init() override;

  void SetSize(Int64 n);
  Int64 GetSize() const { return FSize; }
  void BufferChar(Byte b) { FIncoming->BufferChar(b); }
  void BufferChar(char c) { FIncoming->BufferChar(static_cast<Byte>(c)); }
  Int64 BufferData(const void* p, Int64 n) { return FIncoming->BufferData(p, n); }
  Int64 BufferDataPart(const void* p, Int64 n) { return FIncoming->BufferDataPart(p, n); }
  Int64 PutData(const void* p, Int64 n) { return FIncoming->PutData(p, n); }
  Int64 GuaranteePutData(const void* p, Int64 n) { return FIncoming->GuaranteePutData(p, n); }
  Int64 GetBufferSpaceAvailable() { return FIncoming->GetBufferSpaceAvailable(); }

  Int64 GetAvailableChunk(void* p, Int64 n);
  Int64 GetAvailableDataSize();
  bool GetByte(Byte& b, bool remove);
  Int64 GetData(void* p, Int64 n);
  bool IsDataAvailable();
  bool WaitForData(Int64 timeoutMs, const TRingNotifyEvent& onWait = nullptr);
  bool WaitForData(const TRingNotifyEvent& onWait, Int64 timeoutMs) { return WaitForData(timeoutMs, onWait); }
  void ReadPoll(TRingBuffer* sender);
  bool WaitForDataSignal(Int64 timeoutMs);
  bool WaitForEmptySignal(Int64 timeoutMs);
  Int64 GuaranteeGetData(void* p, Int64 n, Int64 timeoutMs);
  void Shovel();

  // Shows the two rings on performance nodes: R the fill (size minus space available), W the size; the
  // incoming ring on first, the outgoing one on second.
  void SyncPerformanceNodes(TPerfNode& first, TPerfNode& second);

  TRingBuffer* Incoming() const { return FIncoming.get(); }
  TRingBuffer* Outgoing() const { return FOutgoing.get(); }

 private:
  Int64 FSize = 65536;
  TOwned<TRingBuffer> FIncoming;
  TOwned<TRingBuffer> FOutgoing;
};

}  // namespace zp::net
