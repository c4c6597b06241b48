#include "net/server/tcp_server.h"

#include <algorithm>

#include "foundation/base/log.h"
#include "foundation/base/sysutils.h"
#include "foundation/base/tick_count.h"
#include "foundation/base/utf.h"
#include "foundation/objects/orderly_init.h"
#include "foundation/system/systemx.h"
#include "foundation/threads/thread_pool.h"
#include "net/server/open_files.h"
#include "foundation/base/exceptions.h"

namespace zp {

namespace {

constexpr LongInt TransferSize = TTCPDriverThread::TransferSize;
constexpr Int64 SliceSize = MAX_SOCKET_SET;

UnicodeString ClassOf(const std::exception& e) {
  if (const auto* z = dynamic_cast<const Exception*>(&e)) return z->ClassName();
  return u"Exception";
}

UnicodeString BoolText(bool b) {
  return b ? u"True" : u"False";
}

}  // namespace

UnicodeString ConnStateName(Byte state) {
  switch (state) {
    case csOpen:
      return u"open";
    case csShutdownSent:
      return u"shutdownsent";
    case csPeerClosed:
      return u"peerclosed";
    case csClosed:
      return u"closed";
    default:
      return u"unknown";
  }
}

// ---- TClientConnection ----------------------------------------------------------------------------

TClientConnection::~TClientConnection() {
  FSocket.Close();
}

void TClientConnection::Create(TRawSocket socket) {
  FSocket = socket;
  FHandle = socket.Handle();
  FRemoteHost = socket.GetRemoteHost();
  FSocket.SetNonBlocking(true);
  FSocket.SetSendTimeout(60000);
  FSocket.SetKeepAlive(true, 7200000, 60000);
  FSocket.SetNoDelay(true);
  FIncoming.reset(New<TDataQueue>());
  FOutgoing.reset(New<TDataQueue>());
  FStateTime = GetTicker();
  FBytesReceived = 0;
}

void TClientConnection::SetState(Byte s) {
  // States only move forward.
  Byte cur = FState.load();
  while (cur < s && !FState.compare_exchange_weak(cur, s)) {
  }
}

LongInt TClientConnection::ReceiveBuf(void* buffer, LongInt length, LongInt) {
  if (length <= 0) return 0;
  FHandlerReadTime = GetTicker();
  if (!FIncoming->HasData()) {
    if (FState.load() != csOpen) return 0;
    LongInt taken = 0;
    WaitForIncoming(-1, length >= DirectReadMin ? static_cast<Byte*>(buffer) : nullptr, length, &taken);
    if (taken > 0) return taken;
  }
  // Bytes that arrived before the peer closed are handed out first (not dropped, as the design had it:
  // a peer's last request before its close is still served).
  const bool throttled = FIncoming->QueuedBytes() >= IncomingLimit;
  const LongInt n = FIncoming->Dequeue(buffer, length);
  // The driver stopped reading this socket at the limit; it polls it again from now on.
  if (throttled && n > 0) WakeDriver();
  return n;
}

NativeInt TClientConnection::SendToSocket(const void* buffer, NativeInt length) {
  ++FSendCalls;
  return FSocket.SendBuf(buffer, length);
}

LongInt TClientConnection::SendBuf(const void* buffer, LongInt length, LongInt) {
  if (length <= 0) throw ECritical(u"bufsize=0 is illegal in " + ClassName() + u".SendBuf");
  const auto* p = static_cast<const Byte*>(buffer);
  LongInt sent = 0;
  {
    // The socket is closed only under this lock (CloseSocketIfClosed), so it is still this connection's
    // socket here. Bytes queued earlier go first: then the new ones queue behind them.
    TObjectLockGuard g(FOutgoing.get());
    if (FState.load() != csClosed && FSocket.Valid() && FOutgoing->QueuedBytes() == 0) {
      const NativeInt n = SendToSocket(p, length);
      if (n > 0) {
        sent = static_cast<LongInt>(n);
        ResetStateTime();
      }
      // A hard error leaves the bytes queued: the driver's send meets the same error and closes.
    }
    if (sent == length) return length;
    FOutgoing->Enqueue(p + sent, length - sent);
    FOutPending = true;
  }
  // The rest leaves in the driver's next cycle, not after its readiness wait runs out.
  WakeDriver();
  return length;
}

LongInt TClientConnection::SendBuf(const TBytes& bytes) {
  if (bytes.empty()) throw ECritical(u"bufsize=0 is illegal in " + ClassName() + u".SendBuf");
  return SendBuf(bytes.data(), static_cast<LongInt>(bytes.size()));
}

bool TClientConnection::HasPendingData() {
  // A wait for input that found the socket readable left the bytes in the socket: they are pending too
  // (a readable socket at its end reads 0, which ends the caller's loop).
  return FIncoming->HasData() || FSeenReadable.load();
}

bool TClientConnection::WaitForData(Int64 ms) {
  if (FIncoming->HasData()) return true;
  // Only waits until the socket is readable: the read that follows takes the bytes, straight into its
  // own buffer when it is large (no copy into the queue and out again).
  return WaitForIncoming(ms, nullptr, 0, nullptr, true) || FIncoming->HasData();
}

bool TClientConnection::WaitForIncoming(Int64 ms, Byte* into, LongInt room, LongInt* taken, bool peek) {
  const Int64 start = GetTicker();
  for (;;) {
    if (FIncoming->HasData()) return true;
    // A readiness seen earlier and not yet used by a receive.
    if (peek && FSeenReadable.load()) return true;
    const Int64 left = ms < 0 ? -1 : std::max<Int64>(0, ms - GetTimeSince(start));
    bool readable = false;
    const bool readHere = ReadWhileWaiting(left, into, room, taken, peek ? &readable : nullptr);
    if ((taken && *taken > 0) || readable) return true;
    if (!readHere) {
      // Not readable here: the driver (or a close) fills or wakes the queue, as before.
      FIncoming->WaitForData(left);
      return FIncoming->HasData();
    }
    if (left == 0 || (ms >= 0 && GetTimeSince(start) >= ms)) return FIncoming->HasData();
  }
}

bool TClientConnection::ReadWhileWaiting(Int64 ms, Byte* into, LongInt room, LongInt* taken, bool* readable) {
  // One receive's worth per thread, reused: handlers wait on many connections over their life.
  thread_local std::vector<Byte> buffer;
  // Announced before the checks below, and a closer changes the state before it looks at the flag
  // (WakeWaitingReader): either this sees the change or the closer sees this reader and wakes it.
  FHandlerReads = true;
  NativeInt n = -1;
  bool wouldBlock = false;
  bool canRead = false;
  {
    std::lock_guard g(FReadLock);
    // The driver may have queued bytes (or the connection changed) before this thread got the lock.
    if (FState.load() == csOpen && !FClosing.load() && FSocket.Valid() && !FIncoming->HasData()) {
      canRead = true;
      // spin: a short busy wait for the bytes before the poll (see net/receive_spin.h).
      const auto receive = [&](bool spin) {
        FSeenReadable = false;
        Byte* to = into;
        NativeInt length = room;
        if (!into) {
          if (buffer.empty()) buffer.resize(TTCPDriverThread::TransferSize);
          to = buffer.data();
          length = static_cast<NativeInt>(buffer.size());
        }
        n = spin ? SpinReceive(FSocket.Handle(), to, length, FSpinHistory) : FSocket.ReceiveBuf(to, length);
        if (n > 0) {
          if (into) {
            // Nothing is queued ahead of these bytes (checked under the read lock): they are the next.
            CountReceived(n);
            *taken = static_cast<LongInt>(n);
          } else {
            QueueReceived(buffer.data(), n);
          }
        }
        wouldBlock = n < 0 && TRawSocket::LastErrorIsWouldBlock();
        FPollFirst = n < TTCPDriverThread::TransferSize;
      };
      // The socket does not block: while bytes keep coming (the last receive was large), those already
      // there are taken without a poll first. After a small one (a request answered) the next ones are
      // rarely there yet: where the process may spin, the receive keeps trying for a few microseconds
      // (the peer's next request often comes within them, and this thread is still running then);
      // otherwise the poll comes first, unless a wait has just seen them there.
      // A wait of 0 is one look and never spins.
      const bool spin = ms != 0 && ReceiveSpinAllowed();
      const bool pollFirst = FPollFirst && !FSeenReadable.load();
      const bool receiveFirst = !readable && (spin || !pollFirst);
      if (receiveFirst) receive(spin);
      if (readable && spin && SpinUntilReadable(FSocket.Handle(), FSpinHistory)) {
        wouldBlock = true;  // nothing received: the read that follows takes the bytes
        if (FState.load() == csOpen && !FClosing.load()) {
          *readable = true;
          FSeenReadable = true;
        }
      } else if (readable || !receiveFirst || (n < 0 && wouldBlock)) {
        n = -1;
        wouldBlock = true;  // nothing yet (or the connection changed): the caller looks again
        // Bounded slices: the state is looked at again at least once a second.
        TSockPollEntry e{FSocket.Handle(), spIn, 0};
        const int wait = ms < 0 ? 1000 : static_cast<int>(std::min<Int64>(ms, 1000));
        FHandlerPolls.fetch_add(1, std::memory_order_relaxed);
        if (SockPoll(&e, 1, wait) > 0 && FState.load() == csOpen && !FClosing.load()) {
          if (readable) {
            *readable = true;
            FSeenReadable = true;
          } else {
            receive(false);
          }
        }
      }
    }
  }
  // Stamped before the flag clears: the driver never finds the flag clear with an old stamp.
  FHandlerReadTime = GetTicker();
  FHandlerReads = false;
  if (!canRead) return false;
  if (n == 0 || (n < 0 && !wouldBlock)) ReceiveEnded(n == 0);
  return true;
}

void TClientConnection::CountReceived(NativeInt n) {
  FSeenReadable = false;
  FBytesReceived += n;
  ResetStateTime();
}

void TClientConnection::QueueReceived(const Byte* buffer, NativeInt n) {
  // Counted before the handler can see them: its answer may leave (straight from SendBuf) before the
  // receiving thread runs again, and whoever sees the answer sees the bytes counted.
  CountReceived(n);
  FIncoming->Enqueue(buffer, static_cast<LongInt>(n));
}

void TClientConnection::ReceiveEnded(bool peerClosed) {
  if (peerClosed) {
    ResetStateTime();
    SetState(csPeerClosed);
  }
  Close(true, false, false);
}

void TClientConnection::WakeWaitingReader() {
  if (!FHandlerReads.load()) return;
  // Under the outgoing lock the socket is still this connection's (the driver closes it under that
  // lock): ending its read side wakes the poll, and the connection reads no more anyway.
  TObjectLockGuard g(FOutgoing.get());
  if (FSocket.Valid()) FSocket.ShutdownReceive();
}

Int64 TClientConnection::OutgoingQueuedBytes() {
  return FOutgoing ? FOutgoing->QueuedBytes() : 0;
}

Int64 TClientConnection::IncomingQueuedBytes() {
  return FIncoming ? FIncoming->QueuedBytes() : 0;
}

void TClientConnection::Close(bool closeRead, bool closeWrite, bool shutOutgoing) {
  FClosing = true;
  if (closeRead) FIncoming->SignalForShutdown();
  if (shutOutgoing) FOutgoing->SignalForShutdown();
  if (closeRead || closeWrite) SetState(csPeerClosed);
  HandleDisconnectPending(shutOutgoing);
  WakeWaitingReader();
  WakeDriver();
}

void TClientConnection::HandleDisconnectPending(bool force) {
  if (!force && FState.load() == csPeerClosed && GetTicker() - FStateTime.load() > LingerMs) {
    TConnCommand* c = FCommand.load();
    if ((!c || c->IsComplete()) && FOutgoing->QueuedBytes() == 0) force = true;
  }
  if (force) ForceClose();
}

void TClientConnection::ForceClose() {
  SetState(csClosed);
  if (FCommand.load()) {
    FIncoming->SignalForShutdown();
    FOutgoing->SignalForShutdown();
  }
  WakeWaitingReader();
  WakeDriver();
}

void TClientConnection::WakeDriver() {
  TTCPDriverThread* d = FDriver.load();
  if (d && !d->IsCurrentThread()) d->Wake();
}

void TClientConnection::CloseSocketIfClosed() {
  if (FState.load() != csClosed || !FSocket.Valid()) return;
  // A handler still inside its read (woken by the close) holds the read lock for a moment: the socket
  // is closed in a later cycle then, never under its poll.
  std::unique_lock r(FReadLock, std::try_to_lock);
  if (!r.owns_lock()) {
    WakeDriver();
    return;
  }
  TObjectLockGuard g(FOutgoing.get());
  if (FSocket.Valid()) {
    FSocket.Close();
    FHandle = -1;
  }
}

void TClientConnection::ResetStateTime() {
  FStateTime = GetTicker();
}

// ---- TConnCommand ---------------------------------------------------------------------------------

TConnCommand::~TConnCommand() {
  if (FConnection) {
    FConnection->Close(true, true, true);
    FConnection->Free();
  }
}

void TConnCommand::Create(TClientConnection* connection) {
  FConnection = connection;
  connection->FCommand = this;
}

void TConnCommand::InitExpense() {
  SetCPUExpense(0);
}

void TConnCommand::Cancel(bool bOnlyIfNotAssigned) {
  TCommand::Cancel(bOnlyIfNotAssigned);
  if (FConnection) FConnection->Close(true, true, true);
}

UnicodeString TConnCommand::GetObjectDebug() const {
  return TCommand::GetObjectDebug() + u" I:" +
         IntToStr(FConnection ? FConnection->IncomingQueuedBytes() : 0) + u"/ O:" +
         IntToStr(FConnection ? FConnection->OutgoingQueuedBytes() : 0);
}

void TConnCommand::DoExecute() {
  try {
    SetCommandStatus(u"Handle: " + IntToStr(FConnection->GetHandle()) + u" Remote: " +
                     FConnection->GetRemoteHost());
    if (OnAccept)
      OnAccept(FConnection);
    else if (AcceptProc)
      AcceptProc(FConnection);
  } catch (const std::exception& e) {
    FConnection->FIncoming->SignalForShutdown();
    FConnection->FOutgoing->SignalForShutdown();
    zp::Log(this, ClassName() + u" failed with " + ClassOf(e) + u": " + ExceptionMessage(e));
  }
  FConnection->Close(true, true, false);
}

// ---- TTCPDriverThread -----------------------------------------------------------------------------

void TTCPDriverThread::AddCommand(TConnCommand* c) {
  c->GetConnection()->FDriver = this;
  {
    std::lock_guard g(FPendingLock);
    FPending.push_back(c);
    FPendingFlag = true;
  }
  Wake();
}

void TTCPDriverThread::SendToAll(Byte b) {
  std::lock_guard g(FActiveLock);
  for (TConnCommand* c : FActive) c->GetConnection()->SendBuf(&b, 1);
}

Int64 TTCPDriverThread::ActiveCount() {
  Int64 n = 0;
  {
    std::lock_guard g(FPendingLock);
    n += static_cast<Int64>(FPending.size());
  }
  std::lock_guard g(FActiveLock);
  return n + static_cast<Int64>(FActive.size());
}

void TTCPDriverThread::CollectCensus(std::vector<TConnCensusEntry>& out) {
  std::lock_guard g(FActiveLock);
  const Int64 now = GetTicker();
  for (TConnCommand* c : FActive) {
    TClientConnection* k = c->GetConnection();
    out.push_back({k->GetRemoteHost(), ConnStateName(k->GetState()), now - k->GetStateTime(),
                   k->GetBytesReceived(), k->IncomingQueuedBytes(), k->GetHandle()});
  }
}

void TTCPDriverThread::ReapAbandoned(Int64 ageMs) {
  std::lock_guard g(FActiveLock);
  const Int64 now = GetTicker();
  for (TConnCommand* c : FActive) {
    TClientConnection* k = c->GetConnection();
    if (k->GetState() == csOpen && k->GetBytesReceived() == 0 && now - k->GetStateTime() > ageMs)
      k->Close(true, true, true);
  }
}

std::vector<TConnCommand*> TTCPDriverThread::TakeAll() {
  std::vector<TConnCommand*> all;
  {
    std::lock_guard g(FActiveLock);
    all.swap(FActive);
  }
  std::lock_guard g(FPendingLock);
  all.insert(all.end(), FPending.begin(), FPending.end());
  FPending.clear();
  FPendingFlag = false;
  return all;
}

void TTCPDriverThread::DoExecute() {
  TTcpServer* server = Server.load();
  if (!server) return;
  try {
    std::vector<TConnCommand*> unused;
    if (server->HybridDriver(this, static_cast<LongInt>(Round(IdleWait.load())), unused))
      DidWork();
    else
      DidNoWork();
  } catch (const std::exception& e) {
    Log(this, u"driver thread CRASH! " + ExceptionMessage(e));
  }
  // The readiness wait inside the cycle (the sockets and the wake pipe, up to the idle wait) is the
  // driver's only wait: a second one between cycles would leave arriving bytes unread meanwhile.
  SetRunHot(true);
}

// ---- TTcpServer -----------------------------------------------------------------------------------

TTcpServer::~TTcpServer() = default;

void TTcpServer::Detach() {
  if (Detached) return;
  if (FAcceptThread || !FDrivers.empty() || FProcessor) Stop();
  TSharedObject::Detach();
}

LongInt TTcpServer::DriverCountFor(Int64 processors) {
  return static_cast<LongInt>(std::max<Int64>(1, std::min<Int64>(8, processors / 2)));
}

void TTcpServer::Start(Word port, LongInt backlog, UnicodeStringView bindHost) {
  RaiseServerOpenFileLimit(u"TTcpServer");
  const LongInt drivers = DriverCountFor(GetEnabledCPUCount());
  FStopping = false;
  for (LongInt i = 0; i < drivers; ++i) {
    auto* t = TPM()->NeedThread<TTCPDriverThread>(this);
    t->Server = this;
    t->Loop = true;
    // After a cycle with work the next one waits (1 ms, the wake pipe included) rather than polling
    // once more without waiting: ready sockets end that wait at once, and a quiet connection costs no
    // extra system call per request.
    t->MinIdleInterval = 1;
    t->IdleWait = 1;
    t->IdleIncrement = 1;
    t->MaxIdleInterval = 50;
    t->SetName(u"TCP driver " + IntToStr(i));
    FDrivers.push_back(t);
    t->SetHasWork(true);
    t->Start();
  }
  FProcessor = New<TCommandProcessor>(nullptr, u"TCP Server");

  FListenSock = TRawSocket::CreateSocket(IPv4, TCP, 0);
  FListenSock.SetNonBlocking(true);
  if (!FListenSock.Bind(bindHost, port))
    throw ENetworkError(u"TTcpServer.Start: Bind to port " + IntToStr(port) + u" failed (sockerr=" +
                        IntToStr(TRawSocket::LastError()) + u")");
  if (!FListenSock.Listen(backlog))
    throw ENetworkError(u"TTcpServer.Start: Listen on port " + IntToStr(port) + u" failed (sockerr=" +
                        IntToStr(TRawSocket::LastError()) + u")");
  if (port != 0) {
    TRawSocket probe = TRawSocket::CreateSocket(IPv4, TCP, 0);
    const bool ok = probe.Connect(u"127.0.0.1", port);
    const LongInt err = TRawSocket::LastError();
    probe.Close();
    if (!ok)
      throw ENetworkError(u"TTcpServer.Start: port " + IntToStr(port) + u" check failed (sockerr=" +
                          IntToStr(err) + u"): bind and listen reported success but nothing is listening");
  }

  FAcceptHeartbeat = GetTicker();
  auto* a = TPM()->NeedThread<TExternalEventThread>(this);
  a->SetOnExecute([this](TExternalEventThread* th) { AcceptLoopExecute(th); });
  a->Loop = true;
  a->MinIdleInterval = 0;
  a->IdleWait = 1;
  a->IdleIncrement = 0.01f;
  a->MaxIdleInterval = 10;
  a->SetName(u"TCP accept :" + IntToStr(GetListenPort()));
  FAcceptThread = a;
  a->SetRunHot(true);
  a->SetHasWork(true);
  a->Start();
}

void TTcpServer::AcceptLoopExecute(TExternalEventThread* thread) {
  // The wait below is the thread's only wait; its loop never waits again between cycles.
  thread->SetRunHot(true);
  if (FStopping.load()) return;
  if (GetTicker() - FAcceptHeartbeat.load() > 60000) {
    Log(this, u"AcceptLoop: heartbeat alive, FListenSock.Valid=" + BoolText(FListenSock.Valid()) +
                  u" FListenSock.Handle=" + IntToStr(FListenSock.Handle()) + u" FStopping=" +
                  BoolText(FStopping.load()));
    FAcceptHeartbeat = GetTicker();
  }
  bool any = false;
  try {
    any = FListenSock.AcceptAll(FAccepted);
  } catch (const std::exception& e) {
    Log(this, u"AcceptLoop: EXCEPTION in AcceptAll: " + ClassOf(e) + u": " + ExceptionMessage(e) +
                  u" FListenSock.Valid=" + BoolText(FListenSock.Valid()));
    // A hard accept error (too many open files) is not retried at full speed.
    FAcceptWake.WaitFor(100);
    return;
  }
  if (!any || FAccepted.empty()) {
    thread->DidNoWork();
    // Waits for the next connection (or Stop's wake) on the listener itself.
    TSockPollEntry e[2] = {{FListenSock.Handle(), spIn, 0}, {FAcceptWake.ReadHandle(), spIn, 0}};
    const int n = FAcceptWake.ReadHandle() == -1 ? 1 : 2;
    if (SockPoll(e, n, AcceptWaitMs) > 0 && n == 2 && e[1].REvents != 0) FAcceptWake.Drain();
    return;
  }
  Log(this, u"AcceptLoop: accepted " + IntToStr(static_cast<Int64>(FAccepted.size())) + u" connection(s)");
  thread->DidWork();
  for (TRawSocket& s : FAccepted) {
    if (FStopping.load()) {
      s.Close();  // accepted while stopping: never served
      continue;
    }
    Int64 t0 = GetTicker();
    auto* conn = New<TClientConnection>();
    conn->Create(s);
    if (GetTicker() - t0 > 100) Log(this, u"TClientConnection.Create took " + IntToStr(GetTicker() - t0));
    auto* cmd = New<TConnCommand>();
    cmd->Create(conn);
    cmd->OnAccept = FOnAccept;
    cmd->AcceptProc = FAcceptProc;
    t0 = GetTicker();
    {
      TObjectLockGuard g(this);
      if (GetTicker() - t0 > 100) Log(this, u"lock took " + IntToStr(GetTicker() - t0));
      TTCPDriverThread* d = FDrivers[FNextDriver];
      d->SetHasWork(false);
      d->AddCommand(cmd);
      d->SetHasWork(true);
      FNextDriver = (FNextDriver + 1) % FDrivers.size();
    }
    t0 = GetTicker();
    cmd->Start(FProcessor);
    if (GetTicker() - t0 > 100) Log(this, u"add took " + IntToStr(GetTicker() - t0));
  }
  FAccepted.clear();
}

void TTcpServer::RemoveCompletedClosed(TTCPDriverThread* thread) {
  std::vector<TConnCommand*> done;
  {
    std::lock_guard g(thread->FActiveLock);
    auto& list = thread->FActive;
    for (size_t i = list.size(); i-- > 0;) {
      TConnCommand* c = list[i];
      TClientConnection* k = c->GetConnection();
      if (k) k->CloseSocketIfClosed();  // only this driver closes its sockets
      if (c->IsComplete() && (!k || k->GetState() == csClosed)) {
        done.push_back(c);
        list.erase(list.begin() + static_cast<std::ptrdiff_t>(i));
      }
    }
  }
  for (TConnCommand* c : done) c->Free();
}

bool TTcpServer::HybridDriver(TTCPDriverThread* thread, LongInt waitMs, std::vector<TConnCommand*>& list) {
  RemoveCompletedClosed(thread);
  if (thread->FPendingFlag.load()) {
    std::unique_lock pg(thread->FPendingLock, std::try_to_lock);
    if (pg.owns_lock()) {
      std::lock_guard g(thread->FActiveLock);
      thread->FActive.insert(thread->FActive.end(), thread->FPending.begin(), thread->FPending.end());
      thread->FPending.clear();
      thread->FPendingFlag = false;
    }
  }
  {
    std::lock_guard g(thread->FActiveLock);
    list = thread->FActive;
  }
  if (list.empty()) {
    // Nothing to serve: wait for a new connection or a stop.
    if (waitMs > 0) thread->FWake.WaitFor(waitMs);
    return false;
  }
  bool work = false;
  const auto count = static_cast<Int64>(list.size());
  for (Int64 start = 0; start < count; start += SliceSize) {
    try {
      if (HybridDriverEx(thread, start == 0 ? waitMs : 0, list.data(), count, start, SliceSize)) work = true;
    } catch (const std::exception&) {
      // One slice's error ends that slice only.
    }
  }
  return work;
}

bool TTcpServer::HybridDriverEx(TTCPDriverThread* thread, LongInt waitMs, TConnCommand* const* items,
                                Int64 count, Int64 start, Int64 slice) {
  const Int64 end = std::min(count, start + slice);
  bool work = false;
  // Read side. The wait covers the sockets to read, the sockets whose output waits for room, and (in a
  // slice that waits) the wake pipe, so a change made by a handler, the accept thread or Stop ends the
  // wait at once.
  auto& entries = thread->FPollEntries;
  auto& owners = thread->FPollOwners;
  const Int64 now = GetTicker();
  entries.clear();
  owners.clear();
  for (Int64 i = start; i < end && static_cast<LongInt>(entries.size()) < MAX_SOCKET_SET; ++i) {
    TClientConnection* k = items[i]->GetConnection();
    if (!k || !k->FSocket.Valid() || k->GetState() == csClosed) continue;
    short events = 0;
    // A socket its handler reads while it waits, or read a moment ago, is left to the handler.
    if (k->GetState() == csOpen && !k->GetClosing() && !k->FHandlerReads.load() &&
        now - k->FHandlerReadTime.load() >= TClientConnection::HandlerQuietMs &&
        k->IncomingQueuedBytes() < TClientConnection::IncomingLimit)
      events |= spIn;
    if (k->FOutPending.load() && k->OutgoingQueuedBytes() > 0) events |= spOut;
    if (events == 0) continue;
    entries.push_back({k->FSocket.Handle(), events, 0});
    owners.push_back(k);
  }
  const size_t sockets = entries.size();
  if (waitMs > 0 && thread->FWake.ReadHandle() != -1)
    entries.push_back({thread->FWake.ReadHandle(), spIn, 0});
  if (entries.empty()) {
    if (waitMs > 0) Sleep(waitMs);
  } else if (SockPoll(entries.data(), static_cast<int>(entries.size()), waitMs) > 0) {
    if (entries.size() > sockets && entries[sockets].REvents != 0) thread->FWake.Drain();
    for (size_t i = 0; i < sockets; ++i) {
      if ((entries[i].Events & spIn) == 0 || (entries[i].REvents & READABLE_MASK) == 0) continue;
      TClientConnection* k = owners[i];
      // The handler started reading the socket itself since the poll began, or has read it since: the
      // bytes are its.
      if (k->FHandlerReads.load() ||
          GetTicker() - k->FHandlerReadTime.load() < TClientConnection::HandlerQuietMs)
        continue;
      std::unique_lock r(k->FReadLock, std::try_to_lock);
      if (!r.owns_lock()) continue;
      // Never past the incoming limit: a stalled handler holds at most the limit.
      const Int64 room = TClientConnection::IncomingLimit - k->IncomingQueuedBytes();
      const NativeInt n =
          k->FSocket.ReceiveBuf(thread->TransferBuffer, std::clamp<Int64>(room, 1, TransferSize));
      ++k->FDriverReceives;
      if (n > 0) {
        k->QueueReceived(thread->TransferBuffer, n);
        work = true;
      } else if (n == 0 || !TRawSocket::LastErrorIsWouldBlock()) {
        k->ReceiveEnded(n == 0);
      }
    }
  }
  // Write side.
  for (Int64 i = start; i < end; ++i) {
    TClientConnection* k = items[i]->GetConnection();
    if (!k) continue;
    // An open connection with nothing queued has nothing to do here (a queued send wakes this thread).
    if (k->GetState() == csOpen && !k->FOutPending.load()) continue;
    for (;;) {
      TObjectLockGuard g(k->FOutgoing.get());
      k->HandleDisconnectPending(false);
      if (k->GetState() == csClosed || !k->FSocket.Valid()) break;
      const LongInt n = k->FOutgoing->Peek(thread->TransferBuffer, TransferSize);
      if (n <= 0) {
        k->FOutPending = false;
        break;
      }
      const NativeInt sent = k->SendToSocket(thread->TransferBuffer, n);
      if (sent > 0) {
        k->FOutgoing->Consume(static_cast<LongInt>(sent));
        k->ResetStateTime();
        work = true;
        continue;
      }
      if (sent < 0 && TRawSocket::LastErrorIsWouldBlock()) break;
      // A hard send error: what is queued can never leave, so drop it and close.
      while (k->FOutgoing->Dequeue(thread->TransferBuffer, TransferSize) > 0) {
      }
      k->Close(false, true, false);
      k->ForceClose();
      break;
    }
  }
  return work;
}

void TTcpServer::Stop() {
  if (FStopping.exchange(true)) return;
  FAcceptWake.Wake();
  // The accept thread ends before the listener closes, so it never accepts on a reused descriptor.
  if (FAcceptThread) {
    FAcceptThread->Stop(false);
    FAcceptThread->SafeWaitFor(-1);
    FAcceptThread->SetOnExecute(nullptr);
    if (TPM()) TPM()->NoNeedThread(FAcceptThread);
    FAcceptThread = nullptr;
  }
  FListenSock.Close();
  // The wake after the stop request: the driver's next look at its loop sees the request.
  for (TTCPDriverThread* d : FDrivers) {
    d->BeginStop(false);
    d->Wake();
  }
  std::vector<TConnCommand*> all;
  for (TTCPDriverThread* d : FDrivers) {
    d->EndStop(false);
    for (TConnCommand* c : d->TakeAll()) all.push_back(c);
  }
  // Handlers no longer wake the drivers that are going back to the pool.
  for (TConnCommand* c : all) c->GetConnection()->FDriver = nullptr;
  for (TTCPDriverThread* d : FDrivers) {
    d->Server = nullptr;
  }
  // The drivers have ended: the connections are ours now. Wake every handler, wait, free.
  if (FProcessor) FProcessor->CancelAll();
  for (TConnCommand* c : all) c->GetConnection()->Close(true, true, true);
  for (TConnCommand* c : all) c->WaitFor(-1);
  for (TConnCommand* c : all) c->Free();
  for (TTCPDriverThread* d : FDrivers)
    if (TPM()) TPM()->NoNeedThread(d);
  FDrivers.clear();
  if (FProcessor) {
    FProcessor->WaitForAll();
    FProcessor->Free();
    FProcessor = nullptr;
  }
}

Word TTcpServer::GetListenPort() const {
  if (!FListenSock.Valid()) return 0;
  UnicodeString host;
  Word port = 0;
  return FListenSock.GetLocal(host, port) ? port : 0;
}

void TTcpServer::SendToAll(Byte b) {
  TObjectLockGuard g(this);
  for (TTCPDriverThread* d : FDrivers) d->SendToAll(b);
}

std::vector<TConnCensusEntry> TTcpServer::GetStreamingCensus() {
  std::vector<TConnCensusEntry> out;
  TObjectLockGuard g(this);
  for (TTCPDriverThread* d : FDrivers) d->CollectCensus(out);
  return out;
}

Int64 TTcpServer::ReapAbandonedConns(Int64 ageMs) {
  if (!FProcessor || ageMs <= 0) return 0;
  TObjectLockGuard g(this);
  for (TTCPDriverThread* d : FDrivers) d->ReapAbandoned(ageMs);
  return 0;
}

Int64 TTcpServer::GetConnectionCount() {
  TObjectLockGuard g(this);
  Int64 n = 0;
  for (TTCPDriverThread* d : FDrivers) n += d->ActiveCount();
  return n;
}

void TTcpServer::Serve(TRawSocket connected) {
  if (FStopping.load() || FDrivers.empty() || !FProcessor) {
    connected.Close();
    throw ECritical(u"TTcpServer.Serve: the server is not running");
  }
  auto* conn = New<TClientConnection>();
  conn->Create(connected);
  auto* cmd = New<TConnCommand>();
  cmd->Create(conn);
  cmd->OnAccept = FOnAccept;
  cmd->AcceptProc = FAcceptProc;
  {
    TObjectLockGuard g(this);
    TTCPDriverThread* d = FDrivers[FNextDriver];
    d->AddCommand(cmd);
    FNextDriver = (FNextDriver + 1) % FDrivers.size();
  }
  cmd->Start(FProcessor);
}

void RegisterUnit_TcpServerX() {
  Init().RegisterProcs(u"TcpServerX", nullptr, nullptr, u"ManagedThread,CommandProcessor");
}

}  // namespace zp
