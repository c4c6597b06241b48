// The buffered byte connections under all KVNX traffic. TSimpleAbstractConnection keeps the endpoint
// list (a host text may name several hosts, ranked by the process-wide balancer), connects with retries
// over it, reads through a 64 KiB read-ahead ring filled 16 KiB at a time (a read of 16 KiB or more,
// once the ring is empty, goes straight into the caller's memory), offers guaranteed reads and writes
// with time-outs, line reading and writing, and waits that give up when the application shuts down.
// Subclasses supply the transport: TSimpleTCPConnection over the socket layer's TCP client, and
// TSimpleAbstractPrivateServerSocket around a connected socket component.
//
// A connection is read by one thread and written by one thread at a time; its owner keeps it so.
#pragma once

#include <atomic>
#include <functional>
#include <string>
#include <vector>

#include "foundation/commands/command.h"
#include "foundation/objects/holders.h"
#include "foundation/objects/shared_object.h"
#include "foundation/threads/signals.h"
#include "net/balancer.h"
#include "net/byte_ring.h"
#include "net/socket_classes.h"

namespace zp {

class TStream;

// The connection module's own transport error; the foundation's ETransportError (the packet and the
// sender/receiver raise that one) is a different class, and a handler for one does not catch the other.
namespace conn {
ZP_EXCEPTION(ETransportError, Exception);
}

// A wait without limit.
inline constexpr Int64 INFINITE_WAIT = 0xFFFFFFFF;

struct TConnectionBufferState {
  Int64 Size = 0;
  Int64 Held = 0;
  // Held / size, from 0 to 1; 1 when the size is 0.
  double PercentConsumed() const {
    return Size == 0 ? 1.0 : static_cast<double>(Held) / static_cast<double>(Size);
  }
};

// The SOCKS 4a connect request header.
#pragma pack(push, 1)
struct TSocksHeader {
  Byte Version;
  Byte Command;
  Word PortBigEndian;
  Byte Address[4];
  void Init();
  void SetPortNumber(Word port);
  Word GetPortNumber() const;
};
#pragma pack(pop)
static_assert(sizeof(TSocksHeader) == 8);

class TSimpleAbstractConnection : public TSharedObject {
  ZP_CLASS(TSimpleAbstractConnection, TSharedObject)
 public:
  static constexpr Int64 ReadScratchSize = 16384;
  static constexpr Int64 ReadAheadSize = 65536;
  // The slice of the waits: between slices a wait looks at the application's shut-down.
  static constexpr Int64 WaitSliceMs = 250;

  TSimpleAbstractConnection();
  ~TSimpleAbstractConnection() override;
  void Init() override;

  // ---- transport (subclasses) ----
  virtual void DebugTagUpdated(const UnicodeString& tag) { (void)tag; }
  virtual bool GetConnected() = 0;
  // Reads up to n bytes; 0 when the peer closed or the link failed.
  virtual Int64 DoReadData(Byte* p, Int64 n) = 0;
  virtual Int64 DoSendData(const Byte* p, Int64 n) = 0;
  virtual LongInt GetBaudRate() { return FBaudRate; }
  virtual void SetBaudRate(LongInt v) { FBaudRate = v; }
  virtual void SetEndPoint(const UnicodeString& port) { FEndPoint = port; }
  virtual bool GetIsDataAvailable();
  virtual bool DoCheckForData() = 0;
  virtual bool DoWaitForData(Int64 ms) = 0;
  // One wait of ReceiveWaitSliceMs that takes the bytes in the same step (a blocking receive with a
  // time-out instead of a readiness wait and then a receive): true with r the bytes read, 0 when none
  // came in the slice; false when the transport does not read that way (then it waits, then reads).
  virtual bool DoReceiveWaiting(Byte* p, Int64 n, Int64& r) {
    (void)p;
    (void)n;
    (void)r;
    return false;
  }
  virtual bool DoConnect() = 0;
  virtual void DoDisconnect() = 0;
  virtual void Flush() {}
  virtual bool CheckConnected();
  virtual Int64 GetUniqueID() = 0;

  // ---- endpoints and connecting ----
  void SetHostName(const UnicodeString& text);
  static std::vector<UnicodeString> GetMultiHosts(const UnicodeString& text);
  const UnicodeString& GetHost() const { return FHost; }
  const UnicodeString& GetEndPoint() const { return FEndPoint; }
  const std::vector<TBalanceRecommendation>& GetEndpoints() const { return FEndpoints; }
  bool Connect();
  bool CheckConnectedOrConnect();
  bool IsConnected() { return GetConnected(); }
  void Disconnect();
  bool GetDisconnectRequested() const { return FDisconnectRequested.load(); }
  class TCommand* BeginConnect();
  static bool EndConnect(class TCommand* cmd);

