// TBetterCustomTCPServer: the listening member of the socket classes. It binds, listens and accepts TCP
// connections and hands each one to an accept handler. In thread-blocking mode (the default) a server
// thread from the master pool waits for connections and gives each one a client thread of its own, which
// runs the handler on the connection and then returns to the pool. In blocking and non-blocking mode no
// thread exists: the owner calls WaitForConnection and Accept, and the handler runs on the owner's thread.
#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <vector>

#include "foundation/platform/critical_section.h"
#include "foundation/threads/managed_thread.h"
#include "net/server/wake_pipe.h"
#include "net/socket_classes.h"

namespace zp {

class TBetterCustomTCPServer;
class TBetterServerSocketThread;
class TBetterClientSocketThread;

using TSocketAcceptEvent = std::function<void(TObject* sender, TBetterCustomIPClient* client)>;
using TGetThreadEvent = std::function<void(TObject* sender, TBetterClientSocketThread*& clientThread)>;

class TBetterCustomTCPServer : public TBetterIPSocket {
  ZP_CLASS(TBetterCustomTCPServer, TBetterIPSocket)
 public:
  // The select of one WaitForConnection: with a server thread, and without one.
  static constexpr LongInt ThreadWaitMs = 1000;
  static constexpr LongInt OwnerWaitMs = 4000;

  TBetterCustomTCPServer();
  void Detach() override;

  // The socket's Open, then bind to LocalHost:LocalPort, listen with a backlog of 128 and, in
  // thread-blocking mode, start the server thread. A failed bind leaves the server active but not
  // listening, with no thread.
  void Open() override;
  // Not listening, handler cleared, every client killed and awaited, server thread pooled, socket closed.
  void Close() override;
  virtual void DoAccept(TBetterCustomIPClient* client);

  // Only while active and not yet listening; returns whether the server listens.
  bool Listen(LongInt backlog);
  // True when a connection waits to be accepted: up to 1000 ms (server thread) or 4000 ms (owner).
  bool WaitForConnection();
  // Accepts one connection into a temporary client, runs the handler and disconnects.
  bool Accept();
  // Accepts one connection into client, runs the handler on it, then disconnects it.
  bool Accept(TBetterCustomIPClient* client);
  // Accepts one connection into client without running the handler (the client thread runs it later).
  bool Answer(TBetterCustomIPClient* client);
  // The handler on client, then its Disconnect.
  void Process(TBetterCustomIPClient* client);
  void GetThread(TObject* sender, TBetterClientSocketThread*& clientThread);
  TBetterServerSocketThread* GetBetterServerSocketThread();
  // The server thread in use, or none (unlike GetBetterServerSocketThread, never takes one).
  TBetterServerSocketThread* GetServerThread() const { return FServerThread; }
  void SetBetterServerSocketThread(TBetterServerSocketThread* thread);

  TServerSocketBlockMode GetServerBlockMode() const { return FServerBlockMode; }
  void SetServerBlockMode(TServerSocketBlockMode mode);
  bool GetListening() const { return FListening.load(); }
  // The local port the listener is bound to (useful after binding port "0"); 0 when not bound.
  Word GetBoundPort() const;

  // The handler runs on a client thread while the owner may clear it: both go through a lock.
  void SetOnAccept(TSocketAcceptEvent e);
  TSocketAcceptEvent GetOnAccept();
  TGetThreadEvent OnGetThread;
  // Part of the published surface; nothing fires it.
  TSocketNotifyEvent OnListening;

 private:
  friend class TBetterServerSocketThread;
  // Accepts one pending connection into client; false at once when none is pending.
  bool AcceptInto(TBetterCustomIPClient* client);

  TServerSocketBlockMode FServerBlockMode = bmThreadBlocking;
  std::atomic<bool> FListening{false};
  TBetterServerSocketThread* FServerThread = nullptr;
  // Serialises the server thread's wait for a connection against Close.
  TCLXCriticalSection FCS;
  // Ends the server thread's wait when the server closes.
  TWakePipe FWake;
  std::mutex FEventLock;
  TSocketAcceptEvent FOnAccept;
};

class TBetterTCPServer : public TBetterCustomTCPServer {
  ZP_CLASS(TBetterTCPServer, TBetterCustomTCPServer)
};

// The TCP server of the adapters over the socket layer; it adds nothing.
class TWyxTCPServer : public TBetterTCPServer {
  ZP_CLASS(TWyxTCPServer, TBetterTCPServer)
};

class TBetterServerSocketThread : public TManagedThread {
  ZP_CLASS(TBetterServerSocketThread, TManagedThread)
 public:
  // The wait of the client list's loops between rounds (they wake as soon as a client unregisters).
  static constexpr Int64 RoundMs = 1000;

  void Create(TObject* owner, TThreadManager* manager, TThreadPoolBase* pool) override;
  void InitFromPool() override;

  // A client thread from the master pool for client (which the thread takes over), registered with
  // this thread. Raises "server is shutting down, no new threads allowed." once the server stopped
  // listening.
  virtual TBetterClientSocketThread* CreateThread(TBetterCustomIPClient* client);
  void RegisterThread(TBetterClientSocketThread* thread);
  void UnregisterThread(TBetterClientSocketThread* thread);
  void KillAllClients();
  void WaitForChildThreads();
  void SetThreadCacheSize(LongInt n) { FThreadCacheSize = n; }
  Int64 GetClientCount() const { return FCount.load(); }
  bool GetAcceptPending() const { return FAcceptPending.load(); }
  void SetAcceptPending(bool b) { FAcceptPending = b; }

  std::atomic<TBetterCustomTCPServer*> Server{nullptr};

 protected:
  void DoExecute() override;
  void OnFinish() override;

 private:
  void WaitForListChange(Int64 ms);
  // CreateThread's work on a thread already taken from the pool.
  TBetterClientSocketThread* CreateThreadFrom(TBetterClientSocketThread* t, TBetterCustomIPClient* client);

  std::vector<TBetterClientSocketThread*> FThreads;
  std::atomic<Int64> FCount{0};
  LongInt FThreadCacheSize = 0;
  std::atomic<bool> FAcceptPending{false};
  std::mutex FGate;
  std::condition_variable FChanged;
};

class TBetterClientSocketThread : public TManagedThread {
  ZP_CLASS(TBetterClientSocketThread, TManagedThread)
 public:
  void Detach() override;
  // Frees the socket held before and keeps client.
  void SetClientSocket(TBetterCustomIPClient* client);
  TBetterCustomIPClient* GetClientSocket() { return FClientSocket; }
  // Unregisters from the old server thread, keeps the new one and registers with it.
  void SetServerSocketThraed(TBetterServerSocketThread* thread);
  TBetterServerSocketThread* GetServerSocketThread() const { return FServerSocketThread.load(); }
  // Kills the connection so that a blocked guaranteed read ends with "socket killed".
  void KillClient();
  void BuildMenu() override;
  void MenuAction(Int64 index) override;
  virtual void SyncProc() {}
  void ExecuteSyncProc();

 protected:
  void DoExecute() override;

 private:
  void Progress(const char16_t* step);

  // Guarded by the thread's lock: the killers read it while the thread frees it.
  TBetterCustomIPClient* FClientSocket = nullptr;
  std::atomic<TBetterServerSocketThread*> FServerSocketThread{nullptr};
};

// The socket classes' unit, "Better_Sockets2": nothing to do at start-up or shut-down.
void RegisterUnit_Better_Sockets2();

}  // namespace zp
