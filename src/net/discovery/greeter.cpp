#include "net/discovery/greeter.h"

#include <cstdlib>
#include <cstring>
#include <mutex>

#include "foundation/base/log.h"
#include "foundation/base/sysutils.h"
#include "foundation/base/utf.h"
#include "foundation/commands/command_processor.h"
#include "foundation/objects/orderly_init.h"
#include "foundation/platform/sockets.h"
#include "foundation/threads/thread_pool.h"
#include "net/rpc/multiplexer_module.h"
#include "net/server/address_helpers.h"
#include "foundation/base/exceptions.h"

namespace zp {

namespace {

std::atomic<int> gLoopbackOnly{-1};
// The running greeter; gGreeterLock is held while it is handed over and while a registration uses it,
// so the greeter never goes while a service of this process is being advertised through it.
std::recursive_mutex gGreeterLock;
TGreeter* gGreeter = nullptr;
TPeriodicGreeting* gPeriodic = nullptr;

}  // namespace

void SetDiscoveryLoopbackOnly(bool on) {
  gLoopbackOnly = on ? 1 : 0;
}

bool GetDiscoveryLoopbackOnly() {
  const int v = gLoopbackOnly.load();
  if (v >= 0) return v == 1;
  const char* e = std::getenv("ZELTO_TEST_LOOPBACK_ONLY");
  return e && std::strcmp(e, "1") == 0;
}

LongInt DiscoveryPortFromEnvironment() {
  const char* e = std::getenv("VUREV_DISCOVERY_PORT");
  if (!e || !*e) return 1112;
  Integer v = 0;
  if (!TryStrToInt(UTF8ToString(e), v)) v = 0;
  if (v < 1 || v > 65535) throw EConvertError(u"VUREV_DISCOVERY_PORT must be between 1 and 65535");
  return v;
}

// ---- TDiscoverySocket -----------------------------------------------------------------------------

// Waits on its socket in slices of at most 200 ms (a stop is seen promptly) and hands each datagram on.
class TDiscoveryListenerThread : public TManagedThread {
  ZP_CLASS(TDiscoveryListenerThread, TManagedThread)
 public:
  std::atomic<TDiscoverySocket*> Socket{nullptr};

 protected:
  void DoExecute() override {
    TDiscoverySocket* s = Socket.load();
    if (!s || StopRequested()) return;
    const int h = s->FSocket.load();
    if (h < 0) return;
    TSockPollEntry p{h, spIn, 0};
    if (SockPoll(&p, 1, 200) <= 0 || !(p.REvents & spIn)) return;
    FBuffer.resize(static_cast<size_t>(TDiscoverySocket::MaxDatagram));
    TSocketAddress4 from{};
    const NativeInt n =
        SockRecvFrom4(h, FBuffer.data(), TDiscoverySocket::MaxDatagram, from, sflDontWait | sflTrunc);
    // A datagram longer than the buffer is never handed on cut off.
    if (n < 0 || n > TDiscoverySocket::MaxDatagram) return;
    if (!s->OnRead) return;
    try {
      s->OnRead(FBuffer.data(), n, UTF8ToString(SockFormatIPv4(from.AddrNet)), from.Port);
    } catch (const std::exception& e) {
      // One bad datagram is logged and dropped; the listener goes on.
      Log(this, u"Discovery datagram dropped: " + ExceptionMessage(e));
    }
  }

