// TKVNXProcessor: serves one accepted KVNX connection from its first request to its end, in both call
// forms. Legacy: one request packet, one response packet with the fixed answer fields (function id,
// session, result, error code, message) and then the results. Streaming (after the 0x9000 switch):
// begin-function, function number, arguments, end-function in the sender/receiver's element stream,
// answered with bare values or one error element.
//
// A request goes first to the virtual Dispatch / DispatchStream (services override them with their
// switch over function numbers; the base class answers the negotiation numbers), then to the global
// function table KVNXFF by service name and number. Handlers get a pooled data module with rollback on
// failure, progress packets, write-behind of packets, a command queue and the connection's context.
//
// Everything peer-controlled is bounded before it costs anything: a packed length above the largest
// packet is refused before allocation, a header that stops part-way frees the worker after the header
// piece wait, and a streaming call whose handler fails or is unknown is skipped to its end-function so
// the next call is read in step. Waits come from TKVNXServerLimits (the defaults are the protocol's).
#pragma once

#include <atomic>
#include <deque>
#include <functional>
#include <mutex>
#include <vector>

#include "foundation/commands/command.h"
#include "foundation/objects/monitors.h"
#include "net/kvnx/kvnx_packet.h"
#include "net/kvnx/sender_receiver.h"
#include "net/kvnx/simple_connection.h"

namespace zp {

class TKVNXProcessor;
class TAbstractKVNXDataModule;

ZP_EXCEPTION(ENonFatal, Exception);

using TKVNXFunction = std::function<void(TKVNXProcessor*)>;
using TKVNXIdleEvent = std::function<void()>;
using TKVNXProgressEvent = std::function<void(const UnicodeString& sMessage, const UnicodeString& sDebugLog,
                                              LongInt iPos, LongInt iMax)>;
// A class of TKVNXProcessor, created through its virtual constructor.
using TKVNXProcessorClass = const TClass*;

// Function numbers with a fixed meaning.
inline constexpr Int64 KVNX_FN_NEGOTIATE = 0x9999;
inline constexpr Int64 KVNX_FN_STREAMING = 0x9000;
inline constexpr Int64 KVNX_FN_HEARTBEAT = 0x9002;
inline constexpr Int64 KVNX_FN_NO_RESPONSE = 2450;
// Platform option bits: compressed bodies, streaming calls, heartbeats.
inline constexpr LongWord KVNX_OPT_COMPRESS = 0x01;
inline constexpr LongWord KVNX_OPT_STREAMING = 0x40;
inline constexpr LongWord KVNX_OPT_HEARTBEAT = 0x80;
inline constexpr LongWord KVNX_SUPPORTED_OPTIONS = 193;

// The waits and bounds of a served connection, in milliseconds (-1: no limit). Servers copy theirs into
// each processor; tests shorten them.
struct TKVNXServerLimits {
  // A legacy connection waits this long per idle step for its first request, calling DoIdle after each.
  Int64 IdleStepMs = 10000;
  // The whole wait for the first legacy request; -1 waits without limit (the idle handler runs meanwhile).
  Int64 FirstRequestMs = -1;
  // Before each missing part of a header, and the longest pass of the header read itself.
  Int64 HeaderWaitMs = 10000;
  Int64 HeaderPieceMs = 8000;
  // Before each piece of a body.
  Int64 BodyPieceWaitMs = 25000;
  // The next legacy request (or the first call after a failed streaming call) must begin within this.
  Int64 ReadMoreMs = 20000;
  // A streaming connection that negotiated heartbeats is closed after this long without a call.
  Int64 HeartbeatIdleMs = 600000;
  // The largest packed length accepted: no valid packet is larger.
  Int64 MaxPacketLength = KVNX_MAX_UNPACKED;
};

class TKVNXProcessor : public TMonitorableObject {
  ZP_CLASS(TKVNXProcessor, TMonitorableObject)
 public:
  static constexpr Int64 BodyPieceSize = 8000;
  // The body buffer's first size; it doubles as bytes arrive.
  static constexpr Int64 InitialBodyBuffer = 65536;

  TKVNXProcessor();
  ~TKVNXProcessor() override;
  void Init() override;
  void Detach() override;

  // ---- virtual operations ----
  virtual TAbstractKVNXDataModule* GetData();
  virtual void DoIdle();
  virtual void SetPlatformOptions(LongWord options);
  virtual bool ProcessStream();
  virtual Int64 StreamServerIdleTimeoutMs() { return -2; }
  virtual Int64 StreamRequestTimeoutMs() { return -2; }
  virtual bool MasterDispatch();
  virtual bool Dispatch();
  virtual bool DispatchStream(Int64 id);
  UnicodeString GetContext() const override;
  void SetContext(const UnicodeString& s) override;

  // ---- life and wiring ----
  void SetSocketH(IConnectionHolder holder);
  void SetSocket(TSimpleAbstractConnection* connection);
  // Forgets the connection without touching the sender/receiver (which may be lent to this processor).
  void ClearSocket() { FSocket = nullptr; }
  IConnectionHolder GetSocketH() const { return FSocket; }
  TSimpleAbstractConnection* GetSocket() const { return FSocket ? FSocket->o() : nullptr; }
  void SetFSR(ISenderReceiverHolder holder);
  ISenderReceiverHolder GetFSRH() const { return FSR; }
  TKVNXSenderReceiver* GetFSR() const { return FSR ? FSR->o() : nullptr; }
  void SetResources(std::vector<TBetterObject*>* list) { FResources = list ? list : &FOwnResources; }
  std::vector<TBetterObject*>* GetResources() const { return FResources; }
  void SetSessionID(Int64 id);
  Int64 GetSessionID();
  LongWord GetPlatformOptions() const { return FPlatformOptions.load(); }
  static LongWord GetSupportedPlatformOptions() { return KVNX_SUPPORTED_OPTIONS; }
  bool GetStreamingMode() const { return FStreamingMode.load(); }
  TKVNXPacket* NeedPacket();
  void SetIdleHandler(TKVNXIdleEvent e) { FIdleHandler = std::move(e); }
  UnicodeString GetServiceName() const { return FServiceName; }
  void SetServiceName(const UnicodeString& s) { FServiceName = s; }

