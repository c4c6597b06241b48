// TTcpServer: the system's own multi-threaded TCP server. One listening socket, an accept thread, 1 to 8
// driver threads that move bytes between the sockets and per-connection queues, and one command per
// connection (on the "TCP Server" processor) that runs the accept handler. SendBuf sends straight to the
// socket when nothing is queued ahead and queues the rest for the driver. A handler waiting for input on
// an open connection with an empty incoming queue reads the socket itself (the driver leaves that
// socket's read side alone meanwhile and for HandlerQuietMs after the handler's last read, so it does
// not take a request away from a handler about to read it), which saves the driver's wake-up and the
// hand-over per request; a read of DirectReadMin bytes or more then receives straight into the
// handler's buffer, and a wait for input only waits until the socket is readable.
// Only the driver that serves a connection (or Stop, once the drivers have ended) closes its socket, so a
// reused descriptor number never reaches another connection's bytes.
//
// Two departures from the server's original design, both kept on purpose:
// - The design has a handler read and write only through its connection's queues, with the drivers
//   alone touching the sockets. Here a handler sends on its socket when nothing is queued ahead and
//   reads it while it waits for input. A request then waits for no driver cycle in either direction and
//   its bytes are not copied through the queues; the order of the bytes is unchanged, because a send
//   goes to the socket only with nothing queued before it and the driver leaves the read side to the
//   waiting handler.
// - The design's ReceiveBuf answers 0 as soon as the connection is no longer open, even with received
//   bytes still queued, so the last request of a peer that sends and then closes at once was lost. Here
//   the bytes that arrived before the close are handed out first and 0 comes once they are read.
#pragma once

#include <atomic>
#include <functional>
#include <mutex>
#include <vector>

#include "foundation/commands/command.h"
#include "foundation/commands/command_processor.h"
#include "foundation/objects/shared_object.h"
#include "foundation/threads/managed_thread.h"
#include "foundation/threads/thread_variants.h"
#include "net/lock_queues.h"
#include "net/raw_socket.h"
#include "net/receive_spin.h"
#include "net/server/wake_pipe.h"

namespace zp {

class TClientConnection;
class TTCPDriverThread;
class TConnCommand;
class TTcpServer;

using TTcpAcceptEvent = std::function<void(TClientConnection*)>;
using TTcpAcceptProc = std::function<void(TClientConnection*)>;

// Connection states; they only move forward.
enum : Byte { csOpen = 0, csShutdownSent = 1, csPeerClosed = 2, csClosed = 3 };
UnicodeString ConnStateName(Byte state);

class TClientConnection : public TSharedObject {
  ZP_CLASS(TClientConnection, TSharedObject)
 public:
  // The incoming queue size at which the driver stops reading the socket until the handler drains it.
  static constexpr Int64 IncomingLimit = 8388608;
  // The silence after which a finished, peer-closed connection with nothing left to send is closed.
  static constexpr Int64 LingerMs = 8000;
  // A ReceiveBuf of at least this many bytes that finds nothing queued takes what the socket brings
  // straight into the caller's buffer (no copy into the queue and out again); a smaller one reads a
  // whole transfer into the queue, so that a run of small reads costs one receive.
  static constexpr LongInt DirectReadMin = 4096;
  // How long after its handler's last read the driver starts reading a socket into the queue itself.
  static constexpr Int64 HandlerQuietMs = 10;

  TClientConnection() = default;
  ~TClientConnection() override;
  // Takes over an accepted socket: non-blocking, 60 s send time-out, keep-alive after 2 h, every 60 s,
  // and TCP_NODELAY, so that the last part of an answer never waits for the peer's delayed acknowledgement.
  virtual void Create(TRawSocket socket);

  // Waits (without a limit) while open and nothing is queued. Bytes already received are handed out
  // even after the peer closed (the design dropped them; see the top of this file); 0 only once nothing
  // is queued and the connection is not open.
  virtual LongInt ReceiveBuf(void* buffer, LongInt length, LongInt flags = 0);
  // Hands the bytes on and returns length; never waits. With nothing queued ahead of them they go
  // straight to the (non-blocking) socket; what it does not take is queued for the driver. Length 0
  // raises ECritical.
  virtual LongInt SendBuf(const void* buffer, LongInt length, LongInt flags = 0);
  LongInt SendBuf(const TBytes& bytes);

  bool HasPendingData();
  bool WaitForData(Int64 ms);
  bool WaitForRead(Int64 ms) { return WaitForData(ms); }
  Int64 OutgoingQueuedBytes();
  Int64 IncomingQueuedBytes();
  bool GetConnected() const { return FState.load() == csOpen; }
  UnicodeString GetRemoteHost() const { return FRemoteHost; }
  Byte GetState() const { return FState.load(); }
  bool GetClosing() const { return FClosing.load(); }
  Int64 GetBytesReceived() const { return FBytesReceived.load(); }
  Int64 GetStateTime() const { return FStateTime.load(); }
  LongInt GetHandle() const { return FHandle.load(); }
  // The socket sends made for this connection so far (by SendBuf and by its driver).
  Int64 GetSendCalls() const { return FSendCalls.load(); }
  // The receives its driver made into the incoming queue so far (the rest its handler made itself).
  Int64 GetDriverReceives() const { return FDriverReceives.load(); }
  // The polls its handler's reads and waits made so far.
  Int64 GetHandlerPolls() const { return FHandlerPolls.load(); }

