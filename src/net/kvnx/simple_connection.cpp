/*
 * Moves bytes, text lines and whole buffers over a client socket or a server-side socket, with
 * time limits and a choice among several hosts. The abstract base does the buffering, waiting and
 * retrying and calls the Do... methods of the two transports for the actual socket work. A read
 * empties the read-ahead ring before it asks the transport, so bytes keep their order; a small
 * read goes through a scratch block whose surplus lands in that ring. The transports turn a
 * negative socket result into 0 bytes, which the base reports as an exception or a short count.
 * Init creates the ring and the signal, so it must run before any read or wait.
 */
#include "net/kvnx/simple_connection.h"

#include <algorithm>
#include <cstring>
#include <random>

#include "foundation/base/log.h"
#include "foundation/base/sysutils.h"
#include "foundation/base/tick_count.h"
#include "foundation/base/utf.h"
#include "foundation/platform/stream.h"
#include "foundation/strings/memory_text.h"
#include "foundation/threads/gui_queue.h"
#include "foundation/threads/managed_thread.h"

namespace zp {

namespace {

UnicodeString I(Int64 v) {
  return IntToStr(v);
}

// Bytes that are not UTF-8 are taken one character per byte (Latin-1).
UnicodeString DecodeLine(const std::string& bytes) {
  if (IsValidUTF8(reinterpret_cast<const Byte*>(bytes.data()), bytes.size())) return UTF8ToString(bytes);
  UnicodeString line;
  line.reserve(bytes.size());
  // The step through unsigned char matters where char is signed: byte 0xE9 must become U+00E9, not
  // the sign-extended U+FFE9.
  for (char ch : bytes) line.push_back(static_cast<char16_t>(static_cast<unsigned char>(ch)));
  Log(u"UTF Decode Error! String Treated as ANSI instead: " + line);
  return line;
}

// Removes the byte wherever it occurs in the line, not just in front of the terminator.
std::string WithoutDroppedByte(const std::string& s, Byte dropped) {
  std::string r;
  r.reserve(s.size());
  for (char ch : s)
    if (static_cast<Byte>(ch) != dropped) r.push_back(ch);
  return r;
}

}  // namespace

// ---- SOCKS header ----

void TSocksHeader::Init() {
  Version = 4;
  Command = 1;
  PortBigEndian = 0;
  // In SOCKS 4a an address of 0.0.0.x with x not zero tells the proxy that a host name follows,
  // which it resolves itself. The last byte must therefore stay non-zero while the first three are
  // zero.
  Address[0] = 0;
  Address[1] = 0;
  Address[2] = 0;
  Address[3] = 69;
}

// Swaps the two bytes, so on a little-endian machine the field lies in memory in network order:
// port 1080 is 0x0438 and is stored as 0x3804. The cast cuts off the bits that the left shift
// pushes above 16. GetPortNumber undoes this with the same swap.
void TSocksHeader::SetPortNumber(Word port) {
  PortBigEndian = static_cast<Word>((port >> 8) | (port << 8));
}

Word TSocksHeader::GetPortNumber() const {
  return static_cast<Word>((PortBigEndian >> 8) | (PortBigEndian << 8));
}

// ---- TSimpleAbstractConnection ----

TSimpleAbstractConnection::TSimpleAbstractConnection() = default;
TSimpleAbstractConnection::~TSimpleAbstractConnection() = default;

void TSimpleAbstractConnection::Init() {
  inherited::Init();
  FReadAhead = NewOwned<net::TRingBuffer>();
  FReadAhead->SetSize(ReadAheadSize);
  FDataAvailable = NewOwned<TSignal>();
  UpdateBufferStatus();
}

// A leading @ marks a comma-separated list: "@a,b" gives a and b, while "a,b" without it is one
// host of that name. Empty entries are kept ("@a,,b" gives three), and the result holds at least
// one entry even for empty text.
std::vector<UnicodeString> TSimpleAbstractConnection::GetMultiHosts(const UnicodeString& text) {
  std::vector<UnicodeString> hosts;
  if (text.empty() || text[0] != u'@') {
    hosts.push_back(text);
    return hosts;
  }
  UnicodeString rest = text.substr(1);
  size_t start = 0;
  for (;;) {
    const size_t comma = rest.find(u',', start);
    if (comma == UnicodeString::npos) {
      hosts.push_back(rest.substr(start));
      break;
    }
    hosts.push_back(rest.substr(start, comma - start));
    start = comma + 1;
  }
  return hosts;
}

void TSimpleAbstractConnection::SetHostName(const UnicodeString& text) {
  FEndpoints = G_Balancer()->GetBalancePriority(GetMultiHosts(text));
  const Int64 count = static_cast<Int64>(FEndpoints.size());
  FCurrentEndpoint = 0;
  if (RandomStart && count > 0) {
    // The object's address is mixed into the seed so that connections set up within the same tick
    // can still start at different hosts.
    std::minstd_rand rng(static_cast<unsigned>(GetTicker() ^ reinterpret_cast<uintptr_t>(this)));
    FCurrentEndpoint = static_cast<Int64>(rng() % static_cast<unsigned>(count));
  }
  if (FCurrentEndpoint >= count) FCurrentEndpoint = 0;
  FHost = count > 0 ? FEndpoints[static_cast<size_t>(FCurrentEndpoint)].Token : UnicodeString();
}

// Tries hosts until one connects or the allowance is used up. The limits grow with the list and
// are tested after a failed attempt, so at least one attempt is made and a slow one may overrun:
// with 3 endpoints no further attempt starts once 24 seconds have passed. An exception from
// DoConnect is logged and counts as a failed attempt. Without endpoints there is a single attempt
// and its result is returned.
bool TSimpleAbstractConnection::Connect() {
  FDisconnectRequested = false;
  const Int64 start = GetTicker();
  Int64 attempts = 0;
  for (;;) {
    bool ok = false;
    try {
      ok = DoConnect();
    } catch (const Exception& e) {
      Log(this, ClassName() + u" connect to " + FHost + u":" + FEndPoint + u" failed: " + e.Message());
      ok = false;
    }
    // Recorded before the list is ordered again below, so the balancer already knows of this
    // failure when it ranks the hosts for the next attempt.
    if (!ok) G_Balancer()->RecordFailure(FHost);
    if (FEndpoints.empty()) return ok;
    ++attempts;
    FEndpoints = G_Balancer()->GetBalancePriority(FEndpoints);
    if (FEndpoints.empty()) throw ECritical(u"no host defined");
    FCurrentEndpoint = 0;
    FHost = FEndpoints[0].Token;
    if (ok) return true;
    const Int64 count = static_cast<Int64>(FEndpoints.size());
    if (GetTicker() - start > count * 8000 || attempts > count * RetriesPerEndpoint) return false;
  }
}

// Differs from CheckConnectedOrConnect in that an exception from Connect, such as the one for an
// empty host list, becomes false here and reaches the caller there.
bool TSimpleAbstractConnection::CheckConnected() {
  if (GetConnected()) return true;
  try {
    return Connect();
  } catch (const Exception&) {
    return false;
  }
}

bool TSimpleAbstractConnection::CheckConnectedOrConnect() {
  if (GetConnected()) return true;
  return Connect();
}

void TSimpleAbstractConnection::Disconnect() {
  FDisconnectRequested = true;
  DoDisconnect();
}

TCommand* TSimpleAbstractConnection::BeginConnect() {
  auto* cmd = New<Tcmd_ConnectionConnector>();
  cmd->Connection = this;
  cmd->Start();
  return cmd;
}

// Takes back the command that BeginConnect returned and frees it on both paths, so the pointer
// must not be used afterwards. The result is copied out before the command goes.
bool TSimpleAbstractConnection::EndConnect(TCommand* cmd) {
  auto* c = static_cast<Tcmd_ConnectionConnector*>(cmd);
  try {
    c->WaitFor(-1);
  } catch (...) {
    c->Free();
    throw;
  }
  const bool r = c->Result.load();
  c->Free();
  return r;
}

void Tcmd_ConnectionConnector::DoExecute() {
  Result = Connection->Connect();
}

// ---- reading ----

Int64 TSimpleAbstractConnection::ReadData(Byte* p, Int64 n) {
  // Held bytes are handed out alone, even when they are fewer than n; the transport is not asked
  // in the same call, so a short count is normal here.
  if (FReadAhead->IsDataAvailable()) {
    const Int64 c = FReadAhead->GetData(p, n);
    UpdateBufferStatus();
    return c;
  }
  // A request of a scratch fill or more would only pass through the scratch block in small pieces: it is
  // read straight into the destination, as much as the transport has, in one call.
  if (n >= ReadScratchSize) return DoReadData(p, n);
  // The request is capped at the ring's free space so that whatever the caller does not take is
  // sure to fit. If 100 bytes arrive for a read of 4, 4 go to p and 96 to the ring, and the next
  // small reads are served from there.
  const Int64 want = std::min<Int64>(ReadScratchSize, FReadAhead->GetBufferSpaceAvailable());
  const Int64 r = DoReadData(FReadScratch, want);
  if (r < 1) return r;
  const Int64 c = std::min(r, n);
  std::memcpy(p, FReadScratch, static_cast<size_t>(c));
  if (r > c) FReadAhead->BufferData(FReadScratch + c, r - c);
  UpdateBufferStatus();
  return c;
}

// With wait set, an ms of 0 stands for 60 seconds, not for a poll as it does in GuaranteeReadData.
Int64 TSimpleAbstractConnection::ReadData(Byte* p, Int64 n, bool wait, Int64 ms) {
  if (!wait) return ReadData(p, n);
  return GuaranteeReadData(p, n, ms == 0 ? 60000 : ms, true, 0, false);
}

// Collects exactly n bytes in passes. ms limits one pass without data and starts afresh with each
// pass; a negative ms sets no such limit. totalTimeoutMs, when above 0, limits the whole read,
// counted from the call or from the first bytes if timerOnFirstByte is set. With raise clear,
// silence, a closed link or a shutdown gives the count so far, but passing the total limit still
// throws. Each throw here disconnects first, since the stream's position would be unknown to a
// later reader.
Int64 TSimpleAbstractConnection::GuaranteeReadData(Byte* p, Int64 n, Int64 ms, bool raise,
                                                   Int64 totalTimeoutMs, bool timerOnFirstByte) {
  Int64 got = 0;
  bool timerRunning = !timerOnFirstByte;
  Int64 timerStart = GetTicker();
  while (got < n) {
    // This pass's wait: ms, shortened to what is left of the total time-out while its timer runs.
    Int64 wait = ms < 0 ? INFINITE_WAIT : ms;
    if (timerRunning && totalTimeoutMs > 0) {
      // With ms 5000, a total of 12000 and 9000 already gone, this pass waits 3000. The floor of 1
      // matters because a negative wait would be taken as unlimited further down.
      const Int64 left = std::max<Int64>(totalTimeoutMs - (GetTicker() - timerStart), 1);
      wait = ms < 0 ? left : std::min(ms, left);
    }
    const Int64 passStart = GetTicker();
    Int64 r = 0;
    bool data = WaitAndRead(p + got, n - got, wait, r);
    if (!data && AbandonWait()) {
      Disconnect();
      if (!raise) return got;
      throw conn::ETransportError(ClassName() + u": read abandoned, the application is shutting down");
    }
    // A link that is down brings no more data: the same as a peer that closed.
    if (!data && !GetConnected()) data = true;
    if (data) {
      // A count of 0 here means that the wait only found data ready, in the ring or on the socket,
      // and has not fetched it yet. If this read brings nothing either, the peer has closed.
      if (r == 0) r = got < n ? ReadData(p + got, n - got) : 0;
      if (r <= 0) {
        if (!raise) return got;
        Disconnect();
        throw conn::ETransportError(u"socket disconnected, got " + I(got) + u" of " + I(n) +
                                    u" bytes requested of guarantee");
      }
      got += r;
      if (!timerRunning) {
        timerRunning = true;
        timerStart = GetTicker();
      }
    }
    const Int64 passMs = GetTicker() - passStart;
    // A pass of the full wait without data (a wait of 0 is one poll) ends the read: without raise with
    // what arrived so far (a partial header then silence must not hold the reader), with raise as a
    // time-out.
    if (!data && ms >= 0 && passMs >= ms) {
      if (!raise) return got;
      Disconnect();
      throw conn::ETransportError(ClassName() + u" timeout during guaranteed read seeking " + I(n) +
                                  u" bytes and  after " + I(got) + u" bytes and " + I(passMs) + u"ms.");
    }
    if (timerRunning && totalTimeoutMs > 0) {
      const Int64 elapsed = GetTicker() - timerStart;
      if (elapsed > totalTimeoutMs && got < n) {
        Disconnect();
        throw conn::ETransportError(ClassName() + u" total read time-out: " + I(elapsed) + u" ms elapsed, " +
                                    I(totalTimeoutMs) + u" ms allowed, " + I(got) + u" of " + I(n) +
                                    u" bytes read.");
      }
    }
  }
  return n;
}

bool TSimpleAbstractConnection::WaitForData(Int64 ms) {
  if (FReadAhead->IsDataAvailable()) return true;
  return WaitSliced(ms);
}

// The length of 0 keeps WaitAndRead from receiving, so nothing is taken off the connection.
bool TSimpleAbstractConnection::WaitSliced(Int64 ms) {
  Int64 read = 0;
  return WaitAndRead(nullptr, 0, ms, read);
}

// Returns true when data is there: read is above 0 if bytes were already put at p, or 0 if the
// caller still has to read them. False means the time ran out or the wait was abandoned. Off the
// GUI thread the wait is cut into slices so that a shutdown is noticed after about one slice,
// however long ms is.
bool TSimpleAbstractConnection::WaitAndRead(Byte* p, Int64 n, Int64 ms, Int64& read) {
  read = 0;
  if (FReadAhead->IsDataAvailable()) return true;
  // The GUI thread's wait is never abandoned: it is one readiness wait, or receives slice after slice
  // until the wait is over.
  const bool gui = IsGUIThread();
  const bool unlimited = ms < 0 || ms >= INFINITE_WAIT;
  const Int64 start = GetTicker();
  for (;;) {
    Int64 slice = WaitSliceMs;
    // A limited wait of two and a half slices thus takes about two full slices and then a half
    // one. An ms of 0 gives a slice of 0: one poll, after which the time check below ends the
    // loop.
    if (!unlimited) slice = std::clamp<Int64>(ms - (GetTicker() - start), 0, WaitSliceMs);
    // A full slice with room to read into waits in the receive itself; a shorter one (the end of a
    // limited wait, a poll) waits for readiness first.
    if (n > 0 && slice == WaitSliceMs && ReceiveWaitingSlice(p, n, read)) {
      if (read > 0) return true;
    } else if (gui) {
      return DoWaitForData(unlimited ? ms : std::max<Int64>(0, ms - (GetTicker() - start)));
    } else if (DoWaitForData(slice)) {
      return true;
    }
    if (!gui && AbandonWait()) return false;
    if (!unlimited && GetTicker() - start >= ms) return false;
  }
}

// False means the transport cannot wait inside a receive, and the caller falls back to a readiness
// wait. True with r at 0 means the slice was spent without data, so the caller must not wait for
// it a second time.
bool TSimpleAbstractConnection::ReceiveWaitingSlice(Byte* p, Int64 n, Int64& r) {
  r = 0;
  // As ReadData: a large read goes straight into the destination, a small one through the scratch
  // block, the rest of what came kept in the read-ahead (empty here: the wait looked at it first).
  if (n >= ReadScratchSize) return DoReceiveWaiting(p, n, r);
  const Int64 want = std::min<Int64>(ReadScratchSize, FReadAhead->GetBufferSpaceAvailable());
  Int64 got = 0;
  if (!DoReceiveWaiting(FReadScratch, want, got)) return false;
  if (got > 0) {
    r = std::min(got, n);
    std::memcpy(p, FReadScratch, static_cast<size_t>(r));
    if (got > r) FReadAhead->BufferData(FReadScratch + r, got - r);
    UpdateBufferStatus();
  }
  return true;
}

bool TSimpleAbstractConnection::AbandonWait() {
  return ApplicationShutdown.load() && !IsGUIThread();
}

// Raises the signal and leaves it alone when there is nothing, so a negative check does not clear
// it.
void TSimpleAbstractConnection::CheckForData() {
  TObjectLockGuard g(this);
  if (DoCheckForData()) FDataAvailable->Signal(true);
}

bool TSimpleAbstractConnection::GetIsDataAvailable() {
  if (PollForData) CheckForData();
  return FDataAvailable->IsSignaled();
}

bool TSimpleAbstractConnection::HasLeftovers() {
  return FReadAhead->IsDataAvailable();
}

bool TSimpleAbstractConnection::HasLeftoverSpace() {
  return FReadAhead->GetBufferSpaceAvailable() > 0;
}

UnicodeString TSimpleAbstractConnection::BufferStatusString() {
  return u"leftOvers (ReadAhead): " + I(FReadAhead->GetAvailableDataSize());
}

// Copies the ring's figures into FBufferState; call it after each change to the ring or the copy
// goes stale.
void TSimpleAbstractConnection::UpdateBufferStatus() {
  FBufferState.Size = FReadAhead->GetSize();
  FBufferState.Held = FReadAhead->GetAvailableDataSize();
}

void TSimpleAbstractConnection::SetDebugTag(const UnicodeString& tag) {
  TObjectLockGuard g(this);
  FDebugTag = tag;
  // Called with the object's lock held, so an override should be quick and must not wait for a
  // thread that needs this lock.
  DebugTagUpdated(tag);
}

UnicodeString TSimpleAbstractConnection::GetDebugTag() {
  TObjectLockGuard g(this);
  return FDebugTag;
}

// ---- writing ----

Int64 TSimpleAbstractConnection::SendData(const Byte* p, LongInt n, bool all) {
  // Without all, one send is made and its count may be below n. The loop body runs before the
  // test, so even n of 0 reaches the transport, and a result of 0 is then taken as a dropped
  // connection.
  Int64 sent = 0;
  do {
    const Int64 r = DoSendData(p + sent, n - sent);
    if (r < 1) throw conn::ETransportError(u"Connection dropped during send.");
    sent += r;
  } while (all && sent < n);
  return sent;
}

// Sends all n bytes or disconnects and throws. ms applies to each send and not to the sum: with
// 16000, three sends of 10 seconds each pass. The clock is read after a send returns, so the limit
// does not cut short one that is blocking. Exceptions from the transport are replaced by the
// transport error below.
void TSimpleAbstractConnection::GuaranteeeSenData(const Byte* p, Int64 n, Int64 ms) {
  Int64 sent = 0;
  Int64 stamp = GetTicker();
  while (sent < n) {
    const Int64 piece = std::min<Int64>(n - sent, 0x40000000);
    Int64 r = 0;
    try {
      r = DoSendData(p + sent, piece);
    } catch (const Exception&) {
      r = 0;
    }
    if (r < 1) {
      Disconnect();
      throw conn::ETransportError(ClassName() + u" sent zero bytes!**");
    }
    sent += r;
    const Int64 now = GetTicker();
    if (now - stamp > ms) {
      Disconnect();
      throw conn::ETransportError(ClassName() + u" timeout during guaranteed write.");
    }
    stamp = now;
  }
}

// Sends from the stream's current position up to the size it had at the start; each block gets its
// own 16-second limit per send.
void TSimpleAbstractConnection::GuaranteeSendStream(TStream* stream) {
  std::vector<Byte> buf(65536);
  const Int64 size = stream->GetSize();
  while (stream->GetPosition() < size) {
    const Int64 want = std::min<Int64>(65536, size - stream->GetPosition());
    const Int64 r = stream->Read(buf.data(), want);
    // A stream that ends before its stated size would otherwise keep this loop going for ever.
    if (r <= 0) throw ECritical(u"read 0 bytes from stream");
    GuaranteeeSenData(buf.data(), r, 16000);
  }
}

// ---- lines ----

bool TSimpleAbstractConnection::ReadLn(UnicodeString& line, Int64 ms) {
  // Bytes after the terminator wait in FLineLeftovers, where the next ReadLn looks first; ReadData
  // does not look there. With a line feed as terminator and a carriage return as dropped byte,
  // leftovers "AB" and a chunk "C\r\nDE" give the line "ABC" and keep "DE". ms limits each wait
  // for more data, not the whole line.
  line.clear();
  std::string buffer;
  buffer.swap(FLineLeftovers);
  const char term = static_cast<char>(LineTerminator);
  auto finish = [&](size_t at) {
    FLineLeftovers = buffer.substr(at + 1);
    line = DecodeLine(WithoutDroppedByte(buffer.substr(0, at), DroppedByte));
    return true;
  };
  size_t at = buffer.find(term);
  if (at != std::string::npos) return finish(at);
  buffer.reserve(std::max<size_t>(4096, buffer.size()));
  Byte chunk[16384];
  while (WaitForData(ms)) {
    const Int64 r = ReadData(chunk, sizeof chunk);
    if (r <= 0) throw conn::ETransportError(u"failed to read during ReadLn. Connection dropped.");
    const size_t before = buffer.size();
    // Doubling keeps the copying for a very long line in proportion to its length.
    if (buffer.capacity() < before + static_cast<size_t>(r))
      buffer.reserve(std::max(buffer.capacity() * 2, before + static_cast<size_t>(r)));
    buffer.append(reinterpret_cast<const char*>(chunk), static_cast<size_t>(r));
    // The older bytes are known to hold no terminator, so the search starts at the new ones.
    at = buffer.find(term, before);
    if (at != std::string::npos) return finish(at);
  }
  // The wait ended without a full line. A partial one is kept, so that a later call can complete
  // it, and false is returned; having nothing at all throws instead.
  FLineLeftovers = buffer;
  if (FLineLeftovers.empty()) throw conn::ETransportError(u"connection broken during readln()");
  return false;
}

void TSimpleAbstractConnection::SendLn(UnicodeStringView text) {
  std::string s = StringToUTF8(text);
  if (SendCR) s.push_back('\r');
  if (SendLF) s.push_back('\n');
  // Empty text with both line-end flags off must not reach SendData, which would take the
  // zero-byte send for a dropped connection.
  if (!s.empty()) SendData(reinterpret_cast<const Byte*>(s.data()), static_cast<LongInt>(s.size()), true);
}

// ---- TSimpleTCPConnection ----

TSimpleTCPConnection::TSimpleTCPConnection() = default;
TSimpleTCPConnection::~TSimpleTCPConnection() = default;

void TSimpleTCPConnection::Init() {
  inherited::Init();
  FClient = NewOwned<TBetterTCPClient>();
  FReconnect = true;
}

// An exception while closing is swallowed so that the inherited Detach still runs.
void TSimpleTCPConnection::Detach() {
  if (FClient) {
    try {
      FClient->Disconnect();
    } catch (const Exception&) {
    }
  }
  inherited::Detach();
}

bool TSimpleTCPConnection::GetConnected() {
  try {
    return FClient && FClient->GetConnected();
  } catch (const Exception& e) {
    Log(this,
        u"Exception (not raised) in getconnected (for host" + FHost + u":" + FEndPoint + u") " + e.Message());
    return false;
  }
}

// A closed link, a negative result and a socket error all come back as 0, which the base's callers
// treat as the end of the connection. After a socket error the client is disconnected at once, so
// GetConnected should not go on reporting a usable link.
Int64 TSimpleTCPConnection::DoReadData(Byte* p, Int64 n) {
  if (!GetConnected()) return 0;
  try {
    const NativeInt r = FClient->ReceiveBuf(p, static_cast<NativeInt>(n), 0);
    return r < 0 ? 0 : r;
  } catch (const ESocketError&) {
    FClient->Disconnect();
    FReconnect = true;
    return 0;
  }
}

Int64 TSimpleTCPConnection::DoSendData(const Byte* p, Int64 n) {
  if (!GetConnected()) return 0;
  try {
    const NativeInt r = FClient->SendBuf(p, static_cast<NativeInt>(n), 0);
    return r < 0 ? 0 : r;
  } catch (const ESocketError&) {
    FClient->Disconnect();
    FReconnect = true;
    return 0;
  }
}

// GetIsDataAvailable gets here when PollForData is set, so that flag must stay off for this class.
bool TSimpleTCPConnection::DoCheckForData() {
  throw ECritical(ClassName() + u" is not intended for data polling.");
}

bool TSimpleTCPConnection::DoWaitForData(Int64 ms) {
  if (!FClient) return false;
  // The cap keeps a long wait from turning negative when it is narrowed to 32 bits.
  return FClient->WaitForData(static_cast<LongInt>(std::min<Int64>(ms, 0x7FFFFFFF)));
}

// Returns false until ConnectDirect has set a receive time-out on the socket: without one the
// receive could block past its slice, and the shutdown check between slices would not be reached.
bool TSimpleTCPConnection::DoReceiveWaiting(Byte* p, Int64 n, Int64& r) {
  if (!FReceivesWaiting || !GetConnected()) return false;
  r = FClient->ReceiveWaiting(p, static_cast<NativeInt>(std::min<Int64>(n, 0x7FFFFFFF)));
  return true;
}

bool TSimpleTCPConnection::DoConnect() {
  if (UseSocks) throw ECritical(u"connectWithSocks() is not implemented in " + ClassName());
  return ConnectDirect();
}

void TSimpleTCPConnection::DoDisconnect() {
  if (FClient) FClient->Disconnect();
}

Int64 TSimpleTCPConnection::GetUniqueID() {
  return FClient ? FClient->GetHandle() : 0;
}

bool TSimpleTCPConnection::ConnectDirect() {
  // Cleared first because the time-out belongs to one socket; a new one has to accept it again
  // before reads may wait in the receive.
  FReceivesWaiting = false;
  try {
    FClient->SetRemoteHost(StringToUTF8(FHost));
    FClient->SetRemotePort(StringToUTF8(FEndPoint));
    if (!FClient->Connect()) return false;
    // A request's or a packet's last segment goes at once instead of waiting for the peer's delayed
    // acknowledgement of the one before. The client remembers the last value it set, not the new
    // socket's: clearing first makes the setting reach a socket of a reconnection too.
    FClient->SetNoDelay(false);
    FClient->SetNoDelay(true);
    // A read waits in the receive itself, a slice at a time (no readiness wait before each read).
    FReceivesWaiting = FClient->SetReceiveTimeout(static_cast<LongInt>(WaitSliceMs));
    return true;
  } catch (const Exception& e) {
    Log(this, ClassName() + u" could not connect to " + FHost + u":" + FEndPoint + u" " + e.Message());
    return false;
  }
}

// ---- TSimpleAbstractPrivateServerSocket ----

bool TSimpleAbstractPrivateServerSocket::GetConnected() {
  // A killed socket counts as disconnected, which lets GuaranteeReadData end as it does for a
  // closed peer instead of waiting out its time.
  return Socket && Socket->GetActive() && !Socket->GetKilled();
}

Int64 TSimpleAbstractPrivateServerSocket::DoReadData(Byte* p, Int64 n) {
  const NativeInt r = Socket->ReceiveBuf(p, static_cast<NativeInt>(n), 0);
  return r < 0 ? 0 : r;
}

Int64 TSimpleAbstractPrivateServerSocket::DoSendData(const Byte* p, Int64 n) {
  const NativeInt r = Socket->SendBuf(p, static_cast<NativeInt>(n), 0);
  return r < 0 ? 0 : r;
}

// As with the TCP client, PollForData must stay off here, or GetIsDataAvailable throws.
bool TSimpleAbstractPrivateServerSocket::DoCheckForData() {
  throw ECritical(u"Not implemented for this class");
}

bool TSimpleAbstractPrivateServerSocket::DoWaitForData(Int64 ms) {
  return Socket && Socket->WaitForData(static_cast<LongInt>(std::min<Int64>(ms, 0x7FFFFFFF)));
}

void TSimpleAbstractPrivateServerSocket::DoDisconnect() {
  if (Socket) Socket->Close();
}

Int64 TSimpleAbstractPrivateServerSocket::GetUniqueID() {
  return Socket ? Socket->GetHandle() : 0;
}

}  // namespace zp
