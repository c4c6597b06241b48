// TGenericKVNXClient: the base of every KVNX client. One object owns one TCP connection to one server
// and serves one caller at a time. After every new connection it negotiates the platform options with
// the server (compression, streaming calls, heartbeats); legacy calls travel as one request packet
// answered by one final packet, with progress reports and server callbacks handled on the way; streaming
// calls use the client's sender/receiver on the same connection. Idle streaming connections are kept
// alive by heartbeats sent from the periodic-event scheduler's thread, never from a thread of the client.
//
// A client that failed a call is disconnected and marked broken, so a pool never hands it out again.
#pragma once

#include <atomic>
#include <functional>

#include "foundation/commands/periodic_events.h"
#include "foundation/objects/lock_queue.h"
#include "foundation/objects/remote_exceptions.h"
#include "foundation/strings/string_list.h"
#include "net/kvnx/kvnx_packet.h"
#include "net/kvnx/sender_receiver.h"
#include "net/kvnx/simple_connection.h"

namespace zp {

class TGenericKVNXClient;

// Platform option bits.
enum : LongWord {
  KVNX_OPTION_COMPRESSION = 0x01,
  KVNX_OPTION_STREAMING = 0x40,
  KVNX_OPTION_HEARTBEAT = 0x80,
};

// Function ids of the negotiation.
inline constexpr LongInt KVNX_FUNCTION_NEGOTIATE = 0x9999;
inline constexpr LongInt KVNX_FUNCTION_STREAMING = 0x9000;

// Bounds of an incoming packet's packed length: the header at least, and the unpacked bound of the
// packet format at most.
inline constexpr Int64 KVNX_MIN_PACKED = 18;
inline constexpr Int64 KVNX_MAX_PACKED = 0x20000000;

// sMessage, sDebugLog, iPos, iMax.
using TKVNXProgressEvent = std::function<void(const UnicodeString&, const UnicodeString&, LongInt, LongInt)>;

// The server callback being answered: the callback packet and the answer being built.
class TKVNXCallback : public TObject {
  ZP_CLASS(TKVNXCallback, TObject)
 public:
  explicit TKVNXCallback(TGenericKVNXClient* client) : Client(client) {}
  ~TKVNXCallback() override;
  // The answer, created empty on first use.
  TKVNXPacket* GetResponse();
  // Frees the old answer and keeps p.
  void SetResponse(TKVNXPacket* p);
  void SetRequest(TKVNXPacket* p);
  TKVNXPacket* GetRequest() const { return FRequest; }
  TGenericKVNXClient* const Client;

 private:
  TKVNXPacket* FRequest = nullptr;
  TKVNXPacket* FResponse = nullptr;
};

class TGenericKVNXClient : public TFakeLockQueuedObject {
  ZP_CLASS(TGenericKVNXClient, TFakeLockQueuedObject)
 public:
  static constexpr LongInt DefaultTransactionTimeout = 6000000;
  // A pooled client unused for this long (ms) is not handed out again.
  static constexpr Int64 GiveAgeLimitMs = 30000;
  static constexpr Int64 HeartbeatIntervalMs = 10000;
  static constexpr Int64 HeartbeatIdleMs = 60000;

  TGenericKVNXClient();
  ~TGenericKVNXClient() override;
  void Init() override;
  void Detach() override;

  // The option negotiation, run after every new connection while hello is not done yet.
  virtual void OnHello();
  // Answers a server callback; the base refuses every callback.
  virtual void DispatchCallback(TKVNXCallback* callback);

  // ---- state ----
  UnicodeString GetDebugTag();
  void SetDebugTag(const UnicodeString& tag);
  void SetHost(const UnicodeString& host) { Host = host; }
  UnicodeString Host;
  UnicodeString EndPoint;
  UnicodeString ServiceName;
  // From the setting "KVNXTransactionTimeout" when it is set, else 6000000.
  LongInt TransactionTimeout = DefaultTransactionTimeout;
  TKVNXProgressEvent OnProgress;

  static LongWord GetSupportedPlatformOptions();
  LongWord GetPlatformOptions() const { return FPlatformOptions.load(); }
  void SetPlatformOptions(LongWord v) { FPlatformOptions = v & GetSupportedPlatformOptions(); }
  void InitPlatformOptions() { FPlatformOptions = KVNX_OPTION_COMPRESSION; }
  bool GetStreamingNegotiated() const { return (FPlatformOptions.load() & KVNX_OPTION_STREAMING) != 0; }
  bool GetStreamingSwitched() const { return FStreamingSwitched; }
  bool GetHelloDone() const { return FHelloDone; }
  Int64 GetErrorCount() const { return FErrorCount.load(); }
  // The transport error count, raised by a client's user on a transport failure of its own call (a
  // client with errors is freed rather than pooled) and set back to 0 after a good reconnect.
  void AddTransportError() { ++FErrorCount; }
  void ResetTransportErrors() { FErrorCount = 0; }
  bool IsInTransaction() const { return FActiveTransactions.load() > 0; }
  void SetLastError(LongInt code, const UnicodeString& message);
  void SetLastError(const UnicodeString& message);
  UnicodeString GetLastError();
  LongInt GetLastErrorCode() const { return 0; }
  // The ticker reading (ms) of the last hand-out; 0 before the first.
  Int64 GetLastHandedOut() const { return FLastHandedOut; }