  void Close(bool closeRead, bool closeWrite, bool shutOutgoing);
  void Disconnect() { Close(true, true, true); }
  // Marks the connection closed and wakes both queues; the serving driver closes the socket.
  void ForceClose();
  void HandleDisconnectPending(bool force);
  void ResetStateTime();

 private:
  friend class TTcpServer;
  friend class TConnCommand;
  friend class TTCPDriverThread;
  void SetState(Byte s);
  // Ends the serving driver's wait so it acts on a change at once (not from the driver itself).
  void WakeDriver();
  // Driver side: closes the socket once the connection is closed (only its driver calls this).
  void CloseSocketIfClosed();
  // One send on the socket; the caller holds the outgoing queue's lock.
  NativeInt SendToSocket(const void* buffer, NativeInt length);
  // Waits up to ms (negative: no limit) for incoming bytes; true once some are queued, or once a read
  // straight into `into` (room bytes, when given) took *taken > 0 bytes, or (peek) once the socket is
  // readable, without receiving.
  bool WaitForIncoming(Int64 ms, Byte* into = nullptr, LongInt room = 0, LongInt* taken = nullptr,
                       bool peek = false);
  // The handler's own read while it waits (see the class comment): receives at once, or after a poll of
  // up to ms when nothing is there yet, and queues what one receive brings, or with `into` given
  // receives into it and sets *taken. With `readable` given it only polls and sets *readable when the
  // socket can be read. False when the connection cannot be read here (not open, closing, no socket);
  // the caller then waits on the queue as before.
  bool ReadWhileWaiting(Int64 ms, Byte* into, LongInt room, LongInt* taken, bool* readable = nullptr);
  // Ends a handler's poll on the socket after the connection stopped being open or readable.
  void WakeWaitingReader();
  // What one receive from the socket brought, by whichever thread holds FReadLock: n > 0 bytes are counted
  // and queued; the end of the stream (peerClosed) or a receive error closes the read side.
  void QueueReceived(const Byte* buffer, NativeInt n);
  // Counts n received bytes and resets the state time (before anyone is handed them).
  void CountReceived(NativeInt n);
  void ReceiveEnded(bool peerClosed);

  // The socket itself is touched only by its driver; other threads read the copies below.
  TRawSocket FSocket;
  UnicodeString FRemoteHost;
  std::atomic<LongInt> FHandle{-1};
  std::atomic<Byte> FState{csOpen};
  std::atomic<TConnCommand*> FCommand{nullptr};
  // The driver that serves the connection: woken when the handler queues output.
  std::atomic<TTCPDriverThread*> FDriver{nullptr};
  std::atomic<bool> FClosing{false};
  TOwned<TDataQueue> FIncoming;
  TOwned<TDataQueue> FOutgoing;
  // True from the moment SendBuf queues bytes until the driver finds the outgoing queue empty; both
  // changes are made under the outgoing queue's lock. The driver reads it without the lock, so it does
  // not take that lock (held by a handler across its socket send) for a connection with nothing queued.
  std::atomic<bool> FOutPending{false};
  std::atomic<Int64> FStateTime{0};
  std::atomic<Int64> FBytesReceived{0};
  std::atomic<Int64> FSendCalls{0};
  std::atomic<Int64> FDriverReceives{0};
  std::atomic<Int64> FHandlerPolls{0};
  // Held by whoever receives from the socket (the driver or the waiting handler), so bytes are queued in
  // the order they arrived; the driver takes it before it closes the socket, and only tries it.
  std::mutex FReadLock;
  // True while the handler reads the socket itself; the driver then leaves the socket's read side alone.
  std::atomic<bool> FHandlerReads{false};
  // The ticker reading of the handler's last read or wait. A handler that read within HandlerQuietMs
  // comes back to its socket soon: the driver leaves the socket to it, so the bytes of a request and an
  // answer take no hop through the driver thread and the queue.
  std::atomic<Int64> FHandlerReadTime{0};
  // Set when a wait saw the socket readable without receiving; cleared by every receive, so a later
  // wait answers at once only while those bytes are still in the socket.
  std::atomic<bool> FSeenReadable{false};
  // The handler's next read polls before it receives (its last receive was small or found nothing);
  // touched under FReadLock only.
  bool FPollFirst = true;
  // Whether the handler's waits on this socket are worth a spin (net/receive_spin.h); under FReadLock.
  TSpinHistory FSpinHistory;
};

class TConnCommand : public TCommand {
  ZP_CLASS(TConnCommand, TCommand)
 public:
  TConnCommand() = default;
  ~TConnCommand() override;
  void Create(TClientConnection* connection);
  void Cancel(bool bOnlyIfNotAssigned = false) override;
  void InitExpense() override;
  UnicodeString GetObjectDebug() const override;
  TClientConnection* GetConnection() const { return FConnection; }

