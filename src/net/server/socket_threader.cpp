/*
 * Moves bytes between an I/O handler and callers that block until a whole count has moved. On the
 * threaded path DoExecute repeats DoWork, which fills FIncoming and drains FOutgoing, while the
 * guarantee routines work at the other ends of these FIFOs. A handler exception sets FFailed and
 * ends the thread, which lets the waiting routines return false. The overloads that take a
 * TIOHandler use neither thread nor FIFOs.
 */
#include "net/server/socket_threader.h"

#include <algorithm>
#include <cstring>

#include "foundation/base/log.h"
#include "foundation/base/sysutils.h"
#include "foundation/objects/orderly_init.h"

namespace zp {

void TIndySocketThreader::Init() {
  TManagedThread::Init();
  MakeFifos();
}

void TIndySocketThreader::InitFromPool() {
  TManagedThread::InitFromPool();
  MakeFifos();
  FFailed = false;
}

// A pointer taken earlier from Incoming or Outgoing must not be kept across this call, which
// replaces both FIFOs.
void TIndySocketThreader::MakeFifos() {
  FIncoming.reset(New<TByteFifo>());
  FIncoming->SetSize(FifoSize);
  FOutgoing.reset(New<TByteFifo>());
  FOutgoing->SetSize(FifoSize);
}

void TIndySocketThreader::DoWork() {
  TIOHandler* h = Handler.load();
  if (!h) return;
  if (!FFailed.load()) {
    // Space is checked first, so no byte is taken from the handler that Put has no room for.
    while (FIncoming->AvailableSpace() > 0 && h->Readable(0)) {
      Log(this, u"About to read... fifo has " + IntToStr(FIncoming->AvailableData()));
      const Byte b = h->ReadByte();
      Log(this, u"Read 0x" + IntToHex(b, 2));
      FIncoming->Put(b);
    }
  }
  const Int64 n = FOutgoing->AvailableData();
  if (n > 0) {
    TBytes bytes(static_cast<size_t>(n));
    for (auto& b : bytes) b = FOutgoing->Get();
    h->Write(bytes, -1, 0);
  }
}

// The wait is skipped while output is queued, so that output leaves in the next pass. It stands
// inside the try, so an error from Readable sets FFailed too.
void TIndySocketThreader::DoExecute() {
  while (!StopRequested()) {
    try {
      DoWork();
      // Waits up to 1 ms for the handler's next byte rather than spinning.
      if (TIOHandler* h = Handler.load(); h && FOutgoing->AvailableData() == 0) h->Readable(1);
    } catch (const std::exception&) {
      // A handler error or a closed connection: no more reading; the blocking routines give up.
      FFailed = true;
      return;
    }
  }
}

// True means that the bytes are queued, not that the handler has written them.
bool IOHandler_GuaranteeWrite(TIndySocketThreader* threader, const void* buffer, Int64 count) {
  const auto* p = static_cast<const Byte*>(buffer);
  for (Int64 i = 0; i < count; ++i) {
    while (threader->Outgoing()->AvailableSpace() <= 0) {
      if (threader->GetFailed()) return false;
      Sleep(1);
    }
    threader->Outgoing()->Put(p[i]);
  }
  return true;
}

bool IOHandler_GuaranteeRead(TIndySocketThreader* threader, void* buffer, Int64 count) {
  auto* p = static_cast<Byte*>(buffer);
  for (Int64 i = 0; i < count; ++i) {
    while (threader->Incoming()->AvailableData() <= 0) {
      // Checked only when the FIFO is empty, so bytes received before a failure are still handed
      // out: with 3 queued and a count of 5, 3 are copied before the result is false.
      if (threader->GetFailed()) return false;
      Sleep(1);
    }
    p[i] = threader->Incoming()->Get();
  }
  return true;
}

bool IOHandler_GuaranteeRead(TIOHandler* handler, void* buffer, Int64 count) {
  auto* p = static_cast<Byte*>(buffer);
  Int64 done = 0;
  TBytes piece;
  while (done < count) {
    // A count of 70000 with the default buffer size is read as 32768, 32768 and 4464; the lower
    // bound of 1 keeps a zero size from asking for nothing.
    const auto want =
        static_cast<LongInt>(std::min<Int64>(count - done, std::max(1, handler->RecvBufferSize)));
    handler->ReadBytes(piece, want, false);
    const auto got = std::min<Int64>(static_cast<Int64>(piece.size()), count - done);
    if (got > 0) std::memcpy(p + done, piece.data(), static_cast<size_t>(got));
    done += got;
  }
  return true;
}

bool IOHandler_GuaranteeWrite(TIOHandler* handler, const void* buffer, Int64 count) {
  const auto* p = static_cast<const Byte*>(buffer);
  const TBytes all(p, p + count);
  constexpr Int64 Piece = 4194304;
  // 10000000 bytes leave as 4194304, 4194304 and 1611392; a count of 0 only flushes.
  for (Int64 off = 0; off < count; off += Piece)
    handler->Write(all, static_cast<LongInt>(std::min(Piece, count - off)), static_cast<LongInt>(off));
  handler->WriteBufferFlush();
  return true;
}

void TRUDPMonitor::RegisterEndpoint(TReliableUDPEndpoint* e) {
  TObjectLockGuard g(this);
  FList.push_back(e);
}

// Removes every entry equal to e, since RegisterEndpoint does not check for duplicates; an unknown
// endpoint changes nothing.
void TRUDPMonitor::UnregisterEndpoint(TReliableUDPEndpoint* e) {
  TObjectLockGuard g(this);
  FList.erase(std::remove(FList.begin(), FList.end(), e), FList.end());
}

Int64 TRUDPMonitor::GetCount() {
  TObjectLockGuard g(this);
  return static_cast<Int64>(FList.size());
}

TReliableUDPEndpoint* TRUDPMonitor::GetItems(Int64 i) {
  TObjectLockGuard g(this);
  // A negative index becomes a huge size_t, so at raises for it as for one past the end.
  return FList.at(static_cast<size_t>(i));
}

UnicodeString TRUDPMonitor::GetDebugInfoString() {
  TObjectLockGuard g(this);
  UnicodeString s;
  for (size_t i = 0; i < FList.size(); ++i) {
    if (i > 0) s += u"\n";
    s += u"The reliable-UDP debug view is not implemented on this platform.";
  }
  return s;
}

namespace {
std::atomic<TRUDPMonitor*> GRUDPMon{nullptr};

void RUDPMonitorStart() {
  if (!GRUDPMon.load()) GRUDPMon = New<TRUDPMonitor>();
}

void RUDPMonitorStop() {
  // The exchange clears the pointer before the free, so RUDPMon answers null from then on and a
  // second stop does nothing.
  if (TRUDPMonitor* m = GRUDPMon.exchange(nullptr)) m->Free();
}
}  // namespace

TRUDPMonitor* RUDPMon() {
  return GRUDPMon.load();
}

void RegisterUnit_better_indy() {
  Init().RegisterProcs(u"better_indy", nullptr, nullptr, u"managedthread");
}

void RegisterUnit_RUDPMonitor() {
  Init().RegisterProcs(u"RUDPMonitor", &RUDPMonitorStart, &RUDPMonitorStop, u"");
}

void RegisterUnit_SimpleReliableUDP() {
  Init().RegisterProcs(u"SimpleReliableUDP", nullptr, nullptr, u"ManagedThread");
}

}  // namespace zp
