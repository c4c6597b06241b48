// The socket classes: one operating-system socket each, wrapped in an object with properties, event
// hooks and byte counters. TBetterBaseSocket creates and closes the handle and funnels every system call
// through ErrorCheck and the hooks; TBetterIPSocket adds host and port texts and name look-ups;
// TBetterCustomIPClient connects. The free Socket_* routines read and write whole blocks on a client.
#pragma once

#include <atomic>
#include <functional>
#include <string>

#include "foundation/base/exceptions.h"
#include "foundation/objects/better_object.h"
#include "foundation/platform/sockets.h"
#include "net/byte_ring.h"
#include "net/receive_spin.h"

namespace zp {

ZP_EXCEPTION(ESocketError, Exception);
ZP_EXCEPTION(ESocketCritical, Exception);

// bmThreadBlocking is a listening server's mode only (a server thread accepts, one thread per
// connection); the server's own socket then blocks.
enum TSocketBlockMode : Byte { bmBlocking, bmNonBlocking, bmThreadBlocking };
using TServerSocketBlockMode = TSocketBlockMode;
enum TSocketType : Byte { stStream, stDgram, stRaw, stRdm, stSeqPacket };
enum TSocketDomain : Byte {
  pfUnspec,
  pfLocal,
  pfUnix,
  pfFile,
  pfInet,
  pfAx25,
  pfIpx,
  pfAppleTalk,
  pfNetRom,
  pfBridge,
  pfAtmPvc,
  pfX25,
  pfInet6,
  pfRose,
  pfDecNet,
  pfNetbeui,
  pfSecurity,
  pfKey,
  pfNetLink,
  pfRoute,
  pfPacket,
  pfAsh,
  pfEcoNet,
  pfAtmSvc,
  pfSna,
  pfIrda,
  pfMax
};

using TSocketHost = std::string;
using TSocketPort = std::string;

class TBetterBaseSocket;
using TSocketNotifyEvent = std::function<void(TBetterBaseSocket* sender)>;
using TSocketErrorEvent = std::function<void(TBetterBaseSocket* sender, LongInt errorCode)>;
using TSocketDataEvent = std::function<void(TBetterBaseSocket* sender, void* buffer, NativeInt& length)>;
using TTickerSource = std::function<Int64()>;

// The thread object (a client socket thread) running on the current thread, or none.
TObject*& ThreadObject();

class TBetterBaseSocket : public TBetterObject {
  ZP_CLASS(TBetterBaseSocket, TBetterObject)
 public:
  TBetterBaseSocket();
  void Init() override;
  void Detach() override;
  // After streaming: an Active stored while loading opens the socket now.
  virtual void Loaded();

  virtual void DoCreateHandle();
  virtual void DoDestroyHandle();
  virtual void DoHandleError();
  virtual void DoReceive(void* buffer, NativeInt& length);
  virtual void DoSend(void* buffer, NativeInt& length);
  virtual NativeInt ErrorCheck(NativeInt result);
  virtual void Open();
  virtual void Close();

  bool GetActive() const { return FActive.load(); }
  void SetActive(bool value);
  TSocketBlockMode GetBlockMode() const { return FBlockMode; }
  void SetBlockMode(TSocketBlockMode v);
  TSocketDomain GetDomain() const { return FDomain; }
  void SetDomain(TSocketDomain v);
  TSocketType GetSockType() const { return FSockType; }
  void SetSockType(TSocketType v);
  Word GetProtocol() const { return FProtocol; }
  void SetProtocol(Word v);
  LongInt GetHandle() const { return FHandle.load(); }
  LongWord GetBytesReceived() const { return FBytesReceived.load(); }
  void SetBytesReceived(LongWord v) { FBytesReceived = v; }
  LongWord GetBytesSent() const { return FBytesSent.load(); }
  void SetBytesSent(LongWord v) { FBytesSent = v; }
  static LongInt MapDomain(TSocketDomain d);
  static LongInt MapSockType(TSocketType t);

  // One-way: every later send, receive and peek raises EAbort "Socket aborted". Any thread may call it.
  virtual void Kill() { FKilled = true; }
  bool GetKilled() const { return FKilled.load(); }
  void CheckConnected();

  NativeInt SendBuf(const void* buffer, NativeInt length, LongInt flags = 0);
  NativeInt ReceiveBuf(void* buffer, NativeInt size, LongInt flags = 0);
  NativeInt PeekBuf(void* buffer, NativeInt size);
  NativeInt SendLn(UnicodeStringView text, const std::string& eol = "\r\n");
  UnicodeString ReceiveLn(const std::string& eol = "\r\n");
  // Sends the stream's bytes in 512-byte pieces; returns the number of bytes sent.
  Int64 SendStream(const std::function<NativeInt(void* buffer, NativeInt count)>& read);
  void SendEmpty();
  bool Select(bool* readReady, bool* writeReady, bool* exceptFlag, LongInt timeoutMs);
  bool WaitForData(LongInt timeoutMs);
  // How many readiness waits (polls) WaitForData has made on this socket.
  Int64 GetReadinessWaits() const { return FReadinessWaits.load(std::memory_order_relaxed); }
  // Sets how long a blocking receive waits before it gives up (SO_RCVTIMEO); false when refused.
  bool SetReceiveTimeout(LongInt ms);
  // One receive on a blocking socket with a receive time-out: waits for bytes and takes them in the
  // same call (no readiness wait first). The bytes read (> 0), or 0 when the time-out passed without
  // any (the idle probe of WaitForData then runs). The peer's end of sending and a failed link raise
  // ESocketError "Connection drop detected.", as WaitForData does.
  NativeInt ReceiveWaiting(void* buffer, NativeInt size);
  Int64 GetLastActivity() const { return FLastActivity.load(); }

