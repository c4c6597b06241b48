#include "net/rpc/kvnx_client.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "foundation/base/log.h"
#include "foundation/base/sysutils.h"
#include "foundation/base/tick_count.h"
#include "foundation/config/app_params.h"
#include "foundation/objects/memory_routines.h"
#include "foundation/objects/orderly_init.h"
#include "foundation/platform/critical_section.h"

namespace zp {

namespace {

// The process-wide heartbeat state: the clients with heartbeats on, and the one periodic event that
// pings them. Alive from the unit's start-up to its shutdown; SetHeartbeat does nothing outside it.
struct THeartbeatState {
  TCLXCriticalSection Lock;
  std::vector<TGenericKVNXClient*> Clients;
  TExternalPeriodicEvent* Event = nullptr;
  THeartbeatPinger* Pinger = nullptr;
  bool Alive = true;
};

THeartbeatState& Heartbeats() {
  // Outlives every client and is never destroyed, so its section stays usable until the process ends.
  static THeartbeatState* state = [] {
    auto* s = new THeartbeatState();
    ICS(s->Lock, u"KVNX heartbeat");
    return s;
  }();
  return *state;
}

}  // namespace

// The unit's shutdown: the event leaves the scheduler and the list is dropped.
void KVNXClient_Finalize() {
  THeartbeatState& h = Heartbeats();
  TExternalPeriodicEvent* event;
  THeartbeatPinger* pinger;
  {
    TCSGuard g(h.Lock);
    h.Alive = false;
    h.Clients.clear();
    event = h.Event;
    pinger = h.Pinger;
    h.Event = nullptr;
    h.Pinger = nullptr;
  }
  if (event) {
    event->Unregister();
    event->Free();
  }
  if (pinger) pinger->Free();
}

void KVNXClient_Init() {
  THeartbeatState& h = Heartbeats();
  TCSGuard g(h.Lock);
  h.Alive = true;
}

namespace {

[[noreturn]] void Dropped() {
  throw wyx::ETransportError(u"Connection dropped unexpectedly");
}

}  // namespace

UnicodeString IntToStrThousands(Int64 v) {
  const bool negative = v < 0;
  UInt64 u = negative ? 0 - static_cast<UInt64>(v) : static_cast<UInt64>(v);
  UnicodeString s;
  int digits = 0;
  do {
    if (digits > 0 && digits % 3 == 0) s.insert(s.begin(), u',');
    s.insert(s.begin(), static_cast<char16_t>(u'0' + u % 10));
    u /= 10;
    ++digits;
  } while (u);
  if (negative) s.insert(s.begin(), u'-');
  return s;
}

// ---- TKVNXCallback ----

TKVNXCallback::~TKVNXCallback() {
  SetRequest(nullptr);
  SetResponse(nullptr);
}

TKVNXPacket* TKVNXCallback::GetResponse() {
  if (!FResponse) FResponse = New<TKVNXPacket>();
  return FResponse;
}

void TKVNXCallback::SetResponse(TKVNXPacket* p) {
  if (FResponse && FResponse != p) FResponse->Free();
  FResponse = p;
}

void TKVNXCallback::SetRequest(TKVNXPacket* p) {
  if (FRequest && FRequest != p) FRequest->Free();
  FRequest = p;
}

// ---- TGenericKVNXClient: life ----

TGenericKVNXClient::TGenericKVNXClient() {
  TransactionTimeout = DefaultTransactionTimeout;
  FCallback = new TKVNXCallback(this);
  FSenderReceiver = MakeHolder<TKVNXSenderReceiver>(New<TKVNXSenderReceiver>());
}

TGenericKVNXClient::~TGenericKVNXClient() {
  StopHeartbeat();
  delete FCallback;
}

void TGenericKVNXClient::Init() {
  inherited::Init();
  // The application setting "KVNXTransactionTimeout" (ms) replaces the default when it holds a positive
  // number; owners may still set another value before connecting.
  TAppParams* params = NeedAppParams();
  try {
    const Int64 ms =
        params->GetItemEx(u"KVNXTransactionTimeout", static_cast<Int64>(DefaultTransactionTimeout));
    if (ms > 0 && ms <= 0x7FFFFFFF) TransactionTimeout = static_cast<LongInt>(ms);
  } catch (const Exception& e) {
    Log(this, u"KVNXTransactionTimeout ignored: " + e.Message());
  }
  NoNeedAppParams(params);
}

void TGenericKVNXClient::Detach() {
  if (!FDetachedOnce) {
    FDetachedOnce = true;
    StopHeartbeat();
    delete FCallback;
    FCallback = nullptr;
    if (TSimpleAbstractConnection* c = GetConnection()) {
      try {
        c->Disconnect();
      } catch (const Exception&) {
      }
    }
    if (TKVNXSenderReceiver* sr = GetSenderReceiver()) sr->SetConnection(nullptr);
    FConnection = nullptr;
    FSenderReceiver = nullptr;
  }
  inherited::Detach();
}

UnicodeString TGenericKVNXClient::GetDebugTag() {
  TObjectLockGuard g(this);
  return FDebugTag;
}

void TGenericKVNXClient::SetDebugTag(const UnicodeString& tag) {
  TObjectLockGuard g(this);
  FDebugTag = tag;
}

LongWord TGenericKVNXClient::GetSupportedPlatformOptions() {
  LongWord options = KVNX_OPTION_COMPRESSION | KVNX_OPTION_STREAMING;
  if (PEA()) options |= KVNX_OPTION_HEARTBEAT;
  return options;
}

void TGenericKVNXClient::SetLastError(LongInt, const UnicodeString& message) {
  SetLastError(message);
}

void TGenericKVNXClient::SetLastError(const UnicodeString& message) {
  TObjectLockGuard g(this);
  FLastError = message;
}

UnicodeString TGenericKVNXClient::GetLastError() {
  TObjectLockGuard g(this);
  return FLastError;
}

// ---- connection ----

TSimpleAbstractConnection* TGenericKVNXClient::CreateConnection() {
  return New<TSimpleTCPConnection>();
}

TSimpleAbstractConnection* TGenericKVNXClient::NeedConnection() {
  if (!FConnection) {
    TSimpleAbstractConnection* c = CreateConnection();
    c->SetHostName(Host);
    c->SetEndPoint(EndPoint);
    FConnection = MakeHolder<TSimpleAbstractConnection>(c);
  }
  return GetConnection();
}

bool TGenericKVNXClient::Connected() {
  TSimpleAbstractConnection* c = GetConnection();
  return c && c->GetConnected();
}

void TGenericKVNXClient::CheckConnected() {
  if (TSimpleAbstractConnection* c = GetConnection()) c->CheckConnected();
}

bool TGenericKVNXClient::Connect() {
  if (Connected()) return true;
  TSimpleAbstractConnection* c = NeedConnection();
  if (c->GetConnected()) return true;
  InitPlatformOptions();
  bool ok = false;
  try {
    StopHeartbeat();
    if (c->GetConnected()) c->Disconnect();
    ok = c->Connect();
    // The client's sender/receiver keeps its options at 0: its streaming packets are never compressed
    // (the server's are, as negotiated).
    if (TKVNXSenderReceiver* sr = GetSenderReceiver()) sr->SetConnection(FConnection);
  } catch (...) {
    try {
      c->Disconnect();
    } catch (const Exception&) {
    }
    throw;
  }
  // Hello is done once for the life of the object: a reconnect keeps the options at 0x01 from above, so
  // it speaks the legacy forms without negotiating again.
  if (ok) OnHello();
  return ok;
}

void TGenericKVNXClient::Disconnect() {
  StopHeartbeat();
  TObjectLockGuard g(this);
  if (TSimpleAbstractConnection* c = GetConnection()) c->Disconnect();
  if (TKVNXSenderReceiver* sr = GetSenderReceiver()) sr->SetConnection(nullptr);
  FConnection = nullptr;
}

TKVNXPacket* TGenericKVNXClient::CreateSupportedPacket() {
  TKVNXPacket* p = New<TKVNXPacket>();
  p->SetPlatformOptions(GetPlatformOptions());
  return p;
}

TKVNXPacket* TGenericKVNXClient::NeedPacket() {
  return CreateSupportedPacket();
}

void TGenericKVNXClient::OnHello() {
  if (FHelloDone) return;
  const LongWord supported = GetSupportedPlatformOptions();
  // One negotiation exchange; waits for the reply unless it is the switch to streaming.
  const auto exchange = [&](LongInt id, LongWord packetOptions, const UnicodeString& text,
                            const UnicodeString& context, LongWord offered, bool wait) {
    TKVNXPacket* p = New<TKVNXPacket>();
    p->SetPlatformOptions(packetOptions);
    p->AddLong(id);
    p->AddLong(0);
    p->AddString(text);
    p->AddString(context);
    p->AddLong(static_cast<LongInt>(offered));
    const bool ok = Transact(p, 300000, nullptr, !wait);
    TOwned<TKVNXPacket> reply(p);
    if (!wait) return;
    if (ok && reply) {
      if (!reply->GetResult()) {
        ++FErrorCount;
        Busted();
        throw wyx::EServerError(reply->GetMessage());
      }
      if (reply->GetDataCount() > 5)
        SetPlatformOptions(static_cast<LongWord>(reply->GetData(5).AsInt64()));
      else
        FPlatformOptions = 0;
    } else {
      FPlatformOptions = 0;
    }
  };
  exchange(KVNX_FUNCTION_NEGOTIATE, 0, u"", u"", supported & ~LongWord(KVNX_OPTION_STREAMING), true);
  exchange(KVNX_FUNCTION_NEGOTIATE, GetPlatformOptions(), ServiceName, GetContext(), supported, true);
  if (GetPlatformOptions() & KVNX_OPTION_STREAMING) {
    exchange(KVNX_FUNCTION_STREAMING, GetPlatformOptions(), u"", u"", supported, false);
    FStreamingSwitched = true;
  }
  FHelloDone = true;
  SetHeartbeat(FStreamingSwitched && (GetPlatformOptions() & KVNX_OPTION_HEARTBEAT) != 0);
}

// ---- heartbeats ----

void TGenericKVNXClient::SetHeartbeat(bool on) {
  THeartbeatState& h = Heartbeats();
  TCSGuard g(h.Lock);
  if (!h.Alive) return;
  FHeartbeat = on;
  auto it = std::find(h.Clients.begin(), h.Clients.end(), this);
  if (!on) {
    if (it != h.Clients.end()) h.Clients.erase(it);
    return;
  }
  if (it == h.Clients.end()) h.Clients.push_back(this);
  if (!h.Event && PEA()) {
    h.Pinger = new THeartbeatPinger();
    h.Event = New<TExternalPeriodicEvent>();
    h.Event->Interval = HeartbeatIntervalMs;
    h.Event->RunInGUIThread = false;
    THeartbeatPinger* pinger = h.Pinger;
    h.Event->OnExecute = [pinger](TExternalPeriodicEvent* e) { pinger->PingAll(e); };
    PEA()->Add(h.Event);
  }
}

void THeartbeatPinger::PingAll(TExternalPeriodicEvent*) {
  THeartbeatState& h = Heartbeats();
  TCSGuard g(h.Lock);
  for (TGenericKVNXClient* c : h.Clients) {
    // A client in a call holds its lock: it is skipped this round, never waited for.
    if (!c->TryLock()) continue;
    try {
      if (c->GetHeartbeat())
        if (TKVNXSenderReceiver* sr = c->GetSenderReceiver())
          sr->TrySendHeartbeat(TGenericKVNXClient::HeartbeatIdleMs);
    } catch (const Exception& e) {
      Log(u"KVNX heartbeat to " + c->Host + u":" + c->EndPoint + u" failed: " + e.Message());
    }
    c->Unlock();
  }
}

void KVNXPingAllClients() {
  THeartbeatPinger pinger;
  pinger.PingAll(nullptr);
}

TExternalPeriodicEvent* KVNXHeartbeatEvent() {
  THeartbeatState& h = Heartbeats();
  TCSGuard g(h.Lock);
  return h.Event;
}

NativeInt KVNXHeartbeatClientCount() {
  THeartbeatState& h = Heartbeats();
  TCSGuard g(h.Lock);
  return static_cast<NativeInt>(h.Clients.size());
}

// ---- pool hooks ----

bool TGenericKVNXClient::ShouldGive() {
  if (!inherited::ShouldGive()) return false;
  const Int64 now = GetTicker();
  if (FLastHandedOut != 0 && now - FLastHandedOut >= GiveAgeLimitMs) return false;
  try {
    if (!Connect()) return false;
  } catch (const Exception& e) {
    Log(this, u"Connect before hand-out failed: " + e.Message());
    return false;
  }
  FLastHandedOut = now != 0 ? now : 1;
  return true;
}

bool TGenericKVNXClient::ShouldReturn() {
  return FErrorCount.load() == 0 && !IsBusted.load();
}

// ---- legacy calls ----

void TGenericKVNXClient::WritePacket(TKVNXPacket* packet) {
  TNetworkBuffer* b = packet->GetEncryptedBuffer();
  const Int64 n = packet->GetPackedLength();
  TSimpleAbstractConnection* c = GetConnection();
  if (!c) Dropped();
  c->CheckConnected();
  c->SendData(b->GetData(), static_cast<LongInt>(n), true);
  c->Flush();
}

void TGenericKVNXClient::DoProgress(TKVNXPacket* packet) {
  if (!OnProgress) return;
  packet->SeqSeek(0);
  const UnicodeString message = packet->SeqRead().AsString();
  const UnicodeString debugLog = packet->SeqRead().AsString();
  const LongInt pos = static_cast<LongInt>(packet->SeqRead().AsInt64());
  const LongInt max = static_cast<LongInt>(packet->SeqRead().AsInt64());
  OnProgress(message, debugLog, pos, max);
}

void TGenericKVNXClient::DoProgressClose() {
  if (OnProgress) OnProgress(u"", u"", 0, 0);
}

void TGenericKVNXClient::DispatchCallback(TKVNXCallback*) {
  throw ECritical(u"callbacks are disabled/deprecated");
}

TKVNXPacket* TGenericKVNXClient::ReadOnePacket(Int64 bodyIdleMs, bool checkMarker, Int64 firstWaitMs,
                                               const UnicodeString& lateMessage) {
  TSimpleAbstractConnection* c = GetConnection();
  if (!c) Dropped();
  // The header: exactly 18 bytes; a silence of 60 s inside it ends the connection.
  Byte header[KVNX_HEADER_SIZE];
  Int64 got = 0;
  while (got < KVNX_HEADER_SIZE) {
    // The wait reads the bytes too where the connection can (no readiness wait before the read).
    Int64 r = 0;
    if (got == 0) {
      if (!c->WaitAndRead(header, KVNX_HEADER_SIZE, firstWaitMs, r)) throw wyx::ETransportError(lateMessage);
    } else if (!c->WaitAndRead(header + got, KVNX_HEADER_SIZE - got, 60000, r)) {
      c->Disconnect();
      throw wyx::ETransportError(u"Connection dropped during header read");
    }
    if (r == 0) r = c->ReadData(header + got, KVNX_HEADER_SIZE - got);
    if (r <= 0) throw wyx::ETransportError(u"Client disconnected");
    got += r;
  }
  LongWord marker;
  LongWord packed;
  std::memcpy(&marker, header, 4);
  std::memcpy(&packed, header + 4, 4);
  if (checkMarker && marker != KVNX_PACKET_MARKER)
    throw wyx::ETransportError(u"packet marker invalid found " + MemoryToHex(header, KVNX_HEADER_SIZE));
  // Checked before anything is allocated for the body.
  if (packed < KVNX_MIN_PACKED || packed > KVNX_MAX_PACKED)
    throw wyx::ETransportError(u"bad packed length " + IntToStrThousands(packed));
  auto* block = static_cast<Byte*>(std::malloc(packed));
  if (!block) throw std::bad_alloc();
  try {
    std::memcpy(block, header, KVNX_HEADER_SIZE);
    Int64 have = KVNX_HEADER_SIZE;
    Int64 idleSince = GetTicker();
    while (have < packed) {
      if (!c->WaitForData(1000)) {
        if (GetTicker() - idleSince > bodyIdleMs) {
          c->Disconnect();
          throw wyx::ETransportError(u"Connection dropped during header read");
        }
        continue;
      }
      const Int64 r = c->ReadData(block + have, std::min<Int64>(8000, packed - have));
      if (r <= 0) throw wyx::ETransportError(u"Client disconnected");
      have += r;
      idleSince = GetTicker();
    }
  } catch (...) {
    std::free(block);
    throw;
  }
  TKVNXPacket* p = nullptr;
  try {
    p = CreateSupportedPacket();
  } catch (...) {
    std::free(block);
    throw;
  }
  p->Initialize();
  p->AssignBuffer(block, packed);
  p->SetIsResponse(true);
  return p;
}

void TGenericKVNXClient::AnswerCallback(TKVNXPacket* request) {
  TKVNXCallback* cb = FCallback;
  cb->SetRequest(request);
  try {
    TKVNXPacket* r = cb->GetResponse();
    r->SetPlatformOptions(GetPlatformOptions());
    r->SetIsResponse(true);
    r->AddShort(static_cast<SmallInt>(request->GetData(0).AsInt64()));
    r->AddLong(static_cast<LongInt>(request->GetData(1).AsInt64()));
    r->AddBoolean(true);
    r->AddShort(0);
    r->AddString(u"");
    DispatchCallback(cb);
    r->SetPacketType(KVNX_PACKET_CALLBACK_ANSWER);
    WritePacket(r);
  } catch (...) {
    cb->SetRequest(nullptr);
    cb->SetResponse(nullptr);
    throw;
  }
  cb->SetRequest(nullptr);
  cb->SetResponse(nullptr);
}

bool TGenericKVNXClient::HandleIncoming(TKVNXPacket*& incoming) {
  TOwned<TKVNXPacket> p(incoming);
  incoming = nullptr;
  switch (p->GetPacketType()) {
    case KVNX_PACKET_PROGRESS:
      DoProgress(p.get());
      return false;
    case KVNX_PACKET_CALLBACK:
      AnswerCallback(p.release());
      return false;
    default:
      DoProgressClose();
      incoming = p.release();
      return true;
  }
}

bool TGenericKVNXClient::Transact2(TKVNXPacket* request, TKVNXPacket*& answer, Int64 timeoutMs,
                                   bool sendOnly) {
  TObjectLockGuard g(this);
  answer = nullptr;
  if (timeoutMs == 0) timeoutMs = 300000;
  if (!GetConnection()) Dropped();
  WritePacket(request);
  if (!GetConnection()) Dropped();
  if (sendOnly) return true;
  const UnicodeString late = u"Server did not respond in time " + IntToStr(timeoutMs);
  for (;;) {
    TKVNXPacket* p = ReadOnePacket(TransactionTimeout, true, timeoutMs, late);
    if (HandleIncoming(p)) {
      answer = p;
      return true;
    }
  }
}

bool TGenericKVNXClient::Transact(TKVNXPacket*& packet, Int64 timeoutMs, TStringList* list, bool sendOnly) {
  TObjectLockGuard g(this);
  ++FActiveTransactions;
  TOwned<TKVNXPacket> request(packet);
  packet = nullptr;
  if (timeoutMs == -1) timeoutMs = TransactionTimeout;
  TKVNXPacket* answer = nullptr;
  bool ok = false;
  std::exception_ptr error;
  try {
    ok = Transact2(request.get(), answer, timeoutMs, sendOnly);
  } catch (const Exception& e) {
    Log(this, u"Exception from server: " + e.Message(), u"error");
    if (answer) {
      try {
        answer->GetDecryptedBuffer()->SaveDebugPacket(e.Message());
      } catch (const Exception&) {
      }
    }
    error = std::current_exception();
  }
  packet = answer;
  try {
    if (error) {
      // A late answer must never be read as the answer to a later request: the link is dropped and the
      // client is never handed out again.
      Disconnect();
      Busted();
    }
    if (!sendOnly) {
      if (!answer) {
        Disconnect();
        Busted();
        throw wyx::ETransportError(
            u"connection broken while expecting KVNX response, no packet was returned from Transact2");
      }
      if (list) list->Add(answer->GetDebugMessage());
    }
  } catch (...) {
    --FActiveTransactions;
    throw;
  }
  --FActiveTransactions;
  if (error) std::rethrow_exception(error);
  if (!ok) return false;
  if (sendOnly) return true;
  if (!answer->GetIsResponse()) throw Exception(u"Server did not respond");
  if (!answer->GetResult()) SetLastError(answer->GetErrorCode(), answer->GetMessage());
  return true;
}

bool TGenericKVNXClient::BeginTransact2(TKVNXPacket* packet, TKVNXPacket*& answer) {
  Lock();
  answer = nullptr;
  TOwned<TKVNXPacket> request(packet);
  try {
    CheckConnected();
    if (!Connect()) return false;  // the lock stays held for EndTransact2
    if (!GetConnection()) Dropped();
    WritePacket(request.get());
    if (!GetConnection()) Dropped();
    return true;
  } catch (...) {
    try {
      Disconnect();
    } catch (const Exception&) {
    }
    Busted();
    Unlock();
    throw;
  }
}

bool TGenericKVNXClient::EndTransact2(TKVNXPacket*& answer, bool skipRead) {
  struct TUnlockAtEnd {
    TGenericKVNXClient* C;
    ~TUnlockAtEnd() noexcept(false) { C->Unlock(); }
  } unlock{this};
  answer = nullptr;
  if (skipRead) return true;
  const Int64 t = TransactionTimeout < 1 ? 300000 : TransactionTimeout;
  try {
    for (;;) {
      TSimpleAbstractConnection* c = GetConnection();
      if (!c) Dropped();
      TKVNXPacket* p = ReadOnePacket(t, false, t, u"Server did not respond in time");
      if (HandleIncoming(p)) {
        answer = p;
        return true;
      }
    }
  } catch (...) {
    try {
      Disconnect();
    } catch (const Exception&) {
    }
    Busted();
    throw;
  }
}

void RegisterUnit_KVNXClient() {
  Init().RegisterProcs(u"KVNXClient", &KVNXClient_Init, &KVNXClient_Finalize, u"PeriodicEvents");
}

}  // namespace zp
