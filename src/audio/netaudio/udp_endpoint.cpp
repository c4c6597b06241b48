/*
 * Sends and receives IPv4 datagrams over one bound socket, either directly by the caller or
 * through a pooled listener thread. Opening binds the socket and keeps its real port. Listening
 * then needs that open socket, and the thread repeats one bounded receive followed by the idle
 * callback. Both callbacks therefore run on the listener thread, so whatever they share with other
 * threads needs its own protection. Closing stops the listener before it gives up the socket.
 */
#include "audio/netaudio/udp_endpoint.h"

#include <cstring>

#include "foundation/base/sysutils.h"
#include "foundation/base/utf.h"
#include "foundation/base/log.h"
#include "foundation/threads/managed_thread.h"
#include "foundation/threads/thread_pool.h"

namespace zp {

// The listener: one wait slice and its datagram per work cycle, cycling until stopped.
class TUdpListenerThread : public TManagedThread {
  ZP_CLASS(TUdpListenerThread, TManagedThread)
 public:
  TUdpEndpoint* Endpoint = nullptr;
  TUdpReceiveProc OnReceive;
  TUdpIdleProc OnIdle;

 protected:
  void DoExecute() override {
    if (!Endpoint || StopRequested()) return;
    Endpoint->ReceiveOnce(TUdpEndpoint::SLICE_MS, OnReceive);
    if (OnIdle) OnIdle();
  }
};

UnicodeString TUdpPeer::Host() const {
  return UTF8ToString(SockFormatIPv4(Addr.AddrNet));
}

Word TUdpPeer::Port() const {
  return Addr.Port;
}

// The port is stored before the host is parsed, so out is changed even when this returns false.
bool TUdpPeer::Make(const UnicodeString& host, Word port, TUdpPeer& out) {
  out.Addr = {};
  out.Addr.Port = port;
  return SockParseIPv4Strict(StringToUTF8(host), out.Addr.AddrNet);
}

TUdpEndpoint::~TUdpEndpoint() {
  Close();
}

bool TUdpEndpoint::Open(const UnicodeString& address, Word port) {
  // Any earlier socket goes first, so a failed open leaves the endpoint closed, not on its old
  // address.
  Close();
  TUdpPeer local;
  if (!TUdpPeer::Make(address, port, local)) {
    Log(u"UDP: invalid bind address " + address);
    return false;
  }
  const int s = SockCreate(SockFamilyValue(sfInet), SockTypeValue(stDgramSock), 0);
  if (s < 0) {
    Log(u"UDP: socket failed: " + UTF8ToString(std::strerror(SockLastError())));
    return false;
  }
  SockSetOption(s, soReuseAddr, 1);
  if (SockBind4(s, local.Addr) != 0) {
    // Saved at once, because later calls, including the formatting of the message, may overwrite
    // the last error.
    const int e = SockLastError();
    UnicodeString msg =
        u"UDP: cannot bind " + address + u":" + IntToStr(port) + u": " + UTF8ToString(std::strerror(e));
    if (SockErrorIsAccessDenied(e))
      msg +=
          u" (ports below 1024 need cap_net_bind_service: setcap cap_net_bind_service=+ep <program>, or "
          u"lower net.ipv4.ip_unprivileged_port_start)";
    Log(msg);
    SockClose(s);
    return false;
  }
  TSocketAddress4 bound;
  SockGetLocal4(s, bound);
  FBoundPort = bound.Port;
  FSocket = s;
  return true;
}

void TUdpEndpoint::Close() {
  // The listener polls this descriptor, so it has to end before the close; the system could
  // otherwise give the same number to another file while the thread still uses it.
  StopListening();
  if (FSocket >= 0) SockClose(FSocket);
  FSocket = -1;
  FBoundPort = 0;
}

bool TUdpEndpoint::SendBuffer(const TUdpPeer& peer, const void* data, NativeInt length) {
  if (FSocket < 0 || length < 0 || length > MAX_DATAGRAM) return false;
  // A length of 0 is valid and sends an empty datagram, which counts as success when the call
  // returns 0.
  return SockSendTo4(FSocket, data, length, peer.Addr, 0) == length;
}

bool TUdpEndpoint::ReceiveOnce(int timeoutMs, const TUdpReceiveProc& proc) {
  if (FSocket < 0) return false;
  TSockPollEntry p{FSocket, spIn, 0};
  if (SockPoll(&p, 1, timeoutMs) <= 0 || !(p.REvents & spIn)) return false;
  Byte buf[MAX_DATAGRAM];
  TUdpPeer peer;
  const NativeInt n = SockRecvFrom4(FSocket, buf, sizeof buf, peer.Addr, sflDontWait | sflTrunc);
  if (n < 0) return false;
  // With the truncation flag the call reports the datagram's full length: one of 3000 bytes gives
  // n = 3000 although buf holds only 2048.
  if (n > MAX_DATAGRAM) {  // cut off by the buffer: not one of ours
    ++Dropped;
    return true;
  }
  if (proc) proc(buf, n, peer);
  return true;
}

void TUdpEndpoint::StartListening(TUdpReceiveProc onReceive, TUdpIdleProc onIdle) {
  // A second call while listening is ignored, and its callbacks are not taken over.
  if (FListener || FSocket < 0) return;
  auto* t = TPM()->NeedThread<TUdpListenerThread>(nullptr);
  t->Endpoint = this;
  t->OnReceive = std::move(onReceive);
  t->OnIdle = std::move(onIdle);
  t->SetName(u"UDP listener :" + IntToStr(FBoundPort));
  t->Loop = true;
  FListener = t;
  t->Start();
}

void TUdpEndpoint::StopListening() {
  if (!FListener) return;
  TUdpListenerThread* t = FListener;
  FListener = nullptr;
  auto* pool = TPM();
  if (!pool) return;  // the pool has been shut down, and its threads with it
  // Back in its pool the thread may be handed out at once; whoever takes it sets every field again.
  pool->NoNeedThread(t);
}

}  // namespace zp