  // ---- serving ----
  void ProcessMultiple();
  bool ProcessSingle();
  // The next request packet (the caller owns it), or none when the connection ended or timed out.
  TKVNXPacket* Read(bool skipQueue);
  bool ReadMore();
  void Write(TKVNXPacket* packet);
  void WriteBehind(TKVNXPacket* packet);
  void WaitForPendingWrite();

  // ---- the legacy request in progress (lent to service processors by the multiplexer) ----
  TKVNXPacket* GetRequest() const { return FRequest; }
  TKVNXPacket* GetResponse() const { return FResponse; }
  void SetRequestResponse(TKVNXPacket* request, TKVNXPacket* response) {
    FRequest = request;
    FResponse = response;
  }
  bool GetNoResponse() const { return FNoResponse; }
  void SetNoResponse(bool b) { FNoResponse = b; }
  std::vector<TBetterObject*>& RequestObjects() { return FRequestObjects; }

  // ---- streaming handlers ----
  // Reads the end-function of the current streaming call; a missing one raises EPacketError. Handlers
  // call this (not the sender/receiver's own) so that the processor knows the call was read whole.
  void ReadEndFunction();
  bool GetEndFunctionRead() const { return FEndRead; }
  void SetEndFunctionRead(bool b) { FEndRead = b; }

  // ---- services for handlers ----
  void OnConnectionProgress(const UnicodeString& sMessage, const UnicodeString& sDebugLog, LongInt iPos,
                            LongInt iMax);
  void SendProgress(const UnicodeString& message, Int64 position, Int64 maximum,
                    const UnicodeString& debugText);
  void AddToCommandQueue(TKVNXPacket* packet);
  Int64 GetCommandsInQueue();
  TKVNXPacket* GetCommandQueue(Int64 index);
  TKVNXPacket* GetFromCommandQueue();
  void ExpireSessions();
  UnicodeString GetParentContext();
  void SetParentContext(const UnicodeString& s);
  UnicodeString GetClientContext();
  UnicodeString GetClientParentContext();
  UnicodeString GetClientConfig();
  UnicodeString GetClientParentConfig();
  [[noreturn]] void Callback(TKVNXPacket* packet, Int64 timeoutMs, void* messages, bool flag);
  void CheckContextSet();
  void CheckGetContext();
  static void FreeAndNilPacket(TKVNXPacket*& packet);
  void SendHeartbeat() {}
  // Gives the data module back to the pool after rolling it back (a failed request).
  void DropDataModule(const UnicodeString& logPrefix);

  TKVNXServerLimits Limits;

 protected:
  UnicodeString ClientCallback(Int64 number);
  // Reads and drops the rest of the current streaming call up to and including its end-function.
  void SkipToEndFunction();
  void FreeRequestObjects();

  UnicodeString FContext;
  UnicodeString FServiceName;
  std::atomic<LongWord> FPlatformOptions{0};
  std::atomic<bool> FStreamingMode{false};
  bool FNoResponse = false;
  bool FEndRead = true;
  TKVNXPacket* FRequest = nullptr;
  TKVNXPacket* FResponse = nullptr;

 private:
  std::mutex FQueueLock;
  std::deque<TKVNXPacket*> FCommandQueue;
  std::vector<TBetterObject*> FRequestObjects;
  std::vector<TBetterObject*> FOwnResources;
  std::vector<TBetterObject*>* FResources = &FOwnResources;
  UnicodeString FParentContext;
  bool FParentContextKnown = false;
  TCommand* FWriteBehind = nullptr;
  // Serialises whole packets: a write-behind and a response never interleave their sends, and neither
  // waits behind Read, which holds the object's lock while it waits for the next request.
  std::mutex FWriteLock;
  TKVNXIdleEvent FIdleHandler;
  IConnectionHolder FSocket;
  TAbstractKVNXDataModule* FDataModule = nullptr;
  Int64 FSessionID = 0;
  ISenderReceiverHolder FSR;
};

// Sends one packet from a background command; the command owns the packet.
class Tcmd_WriteBehind : public TCommand {
  ZP_CLASS(Tcmd_WriteBehind, TCommand)
 public:
  ~Tcmd_WriteBehind() override;
  TKVNXProcessor* Processor = nullptr;
  TKVNXPacket* Packet = nullptr;
  void InitExpense() override { SetCPUExpense(0); }

 protected:
  void DoExecute() override;
};

struct TKVNXFunctionLink {
  LongInt ID = 0;
  TKVNXFunction Function;
  UnicodeString ServiceName;
};

// The function table: handlers by service name (without regard to case) and function number.
class TKVNXFunctions : public TSharedObject {
  ZP_CLASS(TKVNXFunctions, TSharedObject)
 public:
  // Meant for start-up, before connections are served; a second link for one pair is never reached.
  void DefineFunc(const UnicodeString& serviceName, LongInt id, TKVNXFunction function);
  // Raises "XXXX not implemented for <service>" when nothing matches.
  TKVNXFunction GetFunction(const UnicodeString& serviceName, Int64 id);

 private:
  std::vector<TKVNXFunctionLink> FLinks;
};

// The global table, made by the unit "KVNXProcessor" at start-up.
TKVNXFunctions* KVNXFF();
void RegisterUnit_KVNXProcessor();

}  // namespace zp
