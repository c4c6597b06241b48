/*
 * Manages an IPv4 datagram socket whose atomic handle is negative while closed. FOpenLock
 * serializes opening and closing, while SendTo reads the handle without it and opens the socket
 * itself when needed. A failed open throws, but SendTo turns that into 0 bytes sent.
 */
#include "video/udp_socket.h"

#include "foundation/base/log.h"
#include "foundation/base/sysutils.h"
#include "foundation/base/tick_count.h"
#include "foundation/platform/sockets.h"

namespace zp {

void TUdpSocket::OpenHandle() {
  std::lock_guard<std::mutex> g(FOpenLock);
  // A thread that waited for the lock may find the socket already opened by another.
  if (FHandle.load() >= 0) return;
  const int s = SockCreate(SockFamilyValue(sfInet), SockTypeValue(stDgramSock), 0);
  if (s < 0)
    throw EVideoSyncSocketError(u"Video sync UDP socket creation failed: " + IntToStr(SockLastError()));
  if (SockSetOption(s, soSendBuffer, SendBufferBytes) != 0) {
    const int e = SockLastError();
    SockClose(s);
    throw EVideoSyncSocketError(u"Video sync UDP send buffer configuration failed: " + IntToStr(e));
  }
  int granted = 0;
  // The system may grant a different size than requested, so the real one is read back.
  SockGetOption(s, soSendBuffer, granted);
  FGranted = granted;
  Log(u"VSYNC: configured 128 KB UDP send buffer for 65 KB media packets (granted " + IntToStr(granted) +
      u" bytes)");
  SockSetOption(s, soBroadcast, 1);
  // Stored last, so that SendTo never picks up a socket whose options are not yet set.
  FHandle = s;
}

void TUdpSocket::CloseHandle() {
  std::lock_guard<std::mutex> g(FOpenLock);
  const int s = FHandle.exchange(-1);
  if (s >= 0) SockClose(s);
  FGranted = 0;
}

void TUdpSocket::SetActive(bool active) {
  if (FActive.load() == active) return;
  FActive = active;
  if (active)
    OpenHandle();
  else
    CloseHandle();
}

Int64 TUdpSocket::SendTo(const void* buffer, Int64 length, LongWord addrNet, Word port) {
  if (FHandle.load() < 0) {
    try {
      OpenHandle();
    } catch (const std::exception&) {
      return 0;
    }
  }
  const int s = FHandle.load();
  if (s < 0) return 0;
  TSocketAddress4 to{};
  to.AddrNet = addrNet;
  to.Port = port;
  const NativeInt sent = SockSendTo4(s, buffer, static_cast<NativeInt>(length), to, 0);
  if (sent < length) {
    const int e = SockLastError();
    const Int64 failures = ++FFailures;
    const UInt64 now = PlatformTickCount();
    UInt64 last = FLastFailureLog.load();
    // Every failure is counted, but logged at most once per 5000 ms; the exchange lets just one of
    // several competing threads write the line.
    if ((last == 0 || now - last >= 5000) && FLastFailureLog.compare_exchange_strong(last, now))
      Log(u"VSYNC UDP send failed bytes=" + IntToStr(length) + u" error=" + IntToStr(e) + u" failures=" +
          IntToStr(failures));
  }
  return sent < 0 ? 0 : static_cast<Int64>(sent);
}

}  // namespace zp
