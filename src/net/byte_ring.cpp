#include "net/byte_ring.h"

#include <algorithm>
#include <cstring>

#include "foundation/base/sysutils.h"
#include "foundation/base/tick_count.h"
#include "foundation/objects/memory_routines.h"

namespace zp::net {

TRingBuffer::TRingBuffer() : FStorage(static_cast<size_t>(FSize)) {}

void TRingBuffer::Init() {
  TSharedObject::Init();
  FDataSignal = NewOwned<TSignal>();
  FEmptySignal = NewOwned<TSignal>();
  FEmptySignal->Signal(true);
}

void TRingBuffer::SetSize(Int64 n) {
  if (n < 1) n = 1;
  TObjectLockGuard g(this);
  FSize = n;
  FStorage.resize(static_cast<size_t>(n));
  // Positions are kept (the size is set on an empty ring), but never left outside the storage.
  if (FHead.load() >= n || FTail.load() >= n) FHead = FTail = 0;
}

void TRingBuffer::WipeBuffer() {
  TObjectLockGuard g(this);
  std::fill(FStorage.begin(), FStorage.end(), Byte{0});
}

Int64 TRingBuffer::SpaceNoLock() const {
  const Int64 head = FHead.load(), tail = FTail.load();
  return head >= tail ? tail + FSize - head - 1 : tail - head - 1;
}

Int64 TRingBuffer::GetBufferSpaceAvailable() {
  TObjectLockGuard g(this);
  return SpaceNoLock();
}

Int64 TRingBuffer::GetAvailableDataSize() {
  TObjectLockGuard g(this);
  return DataNoLock();
}

Int64 TRingBuffer::GetMaxNextWrite() {
  TObjectLockGuard g(this);
  const Int64 head = FHead.load(), tail = FTail.load();
  return head < tail ? tail - head - 1 : FSize - head;
}

bool TRingBuffer::GetWriteableChunkVars(Byte*& p, Int64& n) {
  p = FStorage.data() + FHead.load();
  n = FSize - FHead.load();
  return n > 0;
}

bool TRingBuffer::GetReadableChunkVars(Byte*& p, Int64& n) {
  p = FStorage.data() + FTail.load();
  n = FSize - FTail.load();
  return n > 0;
}

void TRingBuffer::BufferChar(Byte b) {
  {
    TObjectLockGuard g(this);
    if (SpaceNoLock() > 1) {
      FStorage[static_cast<size_t>(FHead.load())] = b;
      FHead = MovePointer(FHead.load(), 1);
    }
  }
  FDataSignal->Signal(true);
}

Int64 TRingBuffer::BufferDataPart(const void* p, Int64 n) {
  Int64 m = 0;
  {
    TObjectLockGuard g(this);
    const Int64 head = FHead.load(), tail = FTail.load();
    m = std::min(std::max<Int64>(n, 0), SpaceNoLock());
    m = head < tail ? std::min(m, tail - head - 1) : std::min(m, FSize - head);
    if (m > 0) {
      std::memcpy(FStorage.data() + head, p, static_cast<size_t>(m));
      FHead = MovePointer(head, m);
    }
  }
  FDataSignal->Signal(true);
  return m;
}

Int64 TRingBuffer::BufferData(const void* p, Int64 n) {
  const auto* src = static_cast<const Byte*>(p);
  Int64 total = 0;
  while (total < n) {
    const Int64 m = BufferDataPart(src + total, n - total);
    if (m <= 0) break;
    total += m;
  }
  return total;
}

Int64 TRingBuffer::GuaranteePutData(const void* p, Int64 n) {
  Int64 got = PutData(p, n);
  if (got < n) got += PutData(static_cast<const Byte*>(p) + got, n - got);
  return got;
}

Int64 TRingBuffer::CopyOutNoLock(void* p, Int64 n) const {
  const Int64 head = FHead.load(), tail = FTail.load();
  if (head == tail || n <= 0) return 0;
  auto* dst = static_cast<Byte*>(p);
  if (head < tail) {
    const Int64 k = std::min(n, FSize - tail);
    std::memcpy(dst, FStorage.data() + tail, static_cast<size_t>(k));
    const Int64 j = std::min(n - k, head);
    if (j > 0) std::memcpy(dst + k, FStorage.data(), static_cast<size_t>(j));
    return k + j;
  }
  const Int64 c = std::min(n, head - tail);
  std::memcpy(dst, FStorage.data() + tail, static_cast<size_t>(c));
  return c;
}

Int64 TRingBuffer::GetAvailableChunk(void* p, Int64 n) {
  TObjectLockGuard g(this);
  const Int64 c = CopyOutNoLock(p, n);
  if (c == 0) return 0;
  FTail = MovePointer(FTail.load(), c);
  FDataSignal->Signal(IsDataAvailable());
  FEmptySignal->Signal(DataNoLock() == 0);
  return c;
}

Int64 TRingBuffer::GetData(void* p, Int64 n) {
  const Int64 c = GetAvailableChunk(p, n);
  EvalEmpty();
  return c;
}

Int64 TRingBuffer::PeekData(void* p, Int64 n) {
  TObjectLockGuard g(this);
  return CopyOutNoLock(p, n);
}

void TRingBuffer::ConsumeData(Int64 n) {
  {
    TObjectLockGuard g(this);
    n = std::clamp<Int64>(n, 0, DataNoLock());
    FTail = MovePointer(FTail.load(), n);
    FDataSignal->Signal(IsDataAvailable());
  }
  EvalEmpty();
}

bool TRingBuffer::GetByte(Byte& b, bool remove) {
  {
    TObjectLockGuard g(this);
    if (!IsDataAvailable()) return false;
    b = FStorage[static_cast<size_t>(FTail.load())];
    if (remove) FTail = MovePointer(FTail.load(), 1);
    FDataSignal->Signal(IsDataAvailable());
  }
  EvalEmpty();
  return true;
}

Int64 TRingBuffer::GuaranteeGetData(void* p, Int64 n, Int64 timeoutMs) {
  auto* dst = static_cast<Byte*>(p);
  Int64 got = GetData(dst, n);
  while (got < n) {
    const Int64 start = GetTicker();
    while (!FDataSignal->WaitFor(
        static_cast<NativeInt>(std::clamp<Int64>(timeoutMs - GetTimeSince(start) + 1, 1, 1000)))) {
      if (GetTimeSince(start) > timeoutMs) throw ECritical(u"Ring File timeout");
    }
    got += GetData(dst + got, n - got);
  }
  return got;
}

void TRingBuffer::EvalEmpty() {
  TObjectLockGuard g(this);
  FEmptySignal->Signal(DataNoLock() == 0);
}

bool TRingBuffer::WaitForData(Int64 timeoutMs, const TRingNotifyEvent& onWait) {
  if (MultiThreaded()) {
    if (onWait) onWait(this);
    return FDataSignal->WaitFor(static_cast<NativeInt>(timeoutMs));
  }
  // Polling mode: ask the producer for data, and rest a millisecond between rounds rather than spin.
  const Int64 start = GetTicker();
  while (!IsDataAvailable()) {
    PollForData();
    if (IsDataAvailable()) break;
    const Int64 elapsed = GetTimeSince(start);
    if (elapsed > 100 && onWait) onWait(this);
    if (elapsed > timeoutMs) return false;
    Sleep(1);
  }
  return true;
}

bool TRingBuffer::WaitForSpace(Int64 n, Int64 timeoutMs) {
  while (GetBufferSpaceAvailable() < n) {
    if (n > FSize - 1) return false;  // can never fit
    // Writes leave the empty signal alone, so it may still be set from before the last write:
    // re-evaluate it first, or the wait below would return at once, over and over.
    EvalEmpty();
    if (!FEmptySignal->WaitFor(static_cast<NativeInt>(timeoutMs))) return false;
  }
  return true;
}

void TRingBuffer::PollForData() {
  if (OnPoll && GetBufferSpaceAvailable() > 0) OnPoll(this);
}

UnicodeString TRingBuffer::DebugContents() {
  TObjectLockGuard g(this);
  UnicodeString s = MemoryDebugString(FStorage.data(), FSize) + u"\n";
  s += UnicodeString(static_cast<size_t>(FHead.load() * 3), u' ') + u"^head(write)\n";
  s += UnicodeString(static_cast<size_t>(FTail.load() * 3), u' ') + u"^tail(read)\n";
  s += IntToStr(SpaceNoLock()) + u" space avail.\n";
  s += IntToStr(DataNoLock()) + u" data avail.\n";
  return s;
}

Int64 ShovelDataFromRingToRing(TRingBuffer& source, TRingBuffer& target) {
  Byte staging[2048];
  const Int64 total = std::min(source.GetAvailableDataSize(), target.GetBufferSpaceAvailable());
  Int64 left = total;
  while (left > 0) {
    const Int64 got = source.GetAvailableChunk(staging, std::min<Int64>(sizeof staging, left));
    if (got <= 0) break;
    target.BufferData(staging, got);
    left -= got;
  }
  return total;
}

// ---------------------------------------------------------------------------------------------------
void TDoubleRingBuffer::Init() {
  TSharedObject::Init();
  FIncoming = NewOwned<TRingBuffer>();
  FOutgoing = NewOwned<TRingBuffer>();
  FOutgoing->OnPoll = [this](TRingBuffer* sender) { ReadPoll(sender); };
  SetSize(FSize);
}

void TDoubleRingBuffer::SetSize(Int64 n) {
  FSize = n;
  FIncoming->SetSize(n / 2);
  FOutgoing->SetSize(n / 2);
}

void TDoubleRingBuffer::SyncPerformanceNodes(TPerfNode& first, TPerfNode& second) {
  first.SetR(FIncoming->GetSize() - FIncoming->GetBufferSpaceAvailable());
  first.SetW(FIncoming->GetSize());
  second.SetR(FOutgoing->GetSize() - FOutgoing->GetBufferSpaceAvailable());
  second.SetW(FOutgoing->GetSize());
}

void TDoubleRingBuffer::Shovel() {
  if (!FOutgoing->IsDataAvailable()) {
    TObjectLockGuard g(this);
    ShovelDataFromRingToRing(*FIncoming, *FOutgoing);
  }
  if (FOutgoing->GetAvailableDataSize() < FIncoming->GetAvailableDataSize()) {
    TObjectLockGuard g(this);
    ShovelDataFromRingToRing(*FIncoming, *FOutgoing);
  }
}

Int64 TDoubleRingBuffer::GetAvailableChunk(void* p, Int64 n) {
  Shovel();
  return FOutgoing->GetAvailableChunk(p, n);
}

Int64 TDoubleRingBuffer::GetAvailableDataSize() {
  Shovel();
  return FOutgoing->GetAvailableDataSize();
}

bool TDoubleRingBuffer::GetByte(Byte& b, bool remove) {
  Shovel();
  return FOutgoing->GetByte(b, remove);
}

Int64 TDoubleRingBuffer::GetData(void* p, Int64 n) {
  Shovel();
  const Int64 c = GetAvailableChunk(p, n);
  FOutgoing->EvalEmpty();
  return c;
}

bool TDoubleRingBuffer::IsDataAvailable() {
  Shovel();
  return FOutgoing->IsDataAvailable();
}

bool TDoubleRingBuffer::WaitForData(Int64 timeoutMs, const TRingNotifyEvent& onWait) {
  Shovel();
  return FOutgoing->WaitForData(timeoutMs, onWait);
}

void TDoubleRingBuffer::ReadPoll(TRingBuffer*) {
  Shovel();
}

// Only the reader's own shovel fills the outgoing ring, so its data signal can never wake a waiting
// reader: wait for the writer's signal on the incoming ring instead, then shovel.
bool TDoubleRingBuffer::WaitForDataSignal(Int64 timeoutMs) {
  ReadPoll(nullptr);
  if (FOutgoing->IsDataAvailable()) return true;
  FIncoming->DataSignal()->WaitFor(static_cast<NativeInt>(timeoutMs));
  ReadPoll(nullptr);
  return FOutgoing->IsDataAvailable();
}

bool TDoubleRingBuffer::WaitForEmptySignal(Int64 timeoutMs) {
  return FIncoming->EmptySignal()->WaitFor(static_cast<NativeInt>(timeoutMs));
}

Int64 TDoubleRingBuffer::GuaranteeGetData(void* p, Int64 n, Int64 timeoutMs) {
  auto* dst = static_cast<Byte*>(p);
  Int64 got = GetData(dst, n);
  while (got < n) {
    const Int64 start = GetTicker();
    while (!WaitForDataSignal(200)) {
      if (GetTimeSince(start) > timeoutMs) throw ECritical(u"Ring File timeout");
    }
    got += GetData(dst + got, n - got);
  }
  return got;
}

}  // namespace zp::net
