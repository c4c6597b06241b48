#include "net/raw_socket.h"

#include "foundation/base/sysutils.h"
#include "foundation/base/utf.h"

namespace zp {

bool TNewSocketSet::Add(LongInt handle) {
  if (Count >= MAX_SOCKET_SET) return false;
  Handles[Count++] = handle;
  return true;
}

bool TNewSocketSet::SockIsIn(LongInt handle) const {
  for (LongInt i = 0; i < Count && i < MAX_SOCKET_SET; ++i)
    if (Handles[i] == handle) return true;
  return false;
}

TRawSocket TRawSocket::CreateSocket(TAddressFamily family, TSocketKind kind, LongInt protocol) {
  const int fam = SockFamilyValue(family == IPv6 ? sfInet6 : sfInet);
  const int type = SockTypeValue(kind == UDP ? stDgramSock : stStreamSock);
  const int h = SockCreate(fam, type, protocol);
  if (h == -1) throw EOSError(u"socket() failed (" + IntToStr(SockLastError()) + u")");
  // SIGPIPE is suppressed per send (MSG_NOSIGNAL in every send of the platform layer), so there is no
  // per-socket option to set here.
  TRawSocket s;
  s.FHandle = h;
  return s;
}

void TRawSocket::Close() {
  if (!Valid()) return;
  ShutdownBoth();
  SockClose(FHandle);
  FHandle = -1;
}

bool TRawSocket::Bind(UnicodeStringView host, Word port) {
  TSocketAddress4 a;
  a.Port = port;
  if (!host.empty() && !SockParseIPv4(StringToUTF8(host), a.AddrNet)) {
    // inet_addr's answer for text it cannot read: INADDR_NONE, which bind refuses.
    a.AddrNet = 0xFFFFFFFFu;
  }
  SockSetOption(FHandle, soReuseAddr, 1);
  if (SockBind4(FHandle, a) != 0) return false;
  if (port == 0) return true;
  UnicodeString h;
  Word p = 0;
  return GetLocal(h, p) && p == port;
}

bool TRawSocket::Listen(LongInt backlog) {
  return SockListen(FHandle, backlog) == 0;
}

bool TRawSocket::Accept(TRawSocket& out) {
  const int h = SockAccept(FHandle, false);
  // Handle 0 is a valid descriptor (standard input may have been closed).
  if (h < 0) return false;
  out.FHandle = h;
  return true;
}

// Accepts until the listener has nothing pending. A hard error after some sockets were accepted returns
// them (true) instead of raising and leaking them; an aborted or interrupted accept is retried. Only a
// hard error with nothing accepted raises.
bool TRawSocket::AcceptAll(TRawSocketArray& sockets, LongInt& count) {
  count = 0;
  for (;;) {
    const int h = SockAccept(FHandle, true);
    if (h == -1) {
      const int e = SockLastError();
      if (SockErrorIsRetryableAccept(e)) continue;
      if (SockErrorIsWouldBlock(e) || count > 0) {
        SockSetLastError(e);
        return count > 0;
      }
      throw EOSError(u"accept() failed (" + IntToStr(e) + u")");
    }
    if (static_cast<size_t>(count) >= sockets.size())
      sockets.resize(sockets.empty() ? 8 : sockets.size() * 2);
    sockets[static_cast<size_t>(count)].FHandle = h;
    ++count;
  }
}

bool TRawSocket::AcceptAll(TRawSocketArray& sockets) {
  sockets.clear();
  LongInt count = 0;
  bool r = false;
  try {
    r = AcceptAll(sockets, count);
  } catch (...) {
    sockets.clear();
    throw;
  }
  sockets.resize(static_cast<size_t>(count));
  return r;
}

bool TRawSocket::Connect(UnicodeStringView host, Word port) {
  TSocketAddress4 a;
  a.Port = port;
  if (!SockParseIPv4(StringToUTF8(host), a.AddrNet)) a.AddrNet = 0xFFFFFFFFu;
  return SockConnect4(FHandle, a) == 0;
}

NativeInt TRawSocket::SendBuf(const void* buffer, NativeInt length) {
  if (length <= 0) return 0;
  return SockSend(FHandle, buffer, length, 0);
}

NativeInt TRawSocket::ReceiveBuf(void* buffer, NativeInt size) {
  if (size <= 0) return 0;
  return SockRecv(FHandle, buffer, size, 0);
}

NativeInt TRawSocket::Send(const TBytes& data) {
  if (data.empty()) return 0;
  return SendBuf(data.data(), static_cast<NativeInt>(data.size()));
}

NativeInt TRawSocket::Receive(TBytes& data, NativeInt maxCount) {
  data.resize(static_cast<size_t>(maxCount < 0 ? 0 : maxCount));
  const NativeInt r = ReceiveBuf(data.data(), maxCount);
  data.resize(r < 0 ? 0 : static_cast<size_t>(r));
  return r;
}

namespace {
int LegacyFlags(LongInt flags) {
  // The legacy forms pass the caller's flags through; only the named ones are known to the platform.
  return flags & (sflPeek | sflOOB | sflDontWait | sflTrunc);
}
}  // namespace

NativeInt TRawSocket::SendBufLegacy(const void* buffer, NativeInt length, LongInt flags) {
  if (length <= 0) return -1;
  return SockSend(FHandle, buffer, length, LegacyFlags(flags));
}

NativeInt TRawSocket::ReceiveBufLegacy(void* buffer, NativeInt size, LongInt flags) {
  if (size <= 0) return -1;
  return SockRecv(FHandle, buffer, size, LegacyFlags(flags));
}

bool TRawSocket::SetNonBlocking(bool value) {
  return SockSetNonBlocking(FHandle, value);
}

bool TRawSocket::SetSendTimeout(LongWord ms) {
  return SockSetSendTimeout(FHandle, ms / 1000, (ms % 1000) * 1000) == 0;
}

bool TRawSocket::SetKeepAlive(bool enable, LongWord idleMs, LongWord intervalMs) {
  if (SockSetOption(FHandle, soKeepAlive, enable ? 1 : 0) != 0) return false;
  if (!enable) return true;
  // Milliseconds round up to whole seconds, at least 1.
  Int64 idle = (static_cast<Int64>(idleMs) + 999) / 1000;
  Int64 interval = (static_cast<Int64>(intervalMs) + 999) / 1000;
  if (idle < 1) idle = 1;
  if (interval < 1) interval = 1;
  if (SockSetOption(FHandle, soTcpKeepIdle, static_cast<int>(idle)) != 0) return false;
  return SockSetOption(FHandle, soTcpKeepIntvl, static_cast<int>(interval)) == 0;
}

bool TRawSocket::SetNoDelay(bool value) {
  return SockSetOption(FHandle, soTcpNoDelay, value ? 1 : 0) == 0;
}

NativeInt TRawSocket::BytesAvailable() const {
  return SockBytesAvailable(FHandle);
}

bool TRawSocket::GetPeer(UnicodeString& host, Word& port) const {
  TSocketAddress4 a;
  if (SockGetPeer4(FHandle, a) != 0) {
    host.clear();
    port = 0;
    return false;
  }
  host = UTF8ToString(SockFormatIPv4(a.AddrNet));
  port = a.Port;
  return true;
}

bool TRawSocket::GetLocal(UnicodeString& host, Word& port) const {
  TSocketAddress4 a;
  if (SockGetLocal4(FHandle, a) != 0) {
    host.clear();
    port = 0;
    return false;
  }
  host = UTF8ToString(SockFormatIPv4(a.AddrNet));
  port = a.Port;
  return true;
}

UnicodeString TRawSocket::GetRemoteHost() const {
  UnicodeString h;
  Word p = 0;
  GetPeer(h, p);
  return h;
}

bool TRawSocket::WaitReadable(LongWord timeoutMs) const {
  if (!Valid()) return false;
  TSockPollEntry e{FHandle, spIn, 0};
  return SockPoll(&e, 1, static_cast<int>(timeoutMs)) > 0 && (e.REvents & READABLE_MASK) != 0;
}

bool TRawSocket::WaitMultipleReadable(const TRawSocketArray& sockets, LongWord timeoutMs,
                                      TNewSocketSet& readable) {
  ZeroSet(readable);
  TSockPollEntry entries[MAX_SOCKET_SET];
  LongInt index[MAX_SOCKET_SET];
  int n = 0;
  for (size_t i = 0; i < sockets.size() && n < MAX_SOCKET_SET; ++i) {
    if (!sockets[i].Valid()) continue;
    entries[n] = {sockets[i].FHandle, spIn, 0};
    index[n] = static_cast<LongInt>(i);
    ++n;
  }
  if (n == 0) return false;
  if (SockPoll(entries, n, static_cast<int>(timeoutMs)) <= 0) return false;
  bool any = false;
  for (int i = 0; i < n; ++i) {
    if ((entries[i].REvents & READABLE_MASK) == 0) continue;
    if (sockets[static_cast<size_t>(index[i])].AddToRead(readable)) any = true;
  }
  return any;
}

void TRawSocket::ShutdownBoth() {
  SockShutdown(FHandle, sdBoth);
}

bool TRawSocket::ShutdownSend() {
  return Valid() && SockShutdown(FHandle, sdSend) == 0;
}

bool TRawSocket::ShutdownReceive() {
  return Valid() && SockShutdown(FHandle, sdReceive) == 0;
}

void TRawSocket::ZeroSet(TNewSocketSet& set) {
  set.Count = 0;
  for (auto& h : set.Handles) h = 0;
}

LongInt ErrNo() {
  return SockLastError();
}

void FD_ZERO_(TFDSet& set) {
  for (auto& w : set.Bits) w = 0;
}

void FD_SET_(LongInt handle, TFDSet& set) {
  if (handle < 0 || handle >= 1024) return;
  set.Bits[handle / 32] |= 1u << (handle % 32);
}

bool FD_ISSET_(LongInt handle, const TFDSet& set) {
  if (handle < 0 || handle >= 1024) return false;
  return (set.Bits[handle / 32] & (1u << (handle % 32))) != 0;
}

}  // namespace zp
