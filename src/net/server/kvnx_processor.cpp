/*
 * Serves the requests of one connection, either as single packets or as a stream of calls.
 * ProcessMultiple alternates ProcessSingle or ProcessStream with ReadMore until one of them
 * reports the end. In packet mode Read assembles the request, MasterDispatch offers it to Dispatch
 * and then to the function table, and Write sends the response; a streaming request sets
 * FStreamingMode, and from the next pass ProcessStream reads calls directly from the connection.
 * Handlers share FRequest, FResponse and a data module that GetData takes from the pool on first
 * use and DropDataModule rolls back and returns after a failure. Functions must be in the table
 * before a request names them.
 */
#include "net/server/kvnx_processor.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "foundation/base/log.h"
#include "foundation/base/sysutils.h"
#include "foundation/base/tick_count.h"
#include "foundation/base/utf.h"
#include "foundation/commands/command_processor.h"
#include "foundation/objects/orderly_init.h"
#include "foundation/objects/remote_exceptions.h"
#include "foundation/threads/managed_thread.h"
#include "net/server/kvnx_data_module.h"
#include "foundation/base/exceptions.h"

namespace zp {

namespace {

// The name is sent to stream clients with the error. Standard exceptions carry no class name of
// this framework and go out as "Exception".
UnicodeString ClassOf(const std::exception& e) {
  if (const auto* z = dynamic_cast<const Exception*>(&e)) return z->ClassName();
  return u"Exception";
}

TKVNXFunctions* gFunctions = nullptr;

}  // namespace

// ---- TKVNXProcessor ---------------------------------------------------------------------------------

TKVNXProcessor::TKVNXProcessor() = default;
TKVNXProcessor::~TKVNXProcessor() = default;

void TKVNXProcessor::Init() {
  inherited::Init();
  FSR = MakeHolder(New<TKVNXSenderReceiver>());
  if (MasterMonitor) RegisterTo(MasterMonitor);
}

void TKVNXProcessor::Detach() {
  if (Detached) return;
  // The pending command writes through this processor and its connection, so it must end before
  // either is taken apart.
  WaitForPendingWrite();
  FSR = nullptr;
  {
    std::lock_guard g(FQueueLock);
    // The queue owns the packets that Read has not taken yet.
    for (TKVNXPacket* p : FCommandQueue) p->Free();
    FCommandQueue.clear();
  }
  FreeAndNilPacket(FRequest);
  FreeAndNilPacket(FResponse);
  if (FDataModule) {
    TAbstractKVNXDataModule* m = FDataModule;
    FDataModule = nullptr;
    if (DataPool()) DataPool()->NoNeedData(m);
  }
  FreeRequestObjects();
  for (TBetterObject* o : FOwnResources) o->Free();
  FOwnResources.clear();
  FSocket = nullptr;
  inherited::Detach();
}

UnicodeString TKVNXProcessor::GetContext() const {
  return FContext;
}

void TKVNXProcessor::SetContext(const UnicodeString& s) {
  FContext = s;
}

void TKVNXProcessor::SetSocketH(IConnectionHolder holder) {
  FSocket = std::move(holder);
  // Both share one connection, so packet mode and streaming mode read from the same source.
  if (GetFSR()) GetFSR()->SetConnection(FSocket);
}

void TKVNXProcessor::SetSocket(TSimpleAbstractConnection* connection) {
  SetSocketH(connection ? MakeHolder(connection) : IConnectionHolder());
}

void TKVNXProcessor::SetFSR(ISenderReceiverHolder holder) {
  FSR = std::move(holder);
}

void TKVNXProcessor::SetSessionID(Int64 id) {
  TObjectLockGuard g(this);
  FSessionID = id;
}

Int64 TKVNXProcessor::GetSessionID() {
  TObjectLockGuard g(this);
  return FSessionID;
}

void TKVNXProcessor::SetPlatformOptions(LongWord options) {
  // Options this side does not support are dropped; the negotiation response reports what remains.
  FPlatformOptions = options & KVNX_SUPPORTED_OPTIONS;
  if (GetFSR()) GetFSR()->PlatformOptions = options;
}

TKVNXPacket* TKVNXProcessor::NeedPacket() {
  TKVNXPacket* p = New<TKVNXPacket>();
  // Options are fixed when the packet is made. The response to a negotiation already exists when
  // the new options arrive, so they apply from the next packet on.
  p->SetPlatformOptions(FPlatformOptions.load());
  return p;
}

void TKVNXProcessor::FreeAndNilPacket(TKVNXPacket*& packet) {
  if (packet) packet->Free();
  packet = nullptr;
}

void TKVNXProcessor::FreeRequestObjects() {
  std::vector<TBetterObject*> objects;
  // The list is emptied before anything is freed, so an object whose teardown reaches the
  // processor does not find a half-freed list.
  objects.swap(FRequestObjects);
  for (TBetterObject* o : objects) o->Free();
}

// ---- serving ----------------------------------------------------------------------------------------

void TKVNXProcessor::ProcessMultiple() {
  try {
    for (;;) {
      // Looked at on each pass, so a request that switches streaming on takes effect right after
      // it has been handled.
      if (FStreamingMode.load()) {
        if (!ProcessStream()) break;
      } else if (!ProcessSingle()) {
        break;
      }
      if (!ReadMore()) break;
    }
  } catch (const std::exception& e) {
    Log(this, u"********" + ClassOf(e) + u":" + ExceptionMessage(e));
    throw;
  }
}

bool TKVNXProcessor::ReadMore() {
  TSimpleAbstractConnection* c = GetSocket();
  if (!c) return false;
  // Queued packets are served without waiting for the socket.
  if (GetCommandsInQueue() > 0) return true;
  // A negative ReadMoreMs waits without limit. After the wait the connection must still be up or
  // hold bytes already received; otherwise the serving loop ends.
  return c->WaitForData(Limits.ReadMoreMs < 0 ? INFINITE_WAIT : Limits.ReadMoreMs) &&
         (c->GetConnected() || c->HasLeftovers());
}

TKVNXPacket* TKVNXProcessor::Read(bool skipQueue) {
  // Returns null when nothing usable arrived (no connection, idle limit, stalled header or body)
  // and raises on an impossible length or a link lost inside the body. The caller owns the
  // returned packet.
  TObjectLockGuard g(this);
  if (!skipQueue)
    if (TKVNXPacket* q = GetFromCommandQueue()) return q;
  TSimpleAbstractConnection* c = GetSocket();
  if (!c) return nullptr;
  // The first byte: idle steps, each followed by DoIdle, within the overall limit when there is one.
  const Int64 start = GetTicker();
  while (!c->WaitForData(Limits.IdleStepMs)) {
    if (!c->GetConnected() || TSimpleAbstractConnection::AbandonWait()) return nullptr;
    // Tested after a full idle step, so the wait can overrun the limit by up to one step. A limit
    // of 0 gives up after the first empty step, and a negative one never does.
    if (Limits.FirstRequestMs >= 0 && GetTicker() - start >= Limits.FirstRequestMs) return nullptr;
    DoIdle();
  }
  Byte header[KVNX_HEADER_SIZE];
  if (!c->WaitForData(Limits.HeaderWaitMs)) return nullptr;
  // Without raising: a header that stops part-way returns short after one silent piece wait, and the
  // worker is free again.
  const Int64 got = c->GuaranteeReadData(header, KVNX_HEADER_SIZE, Limits.HeaderPieceMs, false, 0, false);
  if (got < KVNX_HEADER_SIZE) return nullptr;
  // Bytes 0 to 3 hold the marker and 4 to 7 the packed length, which includes the header. A length
  // equal to the header size is therefore a packet without a body.
  LongInt packed;
  std::memcpy(&packed, header + 4, 4);
  // The length is signed, so this also refuses negative values before they reach an allocation.
  if (packed < KVNX_HEADER_SIZE) {
    c->Disconnect();
    throw wyx::ETransportError(u"packet was not at least 18 bytes! (" + IntToStr(packed) + u")");
  }
  // Refused before anything is allocated: no valid packet is larger.
  if (packed > Limits.MaxPacketLength) {
    c->Disconnect();
    const Int64 total = static_cast<Int64>(packed) + KVNX_HEADER_SIZE;
    throw wyx::ETransportError(u"packet length is unusually large! " + IntToStr(total) + u" bytes " +
                               IntToHex(total, 16));
  }
  // The body buffer grows as bytes arrive (doubling, up to the packed length): a peer that announces a
  // large packet and sends little holds little memory.
  Int64 capacity = std::min<Int64>(packed, InitialBodyBuffer);
  auto* block = static_cast<Byte*>(std::malloc(static_cast<size_t>(capacity)));
  if (!block) throw std::bad_alloc();
  // The header is part of the packet's buffer, so InitialBodyBuffer must not be smaller than the
  // header, and have starts at the header size.
  std::memcpy(block, header, KVNX_HEADER_SIZE);
  Int64 have = KVNX_HEADER_SIZE;
  try {
    while (have < packed) {
      if (!c->WaitForData(Limits.BodyPieceWaitMs)) {
        std::free(block);
        return nullptr;
      }
      if (have == capacity) {
        // With a start of 1000 bytes and a packed length of 3500, the capacity goes 1000, 2000,
        // 3500.
        const Int64 grown = std::min<Int64>(packed, capacity * 2);
        auto* bigger = static_cast<Byte*>(std::realloc(block, static_cast<size_t>(grown)));
        // A failed realloc leaves the old block valid; block still points to it, and the handler
        // below frees it.
        if (!bigger) throw std::bad_alloc();
        block = bigger;
        capacity = grown;
      }
      // Capacity never exceeds the packed length, so the read cannot swallow the beginning of the
      // next request.
      const Int64 piece = std::min<Int64>(BodyPieceSize, capacity - have);
      const Int64 r = c->ReadData(block + have, piece);
      if (r <= 0) {
        std::free(block);
        return nullptr;
      }
      have += r;
      // A closed link is an error only while bytes are missing and none are buffered; leftovers
      // may still complete the packet.
      if (have < packed && !c->GetConnected() && !c->HasLeftovers()) {
        Log(this, u"aborting read, socket not connected", u"KVNXPLUMBING");
        throw wyx::ETransportError(u"aborting socket read, socket not connected");
      }
    }
  } catch (...) {
    std::free(block);
    throw;
  }
  TKVNXPacket* p = nullptr;
  try {
    p = New<TKVNXPacket>();
  } catch (...) {
    std::free(block);
    throw;
  }
  // From here the packet holds the block; until now each exit had to free it.
  p->AssignBuffer(block, packed);
  LongWord marker;
  std::memcpy(&marker, header, 4);
  if (marker != KVNX_PACKET_MARKER) Log(this, u"MArker is **INVALID**", u"KVNXPLUMBING");
  return p;
}

namespace {

// Element 0 and 1 of a response, then result, error code and message.
void WriteFixedFields(TKVNXPacket* response, Int64 function, Int64 session, bool result, SmallInt code,
                      UnicodeStringView message) {
  response->AddShort(static_cast<SmallInt>(function));
  response->AddLong(static_cast<LongInt>(session));
  response->AddBoolean(result);
  response->AddShort(code);
  response->AddString(message);
}

}  // namespace

bool TKVNXProcessor::ProcessSingle() {
  FNoResponse = false;
  TKVNXPacket* request = Read(false);
  // False ends ProcessMultiple: nothing could be read, or further down the response could not be
  // sent. A failed handler still yields true, because its failure has been answered.
  if (!request) return false;
  if (request->GetBufferLength() == 0 || request->GetPackedLength() == 0) {
    // An empty packet is dropped without a response, and serving goes on.
    request->Free();
    return true;
  }
  FRequest = request;
  // Both values are copied out first, so failWith can build a new response with the same function
  // and session.
  const Int64 function = FRequest->GetData(0).AsInt64();
  const Int64 session = FRequest->GetData(1).AsInt64();
  FRequest->SeqSeek(1);
  FResponse = NeedPacket();
  FResponse->SetIsResponse(true);
  WriteFixedFields(FResponse, function, session, true, 0, u"");
  auto failWith = [&](const UnicodeString& message) {
    // The handler may have added elements already. Starting again leaves the client just the five
    // fixed fields: function, session, false, 2 and the message.
    FreeAndNilPacket(FResponse);
    FResponse = NeedPacket();
    FResponse->SetIsResponse(true);
    WriteFixedFields(FResponse, function, session, false, 2, message);
  };
  try {
    MasterDispatch();
    FreeRequestObjects();
  } catch (const ENonFatal& e) {
    FreeRequestObjects();
    failWith(e.Message());
    Log(this, u"Non Fatal Exception: " + e.Message());
    DropDataModule(u"Rollback in exception handler failed: ");
  } catch (const std::exception& e) {
    // MasterDispatch answers ordinary failures itself, so this is reached when its own error
    // handling or FreeRequestObjects raises.
    FreeRequestObjects();
    failWith(ExceptionMessage(e));
    Log(this, u"Main Exception: " + ExceptionMessage(e));
    DropDataModule(u"Rollback in exception handler failed: ");
  }
  bool ok = true;
  try {
    // The flag holds back error responses too: for KVNX_FN_NO_RESPONSE it is set before the
    // handler runs, so a failing handler stays silent.
    if (!FNoResponse) Write(FResponse);
  } catch (const std::exception& e) {
    Log(this, u"Exception writing KVNX response: " + ExceptionMessage(e));
    // Part of the response may already be out, and the peer could not tell where the next one
    // starts.
    if (TSimpleAbstractConnection* c = GetSocket()) c->Disconnect();
    ok = false;
  }
  FreeAndNilPacket(FRequest);
  FreeAndNilPacket(FResponse);
  return ok;
}

void TKVNXProcessor::DropDataModule(const UnicodeString& logPrefix) {
  if (!FDataModule) return;
  TAbstractKVNXDataModule* m = FDataModule;
  // Cleared first, so the next GetData takes a new module even if the rollback fails. The old one
  // goes back to the pool either way.
  FDataModule = nullptr;
  try {
    m->Rollback();
  } catch (const std::exception& e) {
    Log(this, logPrefix + ExceptionMessage(e));
  }
  if (DataPool()) DataPool()->NoNeedData(m);
}

bool TKVNXProcessor::MasterDispatch() {
  FNoResponse = false;
  try {
    const Int64 function = FRequest->GetData(0).AsInt64();
    const UnicodeString requested = FRequest->GetData(2).AsString();
    // The negotiation requests name no service; the service a processor serves stays as it was.
    if (!requested.empty()) FServiceName = requested;
    FRequest->SeqSeek(1);
    if (!Dispatch()) {
      if (function == KVNX_FN_NO_RESPONSE) FNoResponse = true;
      // GetFunction raises for an unknown function, so the check below catches a function table
      // that is not running or an empty function registered in it. The lookup uses the name in the
      // request, not the remembered FServiceName.
      TKVNXFunction f = KVNXFF() ? KVNXFF()->GetFunction(requested, function) : TKVNXFunction();
      if (!f) throw Exception(u"F is nil");
      f(this);
    }
  } catch (const ENonFatal&) {
    // Answered with error code 2 by the caller.
    throw;
  } catch (const std::exception& e) {
    Log(this, u"Exception caught in " + ClassName() + u".MasterDispatch: " + ExceptionMessage(e));
    FResponse->ReturnError(ExceptionMessage(e));
    // The next request starts on a fresh data module, whichever handler failed.
    DropDataModule(u"Rollback in exception handler failed: ");
  }
  return true;
}

// Takes the negotiation and streaming requests and returns false for the rest, which sends
// MasterDispatch to the function table. An override that returns true must have handled the
// request completely.
bool TKVNXProcessor::Dispatch() {
  const Int64 function = FRequest->GetData(0).AsInt64();
  if (function == KVNX_FN_NEGOTIATE) {
    FRequest->SeqSeek(3);
    // Element 3 is the context and element 4 the options. A client that sends only four elements
    // keeps the options already in force.
    if (FRequest->GetDataCount() > 4)
      SetPlatformOptions(static_cast<LongWord>(FRequest->GetData(4).AsInt64()));
    SetContext(FRequest->GetData(3).AsString());
    FResponse->AddLong(static_cast<LongInt>(FPlatformOptions.load()));
    return true;
  }
  if (function == KVNX_FN_STREAMING) {
    FRequest->SeqSeek(3);
    SetContext(FRequest->GetData(3).AsString());
    if (FRequest->GetDataCount() > 4)
      SetPlatformOptions(static_cast<LongWord>(FRequest->GetData(4).AsInt64()));
    FStreamingMode = true;
    // The streaming request gets no response; the peer's calls follow directly.
    FNoResponse = true;
    return true;
  }
  return false;
}

bool TKVNXProcessor::DispatchStream(Int64 id) {
  (void)id;
  // False makes ProcessStream read past the arguments and answer "not implemented". An override
  // returns true for each id it handles and must read all its arguments; it may leave the end
  // marker to ProcessStream.
  return false;
}

void TKVNXProcessor::ReadEndFunction() {
  TKVNXSenderReceiver* sr = GetFSR();
  // The type is checked before the element is read, so after a mismatch SkipToEndFunction can
  // still search for the real end from the same place.
  if (sr->GetNextType() != PDT_END_FUNCTION) throw EPacketError(u"Expected the end of the function call");
  sr->SeqRead();
  FEndRead = true;
}

void TKVNXProcessor::SkipToEndFunction() {
  TKVNXSenderReceiver* sr = GetFSR();
  // Every element kind is stepped over without reading its value: byte arrays and error elements
  // too, so a call the service cannot take is still read past to its end.
  while (!FEndRead)
    if (sr->SkipNext() == PDT_END_FUNCTION) FEndRead = true;
}

bool TKVNXProcessor::ProcessStream() {
  // Returns true only after a failed call on a live link, so that ProcessMultiple resumes the
  // stream. An ordinary end and a lost link return false.
  FNoResponse = false;
  TKVNXSenderReceiver* sr = GetFSR();
  const Int64 requestTimeout = StreamRequestTimeoutMs();
  sr->TotalReadTimeout = requestTimeout < 0 ? 0 : requestTimeout;
  try {
    for (;;) {
      sr->SetConnection(FSocket);
      const bool heartbeats = (FPlatformOptions.load() & KVNX_OPT_HEARTBEAT) != 0;
      // With heartbeats negotiated, their own silence limit replaces the stream's idle timeout.
      Int64 idle = heartbeats ? Limits.HeartbeatIdleMs : StreamServerIdleTimeoutMs();
      if (idle < 0) idle = -1;
      // No call is open between two calls. If GetBeginFunction raises, the handler below then
      // knows there are no arguments to skip.
      FEndRead = true;
      if (!sr->GetBeginFunction(idle)) {
        TSimpleAbstractConnection* c = GetSocket();
        if (heartbeats && c && c->GetConnected())
          Log(this, u"KVNX: no request or heartbeat for " + IntToStr(Limits.HeartbeatIdleMs / 1000) +
                        u" s, closing the connection");
        break;
      }
      FEndRead = false;
      const Variant v = sr->SeqRead();
      // A null in place of the function id ends the stream.
      if (v.IsNull()) break;
      const Int64 id = v.AsInt64();
      if (id == KVNX_FN_HEARTBEAT) {
        // A heartbeat gets no answer; it just starts a new idle wait.
        ReadEndFunction();
        continue;
      }
      if (!DispatchStream(id)) {
        // An unknown function is answered, and its arguments are read past, so the stream stays in step.
        SkipToEndFunction();
        sr->SendError(u"Exception", IntToHex(id, 4) + u" not implemented for " + FServiceName);
        continue;
      }
      // A handler may have read the end marker itself through ReadEndFunction; reading it again
      // would eat into the next call.
      if (!FEndRead) ReadEndFunction();
    }
    return false;
  } catch (const std::exception& e) {
    Log(this, u"Exception caught in " + ClassName() + u".ProcessStream: " + ExceptionMessage(e));
    TSimpleAbstractConnection* c = GetSocket();
    const bool linkUp = c && c->GetConnected();
    if (linkUp) {
      try {
        sr->SendError(ClassOf(e), ExceptionMessage(e));
      } catch (const std::exception&) {
        Log(this, u"Could not send out error message");
      }
    }
    // Done even when the link is down, so the failed call's transaction does not stay open.
    DropDataModule(u"Rollback in ProcessStream exception handler failed: ");
    // The rest of the failed call is read past before the next call is looked for.
    if (linkUp && !FEndRead) {
      try {
        SkipToEndFunction();
      } catch (const std::exception& e2) {
        Log(this, u"Could not skip the rest of the failed call: " + ExceptionMessage(e2));
        // Without the end marker the start of the next call cannot be found, so the connection is
        // given up.
        if (c) c->Disconnect();
        return false;
      }
    }
    return linkUp;
  }
}

void TKVNXProcessor::Write(TKVNXPacket* packet) {
  TSimpleAbstractConnection* c = GetSocket();
  if (!c) throw wyx::ETransportError(u"KVNX processor has no connection to write to");
  packet->GetDecryptedBuffer();
  if (!packet->IsCRCValid())
    Log(this, u"PACKET CRC IS INVALID", u"KVNXPLUMBING");
  else if (!packet->IsMarkerValid())
    Log(this, u"MArker is **INVALID**", u"KVNXPLUMBING");
  TNetworkBuffer* b = packet->GetEncryptedBuffer();
  const Int64 n = packet->GetPackedLength();
  // Held for the whole packet: progress packets, responses and write-behind commands may come from
  // different threads, and their bytes must not mix.
  std::lock_guard g(FWriteLock);
  Int64 sent = 0;
  Int64 stalls = 0;
  while (sent < n) {
    const Int64 r = c->SendData(b->GetData() + sent, static_cast<LongInt>(n - sent), true);
    if (r > 0) {
      // A send may take only part of the packet; the next one continues behind it.
      sent += r;
      stalls = 0;
      continue;
    }
    // One send without progress is retried after 5 ms, and a second in a row raises. Any progress
    // resets the count, so a slow client that keeps reading is served to the end.
    if (++stalls > 1)
      throw wyx::ETransportError(u"KVNX send stalled: " + IntToStr(stalls) +
                                 u" consecutive timeouts, no progress (half-open client); reclaiming worker");
    Sleep(5);
  }
  c->Flush();
}

void TKVNXProcessor::WriteBehind(TKVNXPacket* packet) {
  // One write is pending at most, so packets leave in the order they were given. The command takes
  // over the packet and frees it.
  WaitForPendingWrite();
  auto* cmd = New<Tcmd_WriteBehind>();
  cmd->Processor = this;
  cmd->Packet = packet;
  // Recorded before the start, so Detach can find the command and wait for it.
  FWriteBehind = cmd;
  cmd->Start(BGCmd());
}

void TKVNXProcessor::WaitForPendingWrite() {
  TCommand* c = FWriteBehind;
  if (!c) return;
  FWriteBehind = nullptr;
  try {
    c->WaitFor(-1);
  } catch (const std::exception& e) {
    // Logged rather than raised, since Detach and the next WriteBehind have to carry on after it.
    Log(this, u"Write-behind failed: " + ExceptionMessage(e));
  }
  c->Free();
}

Tcmd_WriteBehind::~Tcmd_WriteBehind() {
  // DoExecute clears the pointer, so a packet is still here only if the command never ran.
  if (Packet) Packet->Free();
}

void Tcmd_WriteBehind::DoExecute() {
  TKVNXPacket* p = Packet;
  try {
    Processor->Write(p);
  } catch (...) {
    // Cleared before the packet is freed, or the destructor would free it a second time.
    Packet = nullptr;
    p->Free();
    throw;
  }
  Packet = nullptr;
  p->Free();
}

// ---- services for handlers ---------------------------------------------------------------------------

TAbstractKVNXDataModule* TKVNXProcessor::GetData() {
  if (!FDataModule) {
    if (!DataPool()) throw ECritical(u"The data-module pool is not running");
    // The lookup uses the processor's actual class, which needs its own registration in the pool.
    // The context is passed at this moment; a later SetContext on the processor does not reach the
    // module already taken.
    FDataModule = DataPool()->NeedData(ClassType(), GetContext());
    // The hook keeps a bare pointer to this processor, which is why Detach gives the module back
    // before the processor is gone.
    FDataModule->SetProgress([this](const UnicodeString& m, const UnicodeString& d, LongInt pos,
                                    LongInt max) { OnConnectionProgress(m, d, pos, max); });
  }
  return FDataModule;
}

void TKVNXProcessor::DoIdle() {
  // Runs after each idle step without data in Read, so IdleStepMs sets its pace.
  SendHeartbeat();
  if (FIdleHandler) FIdleHandler();
}

void TKVNXProcessor::OnConnectionProgress(const UnicodeString& sMessage, const UnicodeString& sDebugLog,
                                          LongInt iPos, LongInt iMax) {
  SendProgress(sMessage, iPos, iMax, sDebugLog);
}

void TKVNXProcessor::SendProgress(const UnicodeString& message, Int64 position, Int64 maximum,
                                  const UnicodeString& debugText) {
  TOwned<TKVNXPacket> p(New<TKVNXPacket>());
  p->SetIsResponse(true);
  p->SetPacketType(KVNX_PACKET_PROGRESS);
  // The packet does not use the negotiated options, whatever the connection agreed on.
  p->SetPlatformOptions(0);
  p->AddVariant(Variant(message));
  p->AddVariant(Variant(debugText));
  p->AddFlexInt(position);
  p->AddFlexInt(maximum);
  // Write does not take the packet over; TOwned frees it, also when the send raises.
  Write(p.get());
}

void TKVNXProcessor::AddToCommandQueue(TKVNXPacket* packet) {
  std::lock_guard g(FQueueLock);
  // The queue takes the packet over. Read serves queued packets in the order they were added,
  // before it looks at the socket.
  FCommandQueue.push_back(packet);
}

Int64 TKVNXProcessor::GetCommandsInQueue() {
  std::lock_guard g(FQueueLock);
  return static_cast<Int64>(FCommandQueue.size());
}

TKVNXPacket* TKVNXProcessor::GetCommandQueue(Int64 index) {
  std::lock_guard g(FQueueLock);
  // The packet stays in the queue and belongs to it. An index out of range raises
  // std::out_of_range.
  return FCommandQueue.at(static_cast<size_t>(index));
}

TKVNXPacket* TKVNXProcessor::GetFromCommandQueue() {
  std::lock_guard g(FQueueLock);
  if (FCommandQueue.empty()) return nullptr;
  TKVNXPacket* p = FCommandQueue.front();
  // Unlike GetCommandQueue, this removes the packet, and the caller must free it.
  FCommandQueue.pop_front();
  return p;
}

void TKVNXProcessor::ExpireSessions() {
  TAbstractKVNXDataModule* dm = GetData();
  // Temporary tables are looked at only when this call removed at least one expired session.
  if (dm->ExecuteSystem(u"delete from session where lasthit<date_sub(now(), interval 1 hour)") == 0) return;
  std::vector<UnicodeString> live;
  TKVNXDataSetH rs;
  dm->ExecuteSystem(u"select sessionid from session", rs);
  if (rs)
    for (rs->First(); !rs->GetEOF(); rs->Next()) live.push_back(rs->FieldValue(0).AsString());
  TKVNXDataSetH tables;
  dm->ExecuteSystem(u"show tables", tables);
  if (!tables) return;
  for (tables->First(); !tables->GetEOF(); tables->Next()) {
    const UnicodeString name = tables->FieldValue(0).AsString();
    const UnicodeString lower = LowerCase(name);
    // The search ignores case, but the session id is cut from the original name: "xTemp42_items"
    // matches at 1, leaves "42_items" and gives session "42". Names without "temp" or a later
    // underscore are left alone.
    const size_t t = lower.find(u"temp");
    if (t == UnicodeString::npos) continue;
    const UnicodeString rest = name.substr(t + 4);
    const size_t u = rest.find(u'_');
    if (u == UnicodeString::npos) continue;
    const UnicodeString session = rest.substr(0, u);
    // A table whose session is still listed is in use and stays.
    if (std::find(live.begin(), live.end(), session) != live.end()) continue;
    // The name came from the server's own table list; quoted as an identifier all the same.
    UnicodeString quoted = u"`";
    for (char16_t ch : name) {
      // A backtick inside the name is doubled, so a`b becomes `a``b` and remains one identifier.
      if (ch == u'`') quoted += u'`';
      quoted += ch;
    }
    quoted += u'`';
    try {
      // A table that cannot be dropped does not stop the loop; the remaining ones are still tried.
      dm->ExecuteSystem(u"drop table " + quoted);
    } catch (const std::exception&) {
    }
  }
}

UnicodeString TKVNXProcessor::GetParentContext() {
  // A separate flag, because an empty parent context is a valid value. Unless SetParentContext was
  // called before, the lookup ends in the exception raised by Callback.
  if (!FParentContextKnown) {
    FParentContext = GetClientParentContext();
    FParentContextKnown = true;
  }
  return FParentContext;
}

void TKVNXProcessor::SetParentContext(const UnicodeString& s) {
  FParentContext = s;
  FParentContextKnown = true;
}

UnicodeString TKVNXProcessor::ClientCallback(Int64 number) {
  TKVNXPacket* p = New<TKVNXPacket>();
  p->AddVariant(Variant(number));
  p->AddVariant(Variant(static_cast<Int64>(0)));
  p->AddVariant(Variant(FServiceName));
  Callback(p, 300000, nullptr, false);
}

UnicodeString TKVNXProcessor::GetClientContext() {
  return ClientCallback(0x9000);
}
UnicodeString TKVNXProcessor::GetClientParentContext() {
  return ClientCallback(0x9001);
}
UnicodeString TKVNXProcessor::GetClientConfig() {
  return ClientCallback(0x9002);
}
UnicodeString TKVNXProcessor::GetClientParentConfig() {
  return ClientCallback(0x9003);
}

void TKVNXProcessor::Callback(TKVNXPacket* packet, Int64, void*, bool) {
  // Callback takes the packet over and frees it before raising, so ClientCallback has nothing to
  // clean up. GetClientContext and its three siblings all end in this exception.
  if (packet) packet->Free();
  throw ECritical(u"callbacks are disabled/deprecated");
}

void TKVNXProcessor::CheckContextSet() {
  if (GetContext().empty()) throw EClassException(u"Context not set, could not be read... in " + ClassName());
}

void TKVNXProcessor::CheckGetContext() {
  if (GetContext().empty())
    throw EClassException(u"Context not set, could not be read (callbacks disabled/deprecated)... in " +
                          ClassName());
}

// ---- function table ------------------------------------------------------------------------------------

void TKVNXFunctions::DefineFunc(const UnicodeString& serviceName, LongInt id, TKVNXFunction function) {
  TObjectLockGuard g(this);
  // Duplicates are not refused. GetFunction returns the first match, so the earlier registration
  // of a service and id wins.
  FLinks.push_back({id, std::move(function), serviceName});
}

TKVNXFunction TKVNXFunctions::GetFunction(const UnicodeString& serviceName, Int64 id) {
  TObjectLockGuard g(this);
  for (const TKVNXFunctionLink& l : FLinks)
    if (l.ID == id && SameText(l.ServiceName, serviceName)) return l.Function;
  // The id is padded to four hex digits: 0x12 for service Foo reads "0012 not implemented for
  // Foo".
  throw Exception(IntToHex(id, 4) + u" not implemented for " + serviceName);
}

TKVNXFunctions* KVNXFF() {
  // Null before FunctionsStart and after FunctionsStop; MasterDispatch checks for that.
  return gFunctions;
}

namespace {
void FunctionsStart() {
  // A repeated start keeps the table and the functions already defined in it.
  if (!gFunctions) gFunctions = New<TKVNXFunctions>();
}
void FunctionsStop() {
  if (gFunctions) gFunctions->Free();
  gFunctions = nullptr;
}
}  // namespace

void RegisterUnit_KVNXProcessor() {
  Init().RegisterProcs(u"KVNXProcessor", &FunctionsStart, &FunctionsStop, u"");
}

}  // namespace zp