  // ---- connection ----
  bool Connect();
  bool Connected();
  void CheckConnected();
  void Disconnect();
  void Hello() { OnHello(); }
  TSimpleAbstractConnection* GetConnection() const { return FConnection ? FConnection->o() : nullptr; }
  TKVNXSenderReceiver* GetSenderReceiver() const { return FSenderReceiver ? FSenderReceiver->o() : nullptr; }
  ISenderReceiverHolder GetSenderReceiverH() const { return FSenderReceiver; }
  // A new request packet stamped with the current options; the caller owns it.
  TKVNXPacket* NeedPacket();
  TKVNXPacket* CreateSupportedPacket();

  // ---- heartbeats ----
  void SetHeartbeat(bool on);
  bool GetHeartbeat() const { return FHeartbeat.load(); }

  // ---- pool hooks ----
  bool ShouldGive() override;
  bool ShouldReturn() override;

  // ---- legacy calls ----
  // Sends packet (always freed) and puts the answer (caller's) or nullptr into it. timeoutMs -1: the
  // client's transaction timeout.
  bool Transact(TKVNXPacket*& packet, Int64 timeoutMs, TStringList* list, bool sendOnly);
  bool Transact(TKVNXPacket*& packet, bool sendOnly = false) {
    return Transact(packet, -1, nullptr, sendOnly);
  }
  // One exchange; does not free the request. timeoutMs 0: 300000.
  bool Transact2(TKVNXPacket* request, TKVNXPacket*& answer, Int64 timeoutMs, bool sendOnly);
  // Sends and keeps the client lock for EndTransact2 on the same thread.
  bool BeginTransact2(TKVNXPacket* packet, TKVNXPacket*& answer);
  bool EndTransact2(TKVNXPacket*& answer, bool skipRead);
  void WritePacket(TKVNXPacket* packet);
  void DoProgress(TKVNXPacket* packet);
  void DoProgressClose();

 protected:
  // The connection object Connect creates: a TCP connection to the client's host and endpoint.
  virtual TSimpleAbstractConnection* CreateConnection();

 private:
  // Reads one whole packet from the connection; bodyIdleMs bounds the silence inside a packet. The first
  // bytes are waited for up to firstWaitMs (ETransportError lateMessage when none come), read in the
  // same step where the connection can.
  TKVNXPacket* ReadOnePacket(Int64 bodyIdleMs, bool checkMarker, Int64 firstWaitMs,
                             const UnicodeString& lateMessage);
  // Handles progress and callback packets; true when p is the final answer.
  bool HandleIncoming(TKVNXPacket*& p);
  void AnswerCallback(TKVNXPacket* request);
  void StopHeartbeat() { SetHeartbeat(false); }
  TSimpleAbstractConnection* NeedConnection();

  UnicodeString FDebugTag;
  UnicodeString FLastError;
  Int64 FLastHandedOut = 0;
  bool FStreamingSwitched = false;
  bool FHelloDone = false;
  bool FDetachedOnce = false;
  std::atomic<LongWord> FPlatformOptions{0};
  std::atomic<bool> FHeartbeat{false};
  std::atomic<Int64> FActiveTransactions{0};
  std::atomic<Int64> FErrorCount{0};
  IConnectionHolder FConnection;
  ISenderReceiverHolder FSenderReceiver;
  TKVNXCallback* FCallback = nullptr;
};

// The heartbeat of every listed client, run by the periodic event every 10 s.
class THeartbeatPinger : public TObject {
  ZP_CLASS(THeartbeatPinger, TObject)
 public:
  void PingAll(TExternalPeriodicEvent* event);
};

// Runs one heartbeat round now (the periodic event's work); for owners that drive it themselves.
void KVNXPingAllClients();
// The clients with heartbeats enabled, and the periodic event that pings them (nullptr before the first
// client enabled heartbeats), for diagnostics.
NativeInt KVNXHeartbeatClientCount();
TExternalPeriodicEvent* KVNXHeartbeatEvent();

// Thousands-separated decimal ("16,000,000").
UnicodeString IntToStrThousands(Int64 v);

// The "KVNXClient" unit (needs "PeriodicEvents"): the global heartbeat state, from start-up to shutdown,
// when the heartbeat event leaves the scheduler.
void RegisterUnit_KVNXClient();
void KVNXClient_Init();
void KVNXClient_Finalize();

}  // namespace zp
