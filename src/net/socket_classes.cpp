/*
 * Wraps operating-system sockets in objects that open, configure, use and close them, with
 * overridable hooks around the system calls. Settings such as domain, type and block mode are only
 * stored; Open turns them into a handle, and the client class then connects it. SendBuf,
 * ReceiveBuf and PeekBuf test the kill flag first, so a killed socket raises instead of touching
 * the handle. WaitForData and ReceiveWaiting share an activity clock that triggers an empty probe
 * after a long silence. The free routines at the end build block transfers on these methods.
 */
#include "net/socket_classes.h"

#include <algorithm>
#include <cstring>

#include "foundation/base/log.h"
#include "foundation/base/sysutils.h"
#include "foundation/base/tick_count.h"
#include "foundation/base/utf.h"

namespace zp {

// Returns a reference, so a thread assigns its own slot through the call; the slot starts as null
// on each thread.
TObject*& ThreadObject() {
  thread_local TObject* current = nullptr;
  return current;
}

// ---------------------------------------------------------------------------------------------------
TBetterBaseSocket::TBetterBaseSocket() = default;

void TBetterBaseSocket::Init() {
  TBetterObject::Init();
  // Starts the idle clock now. Left at zero, the first quiet wait could look like a long silence
  // and send a probe.
  FLastActivity = Now();
}

void TBetterBaseSocket::Detach() {
  if (!Detached.load()) Close();
  TBetterObject::Detach();
}

Int64 TBetterBaseSocket::Now() const {
  return Ticker ? Ticker() : GetTicker();
}

void TBetterBaseSocket::Loaded() {
  Loading = false;
  if (FActive.load() && !Designing) {
    // Open returns at once when FActive is set, so the stored wish is cleared before it is carried
    // out.
    FActive = false;
    Open();
  }
}

void TBetterBaseSocket::SetActive(bool value) {
  if (value == FActive.load()) return;
  Log(this, UnicodeString(u"Changing to ") + (value ? u"Active" : u"Inactive"));
  // While loading or designing, FActive records only the wish and no handle exists; Loaded acts on
  // it later.
  if (LoadingOrDesigning()) {
    FActive = value;
    return;
  }
  if (value)
    Open();
  else
    Close();
}

// The mode is applied only in Open, so a change closes the socket and leaves it closed until the
// caller opens it again. The domain, type and protocol setters follow the same rule, and setting
// an equal value leaves an open socket alone.
void TBetterBaseSocket::SetBlockMode(TSocketBlockMode v) {
  if (v == FBlockMode) return;
  if (!LoadingOrDesigning()) Close();
  FBlockMode = v;
}

void TBetterBaseSocket::SetDomain(TSocketDomain v) {
  if (v == FDomain) return;
  if (!LoadingOrDesigning()) Close();
  FDomain = v;
}

void TBetterBaseSocket::SetSockType(TSocketType v) {
  if (v == FSockType) return;
  if (!LoadingOrDesigning()) Close();
  FSockType = v;
}

void TBetterBaseSocket::SetProtocol(Word v) {
  if (v == FProtocol) return;
  if (!LoadingOrDesigning()) Close();
  FProtocol = v;
}

// pfLocal, pfUnix and pfFile are three names for one family. A domain without a case here, such as
// pfIrda, gives -1.
LongInt TBetterBaseSocket::MapDomain(TSocketDomain d) {
  switch (d) {
    case pfUnspec:
      return SockFamilyValue(sfUnspec);
    case pfLocal:
    case pfUnix:
    case pfFile:
      return SockFamilyValue(sfLocal);
    case pfInet:
      return SockFamilyValue(sfInet);
    case pfIpx:
      return SockFamilyValue(sfIpx);
    case pfAppleTalk:
      return SockFamilyValue(sfAppleTalk);
    case pfX25:
      return SockFamilyValue(sfX25);
    case pfInet6:
      return SockFamilyValue(sfInet6);
    case pfDecNet:
      return SockFamilyValue(sfDecNet);
    case pfKey:
      return SockFamilyValue(sfKey);
    case pfRoute:
      return SockFamilyValue(sfRoute);
    case pfSna:
      return SockFamilyValue(sfSna);
    case pfMax:
      return SockFamilyValue(sfMax);
    default:
      return -1;
  }
}

LongInt TBetterBaseSocket::MapSockType(TSocketType t) {
  // The platform enumeration is taken to list the same types one place later, so stRaw, which is 2
  // here, is passed as 3. Reordering either enumeration breaks this.
  return SockTypeValue(static_cast<TSockType>(static_cast<int>(t) + 1));
}

void TBetterBaseSocket::DoCreateHandle() {
  if (FActive.load() && OnCreateHandle) OnCreateHandle(this);
}

void TBetterBaseSocket::DoDestroyHandle() {
  if (OnDestroyHandle) OnDestroyHandle(this);
}

void TBetterBaseSocket::DoHandleError() {
  // The error code is fetched before the handler runs, because the handler's own calls could
  // replace it.
  const LongInt e = SockLastError();
  if (OnError) OnError(this, e);
}

// The length is passed by reference: a handler that changes it changes both the byte count here
// and the result ReceiveBuf returns. The counter is unsigned and wraps round.
void TBetterBaseSocket::DoReceive(void* buffer, NativeInt& length) {
  if (OnReceive) OnReceive(this, buffer, length);
  FBytesReceived += static_cast<LongWord>(length);
}

// A handler may change the length, and SendBuf then sends that many bytes. Sent bytes are counted
// after the system call, from what it accepted.
void TBetterBaseSocket::DoSend(void* buffer, NativeInt& length) {
  if (OnSend) OnSend(this, buffer, length);
}

// Only -1 counts as failure. The result is passed through unchanged so that system calls can be
// wrapped in place; an OnError handler that throws leaves through here.
NativeInt TBetterBaseSocket::ErrorCheck(NativeInt result) {
  if (result == -1) DoHandleError();
  return result;
}

void TBetterBaseSocket::Open() {
  if (FActive.load()) return;
  const LongInt h =
      static_cast<LongInt>(ErrorCheck(SockCreate(MapDomain(FDomain), MapSockType(FSockType), FProtocol)));
  FHandle = h;
  FActive = h != -1;
  if (h == -1) return;
  if (FBlockMode == bmNonBlocking && !SockSetNonBlocking(h, true)) DoHandleError();
  FBytesReceived = 0;
  FBytesSent = 0;
  // Runs last, so the handler meets an active socket with its block mode applied and its counters
  // at zero.
  DoCreateHandle();
}

void TBetterBaseSocket::Close() {
  if (!FActive.load()) return;
  ErrorCheck(SockClose(FHandle.load()));
  FHandle = -1;
  FActive = false;
  // The handler runs after the handle is cleared, so it sees an inactive socket, and a Close
  // called from it does nothing.
  DoDestroyHandle();
}

void TBetterBaseSocket::CheckConnected() {
  if (FKilled.load()) throw EAbort(u"Socket aborted");
}

NativeInt TBetterBaseSocket::SendBuf(const void* buffer, NativeInt length, LongInt flags) {
  CheckConnected();
  DoSend(const_cast<void*>(buffer), length);
  const NativeInt r = ErrorCheck(SockSend(FHandle.load(), buffer, length, flags));
  if (r != -1) FBytesSent += static_cast<LongWord>(r);
  // May be less than the length asked for; a caller that needs the whole block sent must loop, as
  // Socket_GuaranteeWrite does.
  return r;
}

NativeInt TBetterBaseSocket::ReceiveBuf(void* buffer, NativeInt size, LongInt flags) {
  CheckConnected();
  NativeInt r = ErrorCheck(SockRecv(FHandle.load(), buffer, size, flags));
  // A result of 0, the peer's end of sending, also reaches the hook; only -1 skips it.
  if (r != -1) DoReceive(buffer, r);
  return r;
}

NativeInt TBetterBaseSocket::PeekBuf(void* buffer, NativeInt size) {
  CheckConnected();
  // The bytes stay queued for the next receive, so neither OnReceive nor the byte counter sees
  // them here.
  return ErrorCheck(SockRecv(FHandle.load(), buffer, size, sflPeek));
}

NativeInt TBetterBaseSocket::SendLn(UnicodeStringView text, const std::string& eol) {
  const std::string s = StringToUTF8(text) + eol;
  return SendBuf(s.data(), static_cast<NativeInt>(s.size()), 0);
}

// Peeks before it reads, so no byte past the marker is taken from the connection. The marker may
// straddle two peeks: the search covers the tail of what was already read.
UnicodeString TBetterBaseSocket::ReceiveLn(const std::string& eol) {
  std::string acc;
  const size_t m = eol.size();
  char buf[512];
  for (;;) {
    const NativeInt peeked = PeekBuf(buf, 511);
    if (peeked <= 0) break;
    // Example with the marker CR LF (m = 2): acc holds "ab" and CR, so start is 2. A peek of LF
    // and "cd" makes the window CR, LF, "cd", and the marker is found at 0. Then want = 2 + 0 + 2
    // - 3 = 1: only the LF is read and "cd" stays queued.
    const size_t start = m > 1 && acc.size() >= m - 1 ? acc.size() - (m - 1) : 0;
    const std::string window = acc.substr(start) + std::string(buf, static_cast<size_t>(peeked));
    const size_t at = m == 0 ? std::string::npos : window.find(eol);
    NativeInt want = peeked;
    if (at != std::string::npos) want = static_cast<NativeInt>(start + at + m - acc.size());
    NativeInt got = 0;
    // A receive may return less than was peeked, so it is repeated until the wanted count is in.
    while (got < want) {
      const NativeInt r = ReceiveBuf(buf, want - got);
      if (r <= 0) break;
      acc.append(buf, static_cast<size_t>(r));
      got += r;
    }
    // The connection ended or failed midway. What was collected is still returned, and the caller
    // cannot tell from the text that the marker is missing.
    if (got < want) break;
    if (at != std::string::npos) {
      acc.resize(acc.size() - m);
      break;
    }
  }
  // Text after a first zero byte is cut from the result, although it has been taken from the
  // connection.
  const size_t zero = acc.find('\0');
  if (zero != std::string::npos) acc.resize(zero);
  return UTF8ToString(acc);
}

Int64 TBetterBaseSocket::SendStream(const std::function<NativeInt(void* buffer, NativeInt count)>& read) {
  Int64 total = 0;
  Byte buf[512];
  for (;;) {
    const NativeInt n = read(buf, sizeof buf);
    // Zero or less from the reader means the end of the stream. A failed send also ends the loop,
    // and the total then covers what went out before it.
    if (n <= 0) break;
    const NativeInt r = SendBuf(buf, n, 0);
    if (r == -1) break;
    total += r;
  }
  return total;
}

// The idle probe: an empty out-of-band send that keeps the activity clock honest. A killed socket sends
// nothing (its checked send would raise).
void TBetterBaseSocket::SendEmpty() {
  if (!FKilled.load()) SendBuf(nullptr, 0, sflOOB);
  FLastActivity = Now();
}

bool TBetterBaseSocket::Select(bool* readReady, bool* writeReady, bool* exceptFlag, LongInt timeoutMs) {
  // An inactive socket returns here and leaves the caller's flags untouched.
  if (!FActive.load()) return false;
  bool r = false;
  TSockPollEntry e{FHandle.load(), 0, 0};
  // A null pointer means the caller does not ask about that condition. A negative time-out waits
  // without limit.
  if (readReady) e.Events |= spIn;
  if (writeReady) e.Events |= spOut;
  if (exceptFlag) e.Events |= spPri;
  try {
    r = ErrorCheck(SockPoll(&e, 1, timeoutMs < 0 ? -1 : timeoutMs)) > 0;
  } catch (...) {
    // An OnError handler may throw out of ErrorCheck; here that counts as not ready.
    r = false;
  }
  // As with select(): a hang-up or error counts as readable and writable.
  if (readReady) *readReady = r && (e.REvents & (spIn | spHup | spErr)) != 0;
  if (writeReady) *writeReady = r && (e.REvents & (spOut | spHup | spErr)) != 0;
  if (exceptFlag) *exceptFlag = r && (e.REvents & spPri) != 0;
  return r;
}

bool TBetterBaseSocket::WaitForData(LongInt timeoutMs) {
  // As Select for reading, with the peer's end of sending asked for as well: while the peer still sends,
  // readable means data and no byte needs to be peeked (one system call less per answer read).
  int r = 0;
  TSockPollEntry e{FHandle.load(), spIn | spPri | spRdHup, 0};
  if (FActive.load()) {
    FReadinessWaits.fetch_add(1, std::memory_order_relaxed);
    try {
      r = static_cast<int>(ErrorCheck(SockPoll(&e, 1, timeoutMs < 0 ? -1 : timeoutMs)));
    } catch (...) {
      r = 0;
    }
  }
  if (r > 0) {
    const bool readReady = (e.REvents & (spIn | spHup | spErr)) != 0;
    const bool except = (e.REvents & spPri) != 0;
    const bool ready = readReady && !except;
    if (ready) {
      // At a hang-up, an error or the peer's end of sending, readable may mean nothing is left: a
      // peeked byte tells.
      if ((e.REvents & (spHup | spErr | spRdHup)) != 0) {
        Byte b;
        const NativeInt n = PeekBuf(&b, 1);
        if (n < 1) {
          // Would-block means the connection is still there but has no byte to take, so it is
          // reported as not ready. A peek of 0 or another error is the end of the connection.
          if (n == -1 && SockErrorIsWouldBlock(SockLastError())) return false;
          throw ESocketError(u"Connection drop detected.");
        }
      }
      FLastActivity = Now();
    }
    return ready;
  }
  // Reached when the wait brought nothing. After more than 20000 ms without activity a probe goes
  // out; SendEmpty resets the clock, so the next is at least as far away.
  if (Now() - FLastActivity.load() > 20000) SendEmpty();
  return false;
}

bool TBetterBaseSocket::SetReceiveTimeout(LongInt ms) {
  // Splits the time into seconds and microseconds: 1500 ms becomes 1 and 500000.
  return FActive.load() && SockSetReceiveTimeout(FHandle.load(), ms / 1000, (ms % 1000) * 1000) == 0;
}

NativeInt TBetterBaseSocket::ReceiveWaiting(void* buffer, NativeInt size) {
  CheckConnected();
  // The answer to a request just sent often comes within a few microseconds: tried for that long
  // without blocking, it is taken by a thread that is still running (see net/receive_spin.h).
  NativeInt r = SpinReceive(FHandle.load(), buffer, size, FSpinHistory);
  // Blocks only when the spin found nothing; the socket's receive time-out limits this wait.
  // ErrorCheck is left out so that an ordinary time-out does not fire OnError.
  if (r == -1 && SockErrorIsWouldBlock(SockLastError())) r = SockRecv(FHandle.load(), buffer, size, 0);
  if (r > 0) {
    DoReceive(buffer, r);
    FLastActivity = Now();
    return r;
  }
  if (r == -1) {
    const int e = SockLastError();
    // The time-out passed (would-block) or a signal cut the wait short (EINTR): nothing yet.
    if (SockErrorIsWouldBlock(e) || SockErrorIsRetryableAccept(e)) {
      if (Now() - FLastActivity.load() > 20000) SendEmpty();
      return 0;
    }
    // A real failure reaches OnError before the exception. The peer's orderly end (0) goes
    // straight to the throw.
    ErrorCheck(r);
  }
  throw ESocketError(u"Connection drop detected.");
}

// ---------------------------------------------------------------------------------------------------
TBetterIPSocket::TBetterIPSocket() {
  FDomain = pfInet;
}

void TBetterIPSocket::SetLocalHost(const TSocketHost& v) {
  if (v == FLocalHost) return;
  // Addresses are read only when binding or connecting, so a changed one cannot apply to an open
  // socket. The other three address setters do the same.
  if (!LoadingOrDesigning()) Close();
  FLocalHost = v;
}
void TBetterIPSocket::SetLocalPort(const TSocketPort& v) {
  if (v == FLocalPort) return;
  if (!LoadingOrDesigning()) Close();
  FLocalPort = v;
}
void TBetterIPSocket::SetRemoteHost(const TSocketHost& v) {
  if (v == FRemoteHost) return;
  if (!LoadingOrDesigning()) Close();
  FRemoteHost = v;
}
void TBetterIPSocket::SetRemotePort(const TSocketPort& v) {
  if (v == FRemotePort) return;
  if (!LoadingOrDesigning()) Close();
  FRemotePort = v;
}

TSocketAddress4 TBetterIPSocket::GetSocketAddr(const TSocketHost& host, const TSocketPort& port) {
  TSocketAddress4 a;
  // inet_addr's answer for text it cannot read is INADDR_NONE.
  if (!SockParseIPv4(LookupHostAddr(host), a.AddrNet)) a.AddrNet = 0xFFFFFFFFu;
  a.Port = LookupPort(port);
  return a;
}

std::string TBetterIPSocket::LookupHostName(const std::string& address) {
  LongWord a = 0;
  if (!SockParseIPv4(address, a)) return {};
  return SockReverse4(a);
}

std::string TBetterIPSocket::LookupHostAddr(const std::string& name) {
  if (name.empty()) return "0.0.0.0";
  LongWord a = 0;
  // The first character decides: a name starting with a digit is only ever parsed as an address,
  // so "1host" is not looked up.
  if (name[0] < '0' || name[0] > '9') return SockResolve4(name, a) ? SockFormatIPv4(a) : std::string();
  return SockParseIPv4(name, a) ? name : std::string();
}

Word TBetterIPSocket::LookupPort(const TSocketPort& service, const std::string& protocol) {
  if (service.empty()) return 0;
  // Service names come first, so "http" gives 80; only a text the service table does not know is
  // converted as a number.
  const int p = SockServicePort(service, protocol);
  if (p >= 0) return static_cast<Word>(p);
  return static_cast<Word>(StrToInt(UTF8ToString(service)));
}

LongInt TBetterIPSocket::LookupProtocol(const std::string& name) {
  const int p = SockProtocolNumber(name);
  return p < 0 ? 0 : p;
}

std::string TBetterIPSocket::LocalHostName() {
  const std::string s = SockHostName();
  // The failure is reported through OnError, and the empty name is still returned.
  if (s.empty()) ErrorCheck(-1);
  return s;
}

std::string TBetterIPSocket::LocalDomainName() {
  return SockDomainName();
}

std::string TBetterIPSocket::LocalHostAddr() {
  return LookupHostAddr(LocalHostName());
}

bool TBetterIPSocket::Bind() {
  if (!FActive.load()) return false;
  return ErrorCheck(SockBind4(FHandle.load(), GetSocketAddr(GetLocalHost(), GetLocalPort()))) == 0;
}

NativeInt TBetterIPSocket::SendTo(const void* buffer, NativeInt length, const TSocketAddress4& to,
                                  LongInt flags) {
  DoSend(const_cast<void*>(buffer), length);
  const NativeInt r = ErrorCheck(SockSendTo4(FHandle.load(), buffer, length, to, flags));
  if (r != -1) FBytesSent += static_cast<LongWord>(r);
  return r;
}

NativeInt TBetterIPSocket::ReceiveFrom(void* buffer, NativeInt size, TSocketAddress4& from, LongInt flags) {
  NativeInt r = ErrorCheck(SockRecvFrom4(FHandle.load(), buffer, size, from, flags));
  if (r != -1) DoReceive(buffer, r);
  return r;
}

// ---------------------------------------------------------------------------------------------------
void TBetterCustomIPClient::Open() {
  // The base Open fires OnCreateHandle before the connect below, which is the moment for a handler
  // to call Bind.
  TBetterIPSocket::Open();
  if (!FActive.load() || FConnected.load()) return;
  const LongInt h = FHandle.load();
  FConnected = ErrorCheck(SockConnect4(h, GetSocketAddr(GetRemoteHost(), GetRemotePort()))) == 0;
  if (!FConnected.load()) {
    // FConnected is false here, so closing fires OnDestroyHandle but not OnDisconnect.
    Close();
    return;
  }
  // A silent peer is noticed after about 10 + 3 x 5 seconds.
  SockSetOption(h, soKeepAlive, 1);
  SockSetOption(h, soTcpKeepIdle, 10);
  SockSetOption(h, soTcpKeepIntvl, 5);
  SockSetOption(h, soTcpKeepCnt, 3);
  DoConnect();
}

void TBetterCustomIPClient::Close() {
  if (FConnected.load()) {
    ErrorCheck(SockShutdown(FHandle.load(), sdBoth));
    // Cleared before the handler runs, so a Close called from OnDisconnect does not announce the
    // disconnect twice. The handle is still open at that point; the base Close releases it
    // afterwards.
    FConnected = false;
    DoDisconnect();
  }
  TBetterIPSocket::Close();
}

void TBetterCustomIPClient::AdoptAccepted(LongInt handle, const TBetterBaseSocket& listener,
                                          const TSocketHost& remoteHost, const TSocketPort& remotePort) {
  // Must come first: it releases the old handle, and the setters below would otherwise close the
  // connection themselves.
  Close();
  // Inactive now: the setters store without closing anything.
  SetRemoteHost(remoteHost);
  SetRemotePort(remotePort);
  FDomain = listener.GetDomain();
  FSockType = listener.GetSockType();
  FProtocol = listener.GetProtocol();
  // bmThreadBlocking describes how a listener accepts, so the accepted connection becomes plain
  // blocking.
  FBlockMode = listener.GetBlockMode() == bmNonBlocking ? bmNonBlocking : bmBlocking;
  FBytesReceived = 0;
  FBytesSent = 0;
  // The handle is stored directly and not through Open, so neither OnCreateHandle nor OnConnect
  // fires for an adopted connection.
  FHandle = handle;
  FActive = true;
  FConnected = true;
  // An accepted socket does not inherit the listener's non-blocking flag.
  if (FBlockMode == bmNonBlocking && !SockSetNonBlocking(handle, true)) DoHandleError();
  FLastActivity = Now();
}

void TBetterCustomIPClient::DoConnect() {
  if (OnConnect) OnConnect(this);
}

void TBetterCustomIPClient::DoDisconnect() {
  if (OnDisconnect) OnDisconnect(this);
}

bool TBetterCustomIPClient::Connect() {
  Open();
  return FConnected.load();
}

void TBetterCustomIPClient::SetNoDelay(bool value) {
  // The system call is made only on a change, which lets Socket_GuaranteeWrite call this before
  // each send at little cost.
  if (value != FNoDelay) SockSetOption(FHandle.load(), soTcpNoDelay, value ? 1 : 0);
  FNoDelay = value;
}

TBetterRawSocket::TBetterRawSocket() {
  FSockType = stRaw;
  FProtocol = 255;
}

TBetterUDPSocket::TBetterUDPSocket() {
  // Opening still goes through the client's connect; on a datagram socket that only fixes the
  // peer's address and exchanges no handshake.
  FSockType = stDgram;
  FProtocol = 17;
}

// ---------------------------------------------------------------------------------------------------
void TSocketRingBuffer::EfSocket(TBetterBaseSocket* socket) {
  TObjectLockGuard g(this);
  FSocket = socket;
}

bool TSocketRingBuffer::IsConnected() {
  // The lock covers both the null test and the use, so EfSocket cannot swap the pointer between
  // them. The buffer does not own the socket, which must stay alive while it is set here.
  TObjectLockGuard g(this);
  return FSocket && FSocket->GetActive();
}

// ---------------------------------------------------------------------------------------------------
NativeInt Socket_Read(TBetterCustomIPClient* client, void* buffer, NativeInt count, LongInt timeoutMs) {
  client->CheckConnected();
  if (!client->WaitForData(timeoutMs)) return 0;
  const NativeInt r = client->ReceiveBuf(buffer, count);
  // After a successful wait, 0 bytes can only mean that the peer closed; returning it would look
  // like a time-out. A failed read returns -1 to the caller.
  if (r == 0) throw ENetworkError(u"connection dropped");
  return r;
}

NativeInt Socket_GuaranteeRead(TBetterCustomIPClient* client, void* buffer, NativeInt count) {
  client->CheckConnected();
  auto* p = static_cast<Byte*>(buffer);
  NativeInt total = 0;
  while (total < count) {
    // Waits in slices of one second so that a kill is noticed between them. There is no overall
    // limit: a live but silent peer keeps this waiting.
    if (client->WaitForData(1000)) {
      const NativeInt r = client->ReceiveBuf(p + total, count - total);
      if (r == 0) throw ENetworkError(u"connection dropped");
      // A failed read must not move the position backwards.
      if (r < 0) {
        // The data was no longer there when the read came, so the loop waits again with the
        // position unchanged.
        if (SockErrorIsWouldBlock(SockLastError())) continue;
        throw ENetworkError(u"connection dropped");
      }
      total += r;
    } else if (client->GetKilled()) {
      throw ESocketCritical(u"socket killed");
    }
  }
  return total;
}

NativeInt Socket_GuaranteeWrite(TBetterCustomIPClient* client, const void* buffer, NativeInt count) {
  client->CheckConnected();
  const auto* p = static_cast<const Byte*>(buffer);
  NativeInt total = 0;
  while (total < count) {
    // Decided anew for each send. For 20000 bytes the first send leaves Nagle's delay on; if it
    // takes 12000, the remaining 8000 are under 9000 and go out without delay.
    client->SetNoDelay(count - total < 9000);
    const NativeInt r = client->SendBuf(p + total, count - total);
    // Would-block counts as a dropped connection too, so this expects a blocking socket. Bytes
    // sent by earlier rounds have already gone out.
    if (r < 0) throw ESocketCritical(u"TCP Socket dropped during expected write.");
    total += r;
  }
  return total;
}

}  // namespace zp
