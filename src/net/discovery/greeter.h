// Service discovery: instances find each other's services with small UDP datagrams on one discovery
// port (1112 unless "VUREV_DISCOVERY_PORT" says otherwise). A datagram is a 5-byte header ("vurev"
// greeting, "wasup" announcement, "check" / "valid" validity check and answer, "inval") and, for all
// but the greeting, one skill's text. TGreeter listens on the discovery port and sends everything
// through a second socket on a system-chosen port, whose port is the check port of the local skills;
// both sockets hand what they receive to DoUDPRead on their own listener threads.
//
// The greeting targets are part of the greeter's configuration, so tests greet on loopback only; in
// loopback-only mode (ZELTO_TEST_LOOPBACK_ONLY=1, or SetDiscoveryLoopbackOnly) a datagram for an
// address outside 127.0.0.0/8 raises instead of leaving.
#pragma once

#include <atomic>
#include <functional>
#include <vector>

#include "foundation/commands/command.h"
#include "foundation/commands/periodic_events.h"
#include "foundation/threads/managed_thread.h"
#include "net/discovery/skills.h"

namespace zp {

class TDiscoveryListenerThread;

using TDiscoveryReadEvent =
    std::function<void(const Byte* data, NativeInt length, const UnicodeString& peerAddress, Word peerPort)>;

// One bound UDP socket with a listener thread from the master pool.
class TDiscoverySocket : public TBetterObject {
  ZP_CLASS(TDiscoverySocket, TBetterObject)
 public:
  static constexpr NativeInt MaxDatagram = 65536;

  void Detach() override;
  // Binds address:port (empty address: every interface; port 0: the system picks) with address reuse
  // and broadcast allowed, and starts the listener. False when the bind fails (errno in LastError).
  bool Open(const UnicodeString& address, Word port);
  void Close();
  bool GetActive() const { return FSocket.load() >= 0; }
  Word GetBoundPort() const { return FBoundPort; }
  int LastError = 0;
  // Sends one datagram; raises ECritical when it cannot leave (or, in loopback-only mode, would leave
  // the machine).
  void SendTo(const UnicodeString& host, Word port, const std::string& bytes);

  TDiscoveryReadEvent OnRead;

 private:
  friend class TDiscoveryListenerThread;
  std::atomic<int> FSocket{-1};
  Word FBoundPort = 0;
  TDiscoveryListenerThread* FListener = nullptr;
};

void SetDiscoveryLoopbackOnly(bool on);
bool GetDiscoveryLoopbackOnly();

// The discovery port: 1112, or the environment variable "VUREV_DISCOVERY_PORT" when set and not empty.
// Raises EConvertError "VUREV_DISCOVERY_PORT must be between 1 and 65535" for any other value.
LongInt DiscoveryPortFromEnvironment();

struct TGreeterConfig {
  // The registry (the global one when none).
  TSkills* Registry = nullptr;
  UnicodeString ListenAddress;
  LongInt ListenPort = 1112;
  UnicodeString SenderAddress;
  // Greeted and announced to on the discovery port: the broadcast addresses.
  std::vector<UnicodeString> BroadcastTargets;
  // Greeted only.
  std::vector<UnicodeString> GreetTargets{u"192.168.255.255", u"127.0.0.1"};
  // Between two announcements.
  Int64 AnnounceGapMs = 100;
  bool GossipRemoteSkills = true;
};

// The header of a datagram.
struct TGreeterPacketHeader {
  Byte Bytes[5] = {};
  void Init() { std::fill(Bytes, Bytes + 5, Byte{0}); }
  void SetVurev() { Set("vurev"); }
  void SetWassup() { Set("wasup"); }
  void SetCheck() { Set("check"); }
  void SetValid() { Set("valid"); }
  void SetInval() { Set("inval"); }
  bool IsVurev() const { return Is("vurev"); }
  bool IsWassup() const { return Is("wasup"); }
  bool IsCheck() const { return Is("check"); }
  bool IsValid() const { return Is("valid"); }
  bool IsInval() const { return Is("inval"); }

 private:
  void Set(const char* t) { std::copy(t, t + 5, Bytes); }
  bool Is(const char* t) const { return std::equal(Bytes, Bytes + 5, reinterpret_cast<const Byte*>(t)); }
};

class TGreeter : public TBetterObject {
  ZP_CLASS(TGreeter, TBetterObject)
 public:
  void Detach() override;
  // Opens the sender (failure raises) and the listener (a failed bind is logged and discovery goes on
  // through the sender).
  void Start(const TGreeterConfig& config);
  void Stop();

  void DoUDPRead(const Byte* data, NativeInt length, const UnicodeString& peerAddress, Word peerPort);
  void LookForSkills(Int64 unused = 0);
  void Announce(const UnicodeString& host, Word port);
  void AnnounceValid(const UnicodeString& host, Word port, const std::string& text);
  void CheckValid(const TSkillInfo& info);
  void ScrubSkills();
  void RegisterLocalSkill(const UnicodeString& name, LongInt number, const UnicodeString& endpoint,
                          const UnicodeString& skillType);

  TSkills* Registry() const { return FConfig.Registry; }
  Word GetSenderPort() const { return FSender ? FSender->GetBoundPort() : 0; }
  Word GetListenPort() const { return FListener ? FListener->GetBoundPort() : 0; }
  bool HasListener() const { return FListener && FListener->GetActive(); }

 private:
  void Send(const UnicodeString& host, Word port, const char* header, const std::string& payload);

  TGreeterConfig FConfig;
  TDiscoverySocket* FSender = nullptr;
  TDiscoverySocket* FListener = nullptr;
};

// The scheduled greeting: a pass every 8 s, never two at once.
class TPeriodicGreeting : public TPeriodicCommandEvent {
  ZP_CLASS(TPeriodicGreeting, TPeriodicCommandEvent)
 public:
  TGreeter* Target = nullptr;
  void DoExecute() override;
};

class TcmdLookForSkills : public TCommand {
  ZP_CLASS(TcmdLookForSkills, TCommand)
 public:
  TGreeter* Target = nullptr;
  void InitExpense() override { SetCPUExpense(0); }

 protected:
  void DoExecute() override;
};

// The running greeter, none before the unit "vurev" starts and after it ends.
TGreeter* Greeter();
// Hands over the running greeter (the unit "vurev" gives the one it starts, and nullptr before it frees
// it): while one runs, the multiplexer module's services are advertised through it (its skill registrar
// is installed); without one the module logs that nothing is advertised.
void SetRunningGreeter(TGreeter* greeter);
// Registers a local skill whose check port is the greeter's sender port; raises when no greeter runs.
void RegisterLocalSkill(const UnicodeString& name, LongInt number, const UnicodeString& endpoint,
                        const UnicodeString& skillType);
void RegisterUnit_vurev();

}  // namespace zp
