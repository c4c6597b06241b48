#include "audio/netaudio/udp_endpoint.h"

#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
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
  char buf[INET_ADDRSTRLEN] = {0};
  ::inet_ntop(AF_INET, &Addr.sin_addr, buf, sizeof buf);
  return UTF8ToString(buf);
}

Word TUdpPeer::Port() const {
  return ntohs(Addr.sin_port);
}

bool TUdpPeer::Make(const UnicodeString& host, Word port, TUdpPeer& out) {
  out.Addr = {};
  out.Addr.sin_family = AF_INET;
  out.Addr.sin_port = htons(port);
  return ::inet_pton(AF_INET, StringToUTF8(host).c_str(), &out.Addr.sin_addr) == 1;
}

TUdpEndpoint::~TUdpEndpoint() {
  Close();
}

bool TUdpEndpoint::Open(const UnicodeString& address, Word port) {
  Close();
  TUdpPeer local;
  if (!TUdpPeer::Make(address, port, local)) {
    Log(u"UDP: invalid bind address " + address);
    return false;
  }
  const int s = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (s < 0) {
    Log(u"UDP: socket failed: " + UTF8ToString(std::strerror(errno)));
    return false;
  }
  const int one = 1;
  ::setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  if (::bind(s, reinterpret_cast<const sockaddr*>(&local.Addr), sizeof local.Addr) != 0) {
    const int e = errno;
    UnicodeString msg =
        u"UDP: cannot bind " + address + u":" + IntToStr(port) + u": " + UTF8ToString(std::strerror(e));
    if (e == EACCES)
      msg +=
          u" (ports below 1024 need cap_net_bind_service: setcap cap_net_bind_service=+ep <program>, or "
          u"lower net.ipv4.ip_unprivileged_port_start)";
    Log(msg);
    ::close(s);
    return false;
  }
  sockaddr_in bound{};
  socklen_t len = sizeof bound;
  ::getsockname(s, reinterpret_cast<sockaddr*>(&bound), &len);
  FBoundPort = ntohs(bound.sin_port);
  FSocket = s;
  return true;
}

void TUdpEndpoint::Close() {
  StopListening();
  if (FSocket >= 0) ::close(FSocket);
  FSocket = -1;
  FBoundPort = 0;
}

bool TUdpEndpoint::SendTo(const TUdpPeer& peer, const void* data, NativeInt length) {
  if (FSocket < 0 || length < 0 || length > MAX_DATAGRAM) return false;
  const ssize_t n = ::sendto(FSocket, data, static_cast<size_t>(length), MSG_NOSIGNAL,
                             reinterpret_cast<const sockaddr*>(&peer.Addr), sizeof peer.Addr);
  return n == static_cast<ssize_t>(length);
}

bool TUdpEndpoint::ReceiveOnce(int timeoutMs, const TUdpReceiveProc& proc) {
  if (FSocket < 0) return false;
  pollfd p{FSocket, POLLIN, 0};
  if (::poll(&p, 1, timeoutMs) <= 0 || !(p.revents & POLLIN)) return false;
  Byte buf[MAX_DATAGRAM];
  TUdpPeer peer;
  socklen_t len = sizeof peer.Addr;
  const ssize_t n = ::recvfrom(FSocket, buf, sizeof buf, MSG_DONTWAIT | MSG_TRUNC,
                               reinterpret_cast<sockaddr*>(&peer.Addr), &len);
  if (n < 0) return false;
  if (n > MAX_DATAGRAM) {  // cut off by the buffer: not one of ours
    ++Dropped;
    return true;
  }
  if (proc) proc(buf, static_cast<NativeInt>(n), peer);
  return true;
}

void TUdpEndpoint::StartListening(TUdpReceiveProc onReceive, TUdpIdleProc onIdle) {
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