  TTcpAcceptEvent OnAccept;
  TTcpAcceptProc AcceptProc;

 protected:
  void DoExecute() override;

 private:
  TClientConnection* FConnection = nullptr;
};

struct TConnCensusEntry {
  UnicodeString RemoteHost;
  UnicodeString StateName;
  Int64 MsSinceStateTime = 0;
  Int64 BytesReceived = 0;
  Int64 IncomingQueued = 0;
  LongInt SocketHandle = -1;
};

class TTCPDriverThread : public TManagedThread {
  ZP_CLASS(TTCPDriverThread, TManagedThread)
 public:
  void AddCommand(TConnCommand* c);
  void SendToAll(Byte b);
  Int64 ActiveCount();
  void CollectCensus(std::vector<TConnCensusEntry>& out);
  void ReapAbandoned(Int64 ageMs);
  // Stop's side, once the thread has ended: every command of both lists, taken out.
  std::vector<TConnCommand*> TakeAll();
  // Ends the driver's readiness wait: new connections, queued output, a drained incoming queue, a close
  // request or a stop take effect at once instead of after the wait's time limit.
  void Wake() { FWake.Wake(); }

  std::atomic<TTcpServer*> Server{nullptr};
  // One receive or send moves up to this many bytes: a 16 KiB message is one read and one send.
  static constexpr LongInt TransferSize = 65536;
  Byte TransferBuffer[TransferSize];

 protected:
  void DoExecute() override;
  void OnPrepareToStop() override { FWake.Wake(); }

 private:
  friend class TTcpServer;
  std::mutex FActiveLock;
  std::vector<TConnCommand*> FActive;
  std::mutex FPendingLock;
  std::vector<TConnCommand*> FPending;
  std::atomic<bool> FPendingFlag{false};
  TWakePipe FWake;
  // The slice's poll entries (its sockets, then the wake pipe) and the connection of each socket.
  std::vector<TSockPollEntry> FPollEntries;
  std::vector<TClientConnection*> FPollOwners;
};

class TTcpServer : public TSharedObject {
  ZP_CLASS(TTcpServer, TSharedObject)
 public:
  ~TTcpServer() override;
  void Detach() override;

  // max(1, min(8, processors / 2)).
  static LongInt DriverCountFor(Int64 processors);
  // The longest wait of an idle accept thread for a connection or a stop.
  static constexpr LongInt AcceptWaitMs = 1000;

  // Listens on bindHost:port (empty host: every interface). Raises ENetworkError on a bind, listen or
  // start-probe failure; the caller then calls Stop.
  void Start(Word port, LongInt backlog, UnicodeStringView bindHost = u"");
  void Stop();
  // Serves a socket connected elsewhere (a socket pair's end) as if it had been accepted; the server
  // takes it over. Only between Start and Stop.
  void Serve(TRawSocket connected);
  Word GetListenPort() const;
  void SendToAll(Byte b);
  std::vector<TConnCensusEntry> GetStreamingCensus();
  Int64 ReapAbandonedConns(Int64 ageMs);
  LongInt GetDriverCount() const { return static_cast<LongInt>(FDrivers.size()); }
  // Connections still held by the drivers (served, or finished and not yet freed).
  Int64 GetConnectionCount();

  void SetOnAccept(TTcpAcceptEvent e) { FOnAccept = std::move(e); }
  void SetAcceptProc(TTcpAcceptProc p) { FAcceptProc = std::move(p); }

  bool HybridDriver(TTCPDriverThread* thread, LongInt waitMs, std::vector<TConnCommand*>& list);
  bool HybridDriverEx(TTCPDriverThread* thread, LongInt waitMs, TConnCommand* const* items, Int64 count,
                      Int64 start, Int64 slice);
  void AcceptLoopExecute(TExternalEventThread* thread);

 private:
  void RemoveCompletedClosed(TTCPDriverThread* thread);

  TRawSocket FListenSock;
  TExternalEventThread* FAcceptThread = nullptr;
  TCommandProcessor* FProcessor = nullptr;
  std::atomic<bool> FStopping{false};
  std::vector<TTCPDriverThread*> FDrivers;
  size_t FNextDriver = 0;
  std::atomic<Int64> FAcceptHeartbeat{0};
  TTcpAcceptEvent FOnAccept;
  TTcpAcceptProc FAcceptProc;
  TRawSocketArray FAccepted;
  // Ends the accept thread's wait on the listener when the server stops.
  TWakePipe FAcceptWake;
};

// The server's unit, "TcpServerX": nothing to do at start-up or shut-down.
void RegisterUnit_TcpServerX();

}  // namespace zp
