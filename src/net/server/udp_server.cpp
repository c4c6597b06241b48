/*
 * Receives UDP datagrams on one bound IPv4 socket and hands them to event handlers on a pooled
 * listener thread. Open publishes the handle in FSocket before it starts the thread; the thread
 * then polls, receives and calls DoUDPRead. Close works in the opposite order: it waits for the
 * thread to end before it releases the handle, so no poll runs on a closed socket.
 */
#include "net/server/udp_server.h"

#include <cstring>
#include <vector>

#include "foundation/base/log.h"
#include "foundation/base/sysutils.h"
#include "foundation/base/utf.h"
#include "foundation/platform/sockets.h"
#include "foundation/threads/thread_pool.h"

namespace zp {

// One wait slice (at most 200 ms, so a stop is seen promptly) and its datagram per cycle.
class TWyxUDPListenerThread : public TManagedThread {
  ZP_CLASS(TWyxUDPListenerThread, TManagedThread)
 public:
  std::atomic<TWyxUDPServer*> Server{nullptr};

 protected:
  void DoExecute() override {
    TWyxUDPServer* s = Server.load();
    if (!s || StopRequested()) return;
    const LongInt h = s->FSocket.load();
    if (h < 0) return;
    TSockPollEntry p{h, spIn, 0};
    if (SockPoll(&p, 1, 200) <= 0 || !(p.REvents & spIn)) return;
    // Allocates on the first cycle only. Later datagrams overwrite the same bytes, so a handler
    // must copy what it wants to keep.
    FBuffer.resize(static_cast<size_t>(TWyxUDPServer::MaxDatagram));
    TSocketAddress4 from{};
    // The truncation flag makes the result the datagram's real length: 65536 is passed on, 65537
    // is counted as dropped. Not waiting matters because the system may discard a datagram after
    // the poll reported it.
    const NativeInt n =
        SockRecvFrom4(h, FBuffer.data(), TWyxUDPServer::MaxDatagram, from, sflDontWait | sflTrunc);
    if (n < 0) return;
    if (n > TWyxUDPServer::MaxDatagram) {
      ++s->Dropped;  // cut off: never handed on as if whole
      return;
    }
    try {
      s->DoUDPRead(this, FBuffer.data(), n, h);
    } catch (const std::exception& e) {
      Log(this, u"UDP read handler failed: " + UTF8ToString(e.what()));
    }
  }

 private:
  std::vector<Byte> FBuffer;
};

void TWyxUDPServer::Detach() {
  if (Detached) return;
  Close();
  TBetterObject::Detach();
}

bool TWyxUDPServer::Open(UnicodeStringView host, Word port) {
  Close();
  TSocketAddress4 local{};
  local.Port = port;
  if (host.empty())
    local.AddrNet = 0;
  else if (!SockParseIPv4Strict(StringToUTF8(host), local.AddrNet)) {
    Log(u"UDP server: invalid bind address " + UnicodeString(host));
    return false;
  }
  const int s = SockCreate(SockFamilyValue(sfInet), SockTypeValue(stDgramSock), 0);
  if (s < 0) return false;
  if (SockBind4(s, local) != 0) {
    Log(u"UDP server: cannot bind " + UnicodeString(host) + u":" + IntToStr(port) + u": " +
        UTF8ToString(std::strerror(SockLastError())));
    // Closed only after the error text is built, since closing may overwrite the last error.
    SockClose(s);
    return false;
  }
  // With port 0 the system chose the port, so the real one is read back.
  TSocketAddress4 bound{};
  SockGetLocal4(s, bound);
  FBoundPort = bound.Port;
  FSocket = s;
  auto* t = TPM()->NeedThread<TWyxUDPListenerThread>(this);
  // Set before Start, because a cycle without a server returns at once.
  t->Server = this;
  t->Loop = true;
  t->SetName(u"UDP server :" + IntToStr(FBoundPort));
  FListener = t;
  t->SetHasWork(true);
  t->Start();
  return true;
}

void TWyxUDPServer::Close() {
  if (FListener) {
    TWyxUDPListenerThread* t = FListener;
    FListener = nullptr;
    t->Stop(false);
    t->SafeWaitFor(-1);
    t->Server = nullptr;
    if (TPM()) TPM()->NoNeedThread(t);
  }
  // The exchange gives the old handle to one caller only, so it is closed once.
  const LongInt s = FSocket.exchange(-1);
  if (s >= 0) SockClose(s);
  FBoundPort = 0;
}

void TWyxUDPServer::DoUDPRead(TManagedThread* thread, const Byte* data, NativeInt length, LongInt binding) {
  if (OnUDPRead) OnUDPRead(thread, data, length);
  if (OnUDPRead_Multiversion) {
    const TBytes copy(data, data + length);
    OnUDPRead_Multiversion(thread, copy, binding);
  }
}

}  // namespace zp
