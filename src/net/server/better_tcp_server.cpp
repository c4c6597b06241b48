#include "net/server/better_tcp_server.h"

#include <chrono>

#include "foundation/base/log.h"
#include "foundation/base/sysutils.h"
#include "foundation/base/utf.h"
#include "foundation/objects/orderly_init.h"
#include "foundation/threads/gui_queue.h"
#include "foundation/threads/thread_pool.h"
#include "net/server/open_files.h"
#include "foundation/base/exceptions.h"

namespace zp {

namespace {

UnicodeString ClassOf(const std::exception& e) {
  if (const auto* z = dynamic_cast<const Exception*>(&e)) return z->ClassName();
  return u"Exception";
}

UnicodeString HostPort(const std::string& host, const std::string& port) {
  return UTF8ToString(host) + u":" + UTF8ToString(port);
}

}  // namespace

// ---- TBetterCustomTCPServer -----------------------------------------------------------------------

TBetterCustomTCPServer::TBetterCustomTCPServer() {
  ICS(FCS, u"TBetterCustomTCPServer");
  FBlockMode = bmBlocking;
}

void TBetterCustomTCPServer::Detach() {
  if (Detached.load()) return;
  Close();
  TBetterIPSocket::Detach();
  DCS(FCS);
}

void TBetterCustomTCPServer::SetServerBlockMode(TServerSocketBlockMode mode) {
  if (mode == FServerBlockMode) return;
  if (!LoadingOrDesigning()) Close();
  FServerBlockMode = mode;
  SetBlockMode(mode == bmThreadBlocking ? bmBlocking : mode);
}

void TBetterCustomTCPServer::SetOnAccept(TSocketAcceptEvent e) {
  std::lock_guard g(FEventLock);
  FOnAccept = std::move(e);
}

TSocketAcceptEvent TBetterCustomTCPServer::GetOnAccept() {
  std::lock_guard g(FEventLock);
  return FOnAccept;
}

void TBetterCustomTCPServer::Open() {
  if (GetActive()) return;
  RaiseServerOpenFileLimit(ClassName());
  TBetterIPSocket::Open();
  if (!GetActive()) return;
  if (!Bind()) {
    // Reported, never fatal: the server stays active without listening.
    Log(this, u"Bind to " + HostPort(GetLocalHost(), GetLocalPort()) + u" failed (" +
                  IntToStr(SockLastError()) + u")");
    return;
  }
  if (Listen(128) && FServerBlockMode == bmThreadBlocking) GetBetterServerSocketThread()->Start();
}

bool TBetterCustomTCPServer::Listen(LongInt backlog) {
  if (GetActive() && !FListening.load()) {
    FListening = ErrorCheck(SockListen(GetHandle(), backlog)) == 0;
    // accept() never blocks: a connection reset between the wait and the accept gives a failed accept
    // instead of holding the server thread (and its lock, which Close needs) until the next one arrives.
    if (FListening.load()) SockSetNonBlocking(GetHandle(), true);
  }
  return FListening.load();
}

Word TBetterCustomTCPServer::GetBoundPort() const {
  TSocketAddress4 a;
  if (!GetActive() || SockGetLocal4(GetHandle(), a) != 0) return 0;
  return a.Port;
}

bool TBetterCustomTCPServer::WaitForConnection() {
  if (FServerBlockMode != bmThreadBlocking) {
    bool readReady = false, except = false;
    Select(&readReady, nullptr, &except, OwnerWaitMs);
    return readReady && !except;
  }
  TCSGuard g(FCS);
  if (!GetActive()) return false;
  // The listener and the wake pipe: Close ends the wait at once.
  TSockPollEntry e[2] = {{GetHandle(), static_cast<short>(spIn | spPri), 0}, {FWake.ReadHandle(), spIn, 0}};
  const int n = FWake.ReadHandle() == -1 ? 1 : 2;
  if (ErrorCheck(SockPoll(e, n, ThreadWaitMs)) <= 0) return false;
  if (n == 2 && e[1].REvents != 0) FWake.Drain();
  const bool readReady = (e[0].REvents & (spIn | spHup | spErr)) != 0;
  const bool except = (e[0].REvents & spPri) != 0;
  return readReady && !except;
}

bool TBetterCustomTCPServer::AcceptInto(TBetterCustomIPClient* client) {
  LongInt h = -1;
  try {
    h = static_cast<LongInt>(ErrorCheck(SockAccept(GetHandle(), true)));
  } catch (const std::exception&) {
    // An error handler that raises counts as a failed accept.
    h = -1;
  }
  if (h == -1) return false;
  TSocketAddress4 peer;
  std::string host, port;
  if (SockGetPeer4(h, peer) == 0) {
    host = SockFormatIPv4(peer.AddrNet);
    port = std::to_string(peer.Port);
  }
  client->AdoptAccepted(h, *this, host, port);
  return true;
}

bool TBetterCustomTCPServer::Accept() {
  TOwned<TBetterCustomIPClient> client(New<TBetterCustomIPClient>());
  return Accept(client.get());
}

bool TBetterCustomTCPServer::Accept(TBetterCustomIPClient* client) {
  if (!AcceptInto(client)) return false;
  Process(client);
  return true;
}

bool TBetterCustomTCPServer::Answer(TBetterCustomIPClient* client) {
  if (!AcceptInto(client)) return false;
  if (FServerThread) FServerThread->SetAcceptPending(false);
  return true;
}

void TBetterCustomTCPServer::Process(TBetterCustomIPClient* client) {
  try {
    DoAccept(client);
  } catch (...) {
    client->Disconnect();
    throw;
  }
  client->Disconnect();
}

void TBetterCustomTCPServer::DoAccept(TBetterCustomIPClient* client) {
  // A copy: Close may clear the handler while this one runs.
  if (TSocketAcceptEvent e = GetOnAccept()) e(this, client);
}

void TBetterCustomTCPServer::GetThread(TObject* sender, TBetterClientSocketThread*& clientThread) {
  if (OnGetThread) OnGetThread(sender, clientThread);
}

TBetterServerSocketThread* TBetterCustomTCPServer::GetBetterServerSocketThread() {
  if (!FServerThread) FServerThread = TPM()->NeedThread<TBetterServerSocketThread>(this);
  FServerThread->Server = this;
  return FServerThread;
}

void TBetterCustomTCPServer::SetBetterServerSocketThread(TBetterServerSocketThread* thread) {
  if (FServerThread) {
    TBetterServerSocketThread* old = FServerThread;
    old->BeginStop(false);
    FWake.Wake();
    old->EndStop();
    old->SafeWaitFor(0);
    old->Server = nullptr;
    TPM()->NoNeedThread(old);
    FServerThread = nullptr;
    Close();
  }
  FServerThread = thread;
}

void TBetterCustomTCPServer::Close() {
  Log(this, u"Close");
  FListening = false;
  // A re-opened server needs its handler set again.
  SetOnAccept(nullptr);
  if (FServerBlockMode == bmThreadBlocking && FServerThread) {
    TBetterServerSocketThread* t = FServerThread;
    Log(this, u"KillAllClients");
    t->KillAllClients();
    Log(this, u"Stopping Server Socket Thread");
    // The wake follows the stop request, so the thread's next look sees it and waits no more.
    t->BeginStop(false);
    FWake.Wake();
    t->EndStop();
    Log(this, u"Waiting for Server Socket Thread to finish");
    t->SafeWaitFor(0);
    Log(this, u"Pooling Server Socket Thread");
    t->Server = nullptr;
    TPM()->NoNeedThread(t);
    FServerThread = nullptr;
    // A wait for a connection still inside the section has ended once we get in.
    ECS(FCS);
    LCS(FCS);
    FWake.Drain();
  }
  TBetterIPSocket::Close();
}

// ---- TBetterServerSocketThread --------------------------------------------------------------------

void TBetterServerSocketThread::Create(TObject* owner, TThreadManager* manager, TThreadPoolBase* pool) {
  TManagedThread::Create(owner, manager, pool);
  SetBetterPriority(bpHighest);
  Loop = true;
  HangTimeout = 8000;
}

void TBetterServerSocketThread::InitFromPool() {
  TManagedThread::InitFromPool();
  // Given back to the pool, the thread's loop was ended; a new server starts it looping again.
  Loop = true;
  HangTimeout = 8000;
}

TBetterClientSocketThread* TBetterServerSocketThread::CreateThread(TBetterCustomIPClient* client) {
  TBetterClientSocketThread* spare = TPM()->NeedThread<TBetterClientSocketThread>(this);
  try {
    return CreateThreadFrom(spare, client);
  } catch (...) {
    TPM()->NoNeedThread(spare);
    throw;
  }
}

TBetterClientSocketThread* TBetterServerSocketThread::CreateThreadFrom(TBetterClientSocketThread* t,
                                                                       TBetterCustomIPClient* client) {
  TBetterCustomTCPServer* server = Server.load();
  if (!server || !server->GetListening())
    throw Exception(u"server is shutting down, no new threads allowed.");
  t->SetServerSocketThraed(this);
  t->SetClientSocket(client);
  t->SetBetterPriority(bpHighest);
  return t;
}

void TBetterServerSocketThread::RegisterThread(TBetterClientSocketThread* thread) {
  Int64 count = 0;
  {
    TObjectLockGuard g(this);
    for (TBetterClientSocketThread* t : FThreads)
      if (t == thread) throw ECritical(u"thread is already registered!");
    FThreads.push_back(thread);
    count = static_cast<Int64>(FThreads.size());
    FCount = count;
  }
  Log(this, u"Socket thread registered. " + IntToStr(count) + u" remain.");
}

void TBetterServerSocketThread::UnregisterThread(TBetterClientSocketThread* thread) {
  // Never gives up; each second without the lock is reported on the console.
  while (!TryLock()) {
    ConsoleLog(thread->ClassName() + u" can not lock " + ClassName());
    if (TryLock(static_cast<LongInt>(RoundMs))) break;
  }
  Int64 count = 0;
  try {
    for (size_t i = 0; i < FThreads.size(); ++i)
      if (FThreads[i] == thread) {
        FThreads.erase(FThreads.begin() + static_cast<std::ptrdiff_t>(i));
        break;
      }
    count = static_cast<Int64>(FThreads.size());
    FCount = count;
  } catch (...) {
    Unlock();
    throw;
  }
  Unlock();
  Log(this, u"Socket thread unregistered. " + IntToStr(count) + u" active.");
  { std::lock_guard g(FGate); }
  FChanged.notify_all();
}

void TBetterServerSocketThread::WaitForListChange(Int64 ms) {
  std::unique_lock g(FGate);
  const Int64 seen = FCount.load();
  FChanged.wait_for(g, std::chrono::milliseconds(ms), [&] { return FCount.load() != seen; });
}

void TBetterServerSocketThread::KillAllClients() {
  Int64 before = 0;
  {
    TObjectLockGuard g(this);
    for (TBetterClientSocketThread* t : FThreads) t->KillClient();
    before = static_cast<Int64>(FThreads.size());
  }
  for (Int64 i = 0; i < before; ++i) {
    TObjectLockGuard g(this);
    if (i < static_cast<Int64>(FThreads.size())) {
      TBetterClientSocketThread* t = FThreads[static_cast<size_t>(i)];
      t->KillClient();
      t->BeginStop(false);
    }
  }
  while (FCount.load() > 0) {
    {
      TObjectLockGuard g(this);
      if (!FThreads.empty()) {
        TBetterClientSocketThread* t = FThreads.front();
        t->KillClient();
        t->BeginStop(false);
        Log(this, u"Waiting for #" + IntToStr(static_cast<Int64>(t->GetThreadID())) + u" to stop.");
      }
    }
    // Outside the lock, so that ending client threads can unregister; an unregister ends the wait.
    WaitForListChange(RoundMs);
  }
}

void TBetterServerSocketThread::WaitForChildThreads() {
  while (FCount.load() > 0) {
    ConsoleLog(u"waiting for " + ClassName() + u". " + IntToStr(FCount.load()) + u" threads still active.");
    WaitForListChange(RoundMs);
  }
}

void TBetterServerSocketThread::OnFinish() {
  TManagedThread::OnFinish();
  KillAllClients();
  WaitForChildThreads();
}

void TBetterServerSocketThread::DoExecute() {
  // Each cycle waits in WaitForConnection; the loop never waits again between cycles.
  SetRunHot(true);
  TBetterCustomTCPServer* server = Server.load();
  if (!server) return;
  SetStatus(u"Listening on: " + HostPort(server->GetLocalHost(), server->GetLocalPort()));
  if (!server->WaitForConnection() || StopRequested()) return;
  FAcceptPending = true;
  // The client thread is taken from the pool before this thread's lock: the pool takes a new thread's
  // lock while it holds its own, so taking the pool's lock under ours would invert that order.
  TBetterClientSocketThread* spare = TPM()->NeedThread<TBetterClientSocketThread>(this);
  bool refused = false;
  {
    TObjectLockGuard g(this);
    try {
      auto* client = New<TBetterCustomIPClient>();
      TBetterClientSocketThread* t = nullptr;
      try {
        t = CreateThreadFrom(spare, client);
        spare = nullptr;
      } catch (...) {
        client->Free();
        throw;
      }
      if (!server->Answer(t->GetClientSocket())) {
        // The connection went away between the wait and the accept: the prepared thread runs without a
        // socket, so it skips the handler and only does its clean-up (unregister, back to the pool).
        t->SetClientSocket(nullptr);
        FAcceptPending = false;
      }
      t->Start();
    } catch (const std::exception& e) {
      SetStatus(u"DoExecute caught " + ClassOf(e) + u" " + ExceptionMessage(e));
      refused = !server->GetListening();
    }
  }
  if (spare) TPM()->NoNeedThread(spare);
  // Refused because the server is closing: nothing is served any more, so wait (outside the lock, which
  // Close needs) for the stop or a second rather than find the same pending connection again at once.
  if (refused) server->FWake.WaitFor(static_cast<LongInt>(RoundMs));
}

// ---- TBetterClientSocketThread --------------------------------------------------------------------

void TBetterClientSocketThread::Detach() {
  if (Detached.load()) return;
  SetClientSocket(nullptr);
  TManagedThread::Detach();
}

void TBetterClientSocketThread::SetClientSocket(TBetterCustomIPClient* client) {
  TBetterCustomIPClient* old = nullptr;
  {
    TObjectLockGuard g(this);
    old = FClientSocket;
    FClientSocket = client;
  }
  if (old && old != client) old->Free();
}

void TBetterClientSocketThread::SetServerSocketThraed(TBetterServerSocketThread* thread) {
  if (TBetterServerSocketThread* old = FServerSocketThread.load()) old->UnregisterThread(this);
  FServerSocketThread = thread;
  if (thread) thread->RegisterThread(this);
}

void TBetterClientSocketThread::KillClient() {
  HangTimeout = 8000;
  try {
    TObjectLockGuard g(this);
    if (FClientSocket) FClientSocket->Kill();
  } catch (...) {
  }
}

void TBetterClientSocketThread::BuildMenu() {
  TManagedThread::BuildMenu();
  AddMenuItem(u"Kill");
}

void TBetterClientSocketThread::MenuAction(Int64 index) {
  TManagedThread::MenuAction(index);
  if (index == 1) {
    TObjectLockGuard g(this);
    if (FClientSocket) FClientSocket->Kill();
  }
}

void TBetterClientSocketThread::ExecuteSyncProc() {
  Synchronize([this] { SyncProc(); });
}

void TBetterClientSocketThread::Progress(const char16_t* step) {
  SetStatus(step + GetStatus());
}

void TBetterClientSocketThread::DoExecute() {
  try {
    ThreadObject() = this;
    TBetterServerSocketThread* st = FServerSocketThread.load();
    TBetterCustomTCPServer* server = st ? st->Server.load() : nullptr;
    TBetterCustomIPClient* client = FClientSocket;
    if (st && server && client && !st->SafeTerminated()) {
      const UnicodeString peer = HostPort(client->GetRemoteHost(), client->GetRemotePort());
      try {
        SetStatus(u"Assigned to: " + peer);
        server->Process(client);
        SetStatus(u"Completed : " + peer);
      } catch (const std::exception& e) {
        SetStatus(u"DoExecute caught " + ClassOf(e) + u" " + ExceptionMessage(e));
        Progress(u"(1)");
      }
    }
    // The clean-up runs for every connection, served or not, so no socket or thread is left behind
    // and the server's wait for its clients ends.
    SetClientSocket(nullptr);
    Progress(u"(2)");
    Progress(u"(3)");
    SetServerSocketThraed(nullptr);
    Progress(u"(4)");
    ThreadObject() = nullptr;
    TPM()->NoNeedThread(this);
    Progress(u"(5)");
    SetRunHot(false);
    Progress(u"(6)");
  } catch (const std::exception& e) {
    SetStatus(u"(E)DoExecute caught " + ClassOf(e) + u" " + ExceptionMessage(e));
    SetRunHot(false);
  }
}

void RegisterUnit_Better_Sockets2() {
  Init().RegisterProcs(u"Better_Sockets2", nullptr, nullptr, u"ManagedThread");
}

}  // namespace zp