  bool Loading = false;
  bool Designing = false;
  TSocketNotifyEvent OnCreateHandle;
  TSocketNotifyEvent OnDestroyHandle;
  TSocketErrorEvent OnError;
  TSocketDataEvent OnReceive;
  TSocketDataEvent OnSend;
  // The millisecond clock of the idle probe (GetTicker unless a test sets another).
  TTickerSource Ticker;

 protected:
  bool LoadingOrDesigning() const { return Loading || Designing; }
  Int64 Now() const;

  std::atomic<bool> FActive{false};
  TSocketBlockMode FBlockMode = bmBlocking;
  std::atomic<LongWord> FBytesReceived{0};
  std::atomic<LongWord> FBytesSent{0};
  std::atomic<Int64> FReadinessWaits{0};
  TSocketDomain FDomain = pfUnspec;
  Word FProtocol = 0;
  std::atomic<LongInt> FHandle{-1};
  TSocketType FSockType = stStream;
  std::atomic<bool> FKilled{false};
  std::atomic<Int64> FLastActivity{0};
  // Whether ReceiveWaiting's waits on this socket are worth a spin (net/receive_spin.h).
  TSpinHistory FSpinHistory;
};

class TBetterIPSocket : public TBetterBaseSocket {
  ZP_CLASS(TBetterIPSocket, TBetterBaseSocket)
 public:
  TBetterIPSocket();

  // An IPv4 address of LookupHostAddr(host) and LookupPort(port).
  TSocketAddress4 GetSocketAddr(const TSocketHost& host, const TSocketPort& port);
  static std::string LookupHostName(const std::string& address);
  static std::string LookupHostAddr(const std::string& name);
  // 0 for an empty text; a known service's port; else the text as a decimal number (EConvertError).
  static Word LookupPort(const TSocketPort& service, const std::string& protocol = "tcp");
  static LongInt LookupProtocol(const std::string& name);
  std::string LocalHostName();
  std::string LocalDomainName();
  std::string LocalHostAddr();
  bool Bind();
  NativeInt SendTo(const void* buffer, NativeInt length, const TSocketAddress4& to, LongInt flags = 0);
  NativeInt ReceiveFrom(void* buffer, NativeInt size, TSocketAddress4& from, LongInt flags = 0);

  const TSocketHost& GetLocalHost() const { return FLocalHost; }
  void SetLocalHost(const TSocketHost& v);
  const TSocketPort& GetLocalPort() const { return FLocalPort; }
  void SetLocalPort(const TSocketPort& v);
  const TSocketHost& GetRemoteHost() const { return FRemoteHost; }
  void SetRemoteHost(const TSocketHost& v);
  const TSocketPort& GetRemotePort() const { return FRemotePort; }
  void SetRemotePort(const TSocketPort& v);

 private:
  TSocketHost FLocalHost, FRemoteHost;
  TSocketPort FLocalPort, FRemotePort;
};

class TBetterCustomIPClient : public TBetterIPSocket {
  ZP_CLASS(TBetterCustomIPClient, TBetterIPSocket)
 public:
  void Open() override;
  void Close() override;
  virtual void DoConnect();
  virtual void DoDisconnect();
  bool Connect();
  void Disconnect() { Close(); }
  bool GetConnected() const { return FConnected.load(); }
  void SetNoDelay(bool value);
  bool GetNoDelay() const { return FNoDelay; }
  TObject* GetThreadObject() { return ThreadObject(); }
  // Takes over a connection accepted by a listening socket: the handle becomes this client's, active and
  // connected, with the listener's domain, type, protocol and block mode and the peer's address. A
  // handle the client held before is closed first.
  void AdoptAccepted(LongInt handle, const TBetterBaseSocket& listener, const TSocketHost& remoteHost,
                     const TSocketPort& remotePort);

  TSocketNotifyEvent OnConnect;
  TSocketNotifyEvent OnDisconnect;

 private:
  std::atomic<bool> FConnected{false};
  bool FNoDelay = false;
};

class TBetterRawSocket : public TBetterIPSocket {
  ZP_CLASS(TBetterRawSocket, TBetterIPSocket)
 public:
  TBetterRawSocket();
};

class TBetterUDPSocket : public TBetterCustomIPClient {
  ZP_CLASS(TBetterUDPSocket, TBetterCustomIPClient)
 public:
  TBetterUDPSocket();
};

class TBetterTCPClient : public TBetterCustomIPClient {
  ZP_CLASS(TBetterTCPClient, TBetterCustomIPClient)
};

class TSocketRingBuffer : public net::TRingBuffer {
  ZP_CLASS(TSocketRingBuffer, net::TRingBuffer)
 public:
  void EfSocket(TBetterBaseSocket* socket);
  bool IsConnected();

 private:
  TBetterBaseSocket* FSocket = nullptr;
};

// 0 when no data came within the time-out; ENetworkError "connection dropped" when the peer closed.
NativeInt Socket_Read(TBetterCustomIPClient* client, void* buffer, NativeInt count, LongInt timeoutMs);
// Reads exactly count bytes; ESocketCritical "socket killed" once the socket is killed.
NativeInt Socket_GuaranteeRead(TBetterCustomIPClient* client, void* buffer, NativeInt count);
// Writes exactly count bytes, with Nagle's delay off for a last piece under 9000 bytes.
NativeInt Socket_GuaranteeWrite(TBetterCustomIPClient* client, const void* buffer, NativeInt count);

}  // namespace zp
