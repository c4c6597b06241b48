// The byte-moving adapters: an I/O handler interface (the calls a connection's reader and writer need),
// a thread that moves bytes between a handler and two byte FIFOs, and blocking read and write routines
// over either. Suited to low-rate control traffic: received bytes move one at a time.
#pragma once

#include <atomic>

#include "foundation/objects/better_object.h"
#include "foundation/threads/managed_thread.h"
#include "net/lock_queues.h"

namespace zp {

class TIOHandler {
 public:
  virtual ~TIOHandler() = default;
  // True when a byte can be read within timeoutMs.
  virtual bool Readable(LongInt timeoutMs) = 0;
  virtual Byte ReadByte() = 0;
  // Reads exactly count bytes into bytes (appended, or replacing its content); raises on failure.
  virtual void ReadBytes(TBytes& bytes, LongInt count, bool append) = 0;
  // Writes length bytes of bytes from offset (length -1: all from offset).
  virtual void Write(const TBytes& bytes, LongInt length, LongInt offset) = 0;
  virtual void WriteBufferFlush() = 0;
  LongInt RecvBufferSize = 32768;
};

class TIndySocketThreader : public TManagedThread {
  ZP_CLASS(TIndySocketThreader, TManagedThread)
 public:
  static constexpr Int64 FifoSize = 262144;

  void Init() override;
  // Handed out again by the pool, a threader starts as a new one does: empty FIFOs, not failed (one
  // that failed gives itself back to the pool, and would otherwise refuse its next user at once).
  void InitFromPool() override;
  void DoWork();
  bool GetFailed() const { return FFailed.load(); }
  TByteFifo* Incoming() const { return FIncoming.get(); }
  TByteFifo* Outgoing() const { return FOutgoing.get(); }

  std::atomic<TIOHandler*> Handler{nullptr};

 protected:
  void DoExecute() override;

 private:
  void MakeFifos();

  TOwned<TByteFifo> FIncoming;
  TOwned<TByteFifo> FOutgoing;
  std::atomic<bool> FFailed{false};
};

// Byte by byte through the threader's FIFOs, waiting 1 ms at a time for space or data. False (instead of
// waiting for ever) once the threader has failed; true when all count bytes moved.
bool IOHandler_GuaranteeWrite(TIndySocketThreader* threader, const void* buffer, Int64 count);
bool IOHandler_GuaranteeRead(TIndySocketThreader* threader, void* buffer, Int64 count);
// Directly on a handler: reads in pieces of at most its receive buffer size; writes in pieces of at most
// 4194304 bytes, then flushes. The handler's errors leave with its exception.
bool IOHandler_GuaranteeRead(TIOHandler* handler, void* buffer, Int64 count);
bool IOHandler_GuaranteeWrite(TIOHandler* handler, const void* buffer, Int64 count);

class TReliableUDPEndpoint : public TBetterObject {
  ZP_CLASS(TReliableUDPEndpoint, TBetterObject)
};

// The process-wide registry of reliable-UDP endpoints; nothing registers any on this platform.
class TRUDPMonitor : public TSharedObject {
  ZP_CLASS(TRUDPMonitor, TSharedObject)
 public:
  void RegisterEndpoint(TReliableUDPEndpoint* e);
  void UnregisterEndpoint(TReliableUDPEndpoint* e);
  Int64 GetCount();
  TReliableUDPEndpoint* GetItems(Int64 i);
  UnicodeString GetDebugInfoString();

 private:
  std::vector<TReliableUDPEndpoint*> FList;
};

// The process-wide monitor: made by the "RUDPMonitor" unit's start-up, freed by its finalisation.
TRUDPMonitor* RUDPMon();

// The adapters' units: "better_indy" and "SimpleReliableUDP" do nothing at start-up or shut-down;
// "RUDPMonitor" makes and frees RUDPMon.
void RegisterUnit_better_indy();
void RegisterUnit_RUDPMonitor();
void RegisterUnit_SimpleReliableUDP();

}  // namespace zp