 private:
  std::vector<Byte> FBuffer;
};

void TDiscoverySocket::Detach() {
  if (Detached) return;
  Close();
  inherited::Detach();
}

bool TDiscoverySocket::Open(const UnicodeString& address, Word port) {
  Close();
  TSocketAddress4 local{};
  local.Port = port;
  if (!address.empty() && !SockParseIPv4Strict(StringToUTF8(address), local.AddrNet)) {
    LastError = 0;
    return false;
  }
  const int s = SockCreate(SockFamilyValue(sfInet), SockTypeValue(stDgramSock), 0);
  if (s < 0) {
    LastError = SockLastError();
    return false;
  }
  SockSetOption(s, soReuseAddr, 1);
  SockSetOption(s, soBroadcast, 1);
  if (SockBind4(s, local) != 0) {
    LastError = SockLastError();
    SockClose(s);
    return false;
  }
  TSocketAddress4 bound{};
  SockGetLocal4(s, bound);
  FBoundPort = bound.Port;
  FSocket = s;
  auto* t = TPM()->NeedThread<TDiscoveryListenerThread>(this);
  t->Socket = this;
  t->Loop = true;
  t->SetName(u"Discovery :" + IntToStr(FBoundPort));
  FListener = t;
  t->SetHasWork(true);
  t->Start();
  return true;
}

void TDiscoverySocket::Close() {
  if (FListener) {
    TDiscoveryListenerThread* t = FListener;
    FListener = nullptr;
    t->Stop(false);
    t->SafeWaitFor(-1);
    t->Socket = nullptr;
    if (TPM()) TPM()->NoNeedThread(t);
  }
  const int s = FSocket.exchange(-1);
  if (s >= 0) SockClose(s);
  FBoundPort = 0;
}

void TDiscoverySocket::SendTo(const UnicodeString& host, Word port, const std::string& bytes) {
  TSocketAddress4 to{};
  to.Port = port;
  if (!SockParseIPv4Strict(StringToUTF8(host), to.AddrNet) && !SockResolve4(StringToUTF8(host), to.AddrNet))
    throw ECritical(u"Discovery: cannot send to " + host);
  const auto* a = reinterpret_cast<const Byte*>(&to.AddrNet);
  if (GetDiscoveryLoopbackOnly() && a[0] != 127)
    throw ECritical(u"Discovery: refused to send to " + host + u" outside loopback (loopback-only mode)");
  const int s = FSocket.load();
  if (s < 0) throw ECritical(u"Discovery: the socket is not open");
  const NativeInt n = SockSendTo4(s, bytes.data(), static_cast<NativeInt>(bytes.size()), to, 0);
  if (n != static_cast<NativeInt>(bytes.size()))
    throw ECritical(u"Discovery: send to " + host + u":" + IntToStr(port) + u" failed (errno " +
                    IntToStr(SockLastError()) + u")");
}

// ---- TGreeter ---------------------------------------------------------------------------------------

void TGreeter::Detach() {
  if (Detached) return;
  Stop();
  inherited::Detach();
}

void TGreeter::Start(const TGreeterConfig& config) {
  Stop();
  FConfig = config;
  if (!FConfig.Registry) FConfig.Registry = Skills();
  if (!FConfig.Registry) throw ECritical(u"Discovery needs a skills registry");
  auto read = [this](const Byte* d, NativeInt n, const UnicodeString& a, Word p) { DoUDPRead(d, n, a, p); };
  FSender = New<TDiscoverySocket>();
  FSender->OnRead = read;
  if (!FSender->Open(FConfig.SenderAddress, 0)) {
    const int err = FSender->LastError;
    Stop();
    throw ECritical(u"Discovery: the sender socket cannot be opened (errno " + IntToStr(err) + u")");
  }
  FListener = New<TDiscoverySocket>();
  FListener->OnRead = read;
  if (!FListener->Open(FConfig.ListenAddress, static_cast<Word>(FConfig.ListenPort))) {
    Log(this, u"Discovery listener unavailable on port " + IntToStr(FConfig.ListenPort) +
                  u"; continuing active discovery through the sender socket: errno " +
                  IntToStr(FListener->LastError));
    FListener->Free();
    FListener = nullptr;
  }
}

void TGreeter::Stop() {
  if (FListener) FListener->Free();
  FListener = nullptr;
  if (FSender) FSender->Free();
  FSender = nullptr;
}

void TGreeter::Send(const UnicodeString& host, Word port, const char* header, const std::string& payload) {
  if (!FSender) throw ECritical(u"Discovery: the greeter is not started");
  FSender->SendTo(host, port, std::string(header, 5) + payload);
}

void TGreeter::DoUDPRead(const Byte* data, NativeInt length, const UnicodeString& peerAddress,
                         Word peerPort) {
  if (length < 5) return;
  TGreeterPacketHeader h;
  std::memcpy(h.Bytes, data, 5);
  const std::string payload(reinterpret_cast<const char*>(data) + 5, static_cast<size_t>(length - 5));
  // Every payload is read as a whole skill text before anything is registered or answered: a text that
  // does not read raises here and changes nothing.
  TSkills* reg = FConfig.Registry;
  if (h.IsVurev()) {
    Announce(peerAddress, peerPort);
  } else if (h.IsWassup()) {
    reg->RegisterSkill(UTF8ToString(payload), peerAddress, peerPort);
  } else if (h.IsValid()) {
    reg->MarkValid(UTF8ToString(payload), peerAddress, peerPort, true);
  } else if (h.IsInval()) {
    // Only the instance a remote skill was heard from may withdraw it, and never a local skill.
    reg->RemoveRemote(UTF8ToString(payload), peerAddress);
  } else if (h.IsCheck()) {
    if (reg->HasLocal(UTF8ToString(payload), true)) AnnounceValid(peerAddress, peerPort, payload);
  }
}

void TGreeter::Announce(const UnicodeString& host, Word port) {
  ScrubSkills();
  IPtr<IHolder<TStringList>> list = FConfig.Registry->GetSkillList(!FConfig.GossipRemoteSkills);
  TStringList* l = list->o();
  for (NativeInt i = 0; i < l->GetCount(); ++i) {
    if (i > 0) {
      if (ApplicationShutdown.load()) return;
      Sleep(FConfig.AnnounceGapMs);
    }
    if (!FSender || ApplicationShutdown.load()) return;
    Send(host, port, "wasup", StringToUTF8(l->GetStrings(i)));
  }
}

void TGreeter::AnnounceValid(const UnicodeString& host, Word port, const std::string& text) {
  ScrubSkills();
  Send(host, port, "valid", text);
}

void TGreeter::CheckValid(const TSkillInfo& info) {
  // Sent to the address the skill was heard from: the host named inside a peer's text is not trusted
  // as a destination, and on this platform it names the loopback address anyway.
  try {
    Send(info.Address, static_cast<Word>(info.CheckPort), "check", StringToUTF8(info.ToString()));
  } catch (const std::exception&) {
  }
}

void TGreeter::ScrubSkills() {
  for (const TSkillInfo& info : FConfig.Registry->GetSkillListToCheck()) CheckValid(info);
  FConfig.Registry->ScrubSkills();
}

void TGreeter::LookForSkills(Int64) {
  const Word port = static_cast<Word>(FConfig.ListenPort);
  for (const UnicodeString& target : FConfig.BroadcastTargets) {
    Send(target, port, "vurev", "");
    Announce(target, port);
  }
  for (const UnicodeString& target : FConfig.GreetTargets) Send(target, port, "vurev", "");
}

void TGreeter::RegisterLocalSkill(const UnicodeString& name, LongInt number, const UnicodeString& endpoint,
                                  const UnicodeString& skillType) {
  FConfig.Registry->RegisterLocalSkill(GetSenderPort(), name, number, endpoint, skillType);
}

// ---- schedule and unit ------------------------------------------------------------------------------

void TcmdLookForSkills::DoExecute() {
  Target->LookForSkills(0);
  Target->ScrubSkills();
}

void TPeriodicGreeting::DoExecute() {
  Interval = 8000;
  auto* c = New<TcmdLookForSkills>();
  c->Target = Target;
  SetCommand(c);
  c->Start();
}

TGreeter* Greeter() {
  std::lock_guard<std::recursive_mutex> g(gGreeterLock);
  return gGreeter;
}

void RegisterLocalSkill(const UnicodeString& name, LongInt number, const UnicodeString& endpoint,
                        const UnicodeString& skillType) {
  std::lock_guard<std::recursive_mutex> g(gGreeterLock);
  if (!gGreeter)
    throw ECritical(u"Skill registration too early, Greeter not started! check oinit dependencies.");
  gGreeter->RegisterLocalSkill(name, number, endpoint, skillType);
}

namespace {

// The multiplexer module's registration of its services while a greeter runs.
void AdvertiseForMultiplexer(const UnicodeString& name, LongInt number, const UnicodeString& endpoint,
                             const UnicodeString& skillType) {
  std::lock_guard<std::recursive_mutex> g(gGreeterLock);
  if (!gGreeter) {
    Log(u"Service discovery has stopped: " + name + u" (" + skillType + u") is not advertised");
    return;
  }
  gGreeter->RegisterLocalSkill(name, number, endpoint, skillType);
}

}  // namespace

void SetRunningGreeter(TGreeter* greeter) {
  {
    std::lock_guard<std::recursive_mutex> g(gGreeterLock);
    gGreeter = greeter;
  }
  SetSkillRegistrar(greeter ? TSkillRegistrar(&AdvertiseForMultiplexer) : TSkillRegistrar());
}

namespace {

void VurevStart() {
  TGreeterConfig config;
  config.ListenPort = DiscoveryPortFromEnvironment();
  IPtr<IHolder<TStringList>> b = GetBroadcastIPs();
  for (NativeInt i = 0; i < b->o()->GetCount(); ++i) config.BroadcastTargets.push_back(b->o()->GetStrings(i));
  auto* g = New<TGreeter>();
  try {
    g->Start(config);
  } catch (...) {
    g->Free();
    throw;
  }
  SetRunningGreeter(g);
  gPeriodic = New<TPeriodicGreeting>();
  gPeriodic->Target = g;
  PEA()->Add(gPeriodic);
  gPeriodic->Enabled = true;
}

void VurevPreShutdown() {
  if (gPeriodic) {
    if (PEA()) PEA()->Remove(gPeriodic);
    gPeriodic->Free();
    gPeriodic = nullptr;
  }
  if (TGreeter* g = Greeter()) {
    SetRunningGreeter(nullptr);
    g->Free();
  }
}

void VurevShutdown() {
  VurevPreShutdown();
}

void VurevLate() {}

}  // namespace

void RegisterUnit_vurev() {
  Init().RegisterProcs(u"vurev", &VurevStart, &VurevPreShutdown, &VurevShutdown, &VurevLate,
                       u"skill,better_indy,PeriodicEvents");
}

}  // namespace zp