  // ---- reading and writing ----
  Int64 ReadData(Byte* p, Int64 n);
  Int64 ReadData(Byte* p, Int64 n, bool wait, Int64 ms);
  Int64 GuaranteeReadData(Byte* p, Int64 n, Int64 ms, bool raise, Int64 totalTimeoutMs = 0,
                          bool timerOnFirstByte = false);
  Int64 SendData(const Byte* p, LongInt n, bool all);
  void GuaranteeeSenData(const Byte* p, Int64 n, Int64 ms);
  void GuaranteeSendStream(TStream* stream);
  bool WaitForData(Int64 ms);
  bool WaitSliced(Int64 ms);
  // WaitForData that also reads where the transport can wait and read in one step: true when bytes are
  // there, with read > 0 when they were read into p already (at most n), 0 when ReadData takes them;
  // false when none came within ms.
  bool WaitAndRead(Byte* p, Int64 n, Int64 ms, Int64& read);
  static bool AbandonWait();
  void CheckForData();
  bool HasLeftovers();
  bool HasLeftoverSpace();
  bool HasBufferedData() const { return !FLineLeftovers.empty(); }
  bool ReadLn(UnicodeString& line, Int64 ms);
  void SendLn(UnicodeStringView text);
  UnicodeString BufferStatusString();
  void UpdateBufferStatus();
  TConnectionBufferState GetBufferState() const { return FBufferState; }
  void SetDebugTag(const UnicodeString& tag);
  UnicodeString GetDebugTag();

  bool PollForData = false;
  bool RandomStart = false;
  Int64 RetriesPerEndpoint = 8;
  bool SendCR = true;
  bool SendLF = true;
  Byte LineTerminator = 13;
  Byte DroppedByte = 10;

 protected:
  UnicodeString FHost;
  UnicodeString FEndPoint;

 private:
  UnicodeString FDebugTag;
  Byte FReadScratch[ReadScratchSize];
  TOwned<net::TRingBuffer> FReadAhead;
  // One slice's wait and read through DoReceiveWaiting, with ReadData's read-ahead for small reads.
  bool ReceiveWaitingSlice(Byte* p, Int64 n, Int64& r);

  std::vector<TBalanceRecommendation> FEndpoints;
  Int64 FCurrentEndpoint = 0;
  LongInt FBaudRate = 0;
  std::string FLineLeftovers;
  std::atomic<bool> FDisconnectRequested{false};
  TConnectionBufferState FBufferState;
  TOwned<TSignal> FDataAvailable;
};

using IConnectionHolder = IPtr<IHolder<TSimpleAbstractConnection>>;

// An outgoing TCP connection over the socket layer's client.
class TSimpleTCPConnection : public TSimpleAbstractConnection {
  ZP_CLASS(TSimpleTCPConnection, TSimpleAbstractConnection)
 public:
  TSimpleTCPConnection();
  ~TSimpleTCPConnection() override;
  void Init() override;
  void Detach() override;

  bool GetConnected() override;
  Int64 DoReadData(Byte* p, Int64 n) override;
  Int64 DoSendData(const Byte* p, Int64 n) override;
  bool DoCheckForData() override;
  bool DoWaitForData(Int64 ms) override;
  bool DoReceiveWaiting(Byte* p, Int64 n, Int64& r) override;
  bool DoConnect() override;
  void DoDisconnect() override;
  bool CheckConnected() override { return GetConnected(); }
  Int64 GetUniqueID() override;
  bool ConnectDirect();

  TBetterTCPClient* GetClient() const { return FClient.get(); }
  bool GetReconnect() const { return FReconnect.load(); }
  bool UseSocks = false;

 private:
  std::atomic<bool> FReconnect{true};
  // The connected socket's receive time-out is the wait slice: its reads wait and read in one step.
  std::atomic<bool> FReceivesWaiting{false};
  TOwned<TBetterTCPClient> FClient;
};

// A connection around a socket component that is already connected (not owned).
class TSimpleAbstractPrivateServerSocket : public TSimpleAbstractConnection {
  ZP_CLASS(TSimpleAbstractPrivateServerSocket, TSimpleAbstractConnection)
 public:
  TBetterBaseSocket* Socket = nullptr;

  bool GetConnected() override;
  Int64 DoReadData(Byte* p, Int64 n) override;
  Int64 DoSendData(const Byte* p, Int64 n) override;
  bool DoCheckForData() override;
  bool DoWaitForData(Int64 ms) override;
  bool DoConnect() override { return true; }
  void DoDisconnect() override;
  Int64 GetUniqueID() override;
};

// Runs Connect of its connection on a command-processor thread.
class Tcmd_ConnectionConnector : public TCommand {
  ZP_CLASS(Tcmd_ConnectionConnector, TCommand)
 public:
  TSimpleAbstractConnection* Connection = nullptr;
  std::atomic<bool> Result{false};

 protected:
  void DoExecute() override;
  void InitExpense() override { SetCPUExpense(0.0f); }
};

}  // namespace zp
