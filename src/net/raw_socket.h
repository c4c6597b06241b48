// TRawSocket: a plain value holding one socket handle, with one operation per system call the TCP server
// needs; TNewSocketSet: the fixed set of handles a wait over many sockets fills. Addresses are IPv4.
// Sockets are close-on-exec and sends never raise SIGPIPE (the platform primitives see to both).
#pragma once

#include <vector>

#include "foundation/base/exceptions.h"
#include "foundation/base/types.h"
#include "foundation/platform/sockets.h"

namespace zp {

enum TAddressFamily : Byte { IPv4, IPv6 };
enum TSocketKind : Byte { TCP, UDP };

constexpr LongInt MAX_SOCKET_SET = 1024;
// Poll results that count as readable: data, error, hang-up, invalid handle.
constexpr short READABLE_MASK = spIn | spErr | spHup | spNval;

struct TNewSocketSet {
  LongInt Count = 0;
  LongInt Handles[MAX_SOCKET_SET] = {};

  void Init() { Count = 0; }
  // Appends a handle; a full set refuses (returns false) instead of writing past its end.
  bool Add(LongInt handle);
  bool SockIsIn(LongInt handle) const;
};

struct TRawSocket;
using TRawSocketArray = std::vector<TRawSocket>;

struct TRawSocket {
  LongInt FHandle = -1;

  static TRawSocket CreateSocket(TAddressFamily family, TSocketKind kind, LongInt protocol);
  static TRawSocket NilSocket() { return TRawSocket{}; }

  LongInt Handle() const { return FHandle; }
  bool Valid() const { return FHandle != -1; }
  void Close();
  bool Bind(UnicodeStringView host, Word port);
  bool Listen(LongInt backlog);
  bool Accept(TRawSocket& out);
  // Accepts every pending connection (close-on-exec, non-blocking); see the .cpp for the error rules.
  bool AcceptAll(TRawSocketArray& sockets, LongInt& count);
  bool AcceptAll(TRawSocketArray& sockets);
  bool Connect(UnicodeStringView host, Word port);
  NativeInt SendBuf(const void* buffer, NativeInt length);
  NativeInt ReceiveBuf(void* buffer, NativeInt size);
  NativeInt Send(const TBytes& data);
  NativeInt Receive(TBytes& data, NativeInt maxCount);
  NativeInt SendBufLegacy(const void* buffer, NativeInt length, LongInt flags);
  NativeInt ReceiveBufLegacy(void* buffer, NativeInt size, LongInt flags);
  bool SetNonBlocking(bool value);
  bool SetSendTimeout(LongWord ms);
  bool SetKeepAlive(bool enable, LongWord idleMs, LongWord intervalMs);
  // TCP_NODELAY: small segments leave at once instead of waiting for the peer's acknowledgement.
  bool SetNoDelay(bool value);
  NativeInt BytesAvailable() const;
  bool GetPeer(UnicodeString& host, Word& port) const;
  bool GetLocal(UnicodeString& host, Word& port) const;
  UnicodeString GetRemoteHost() const;
  bool WaitReadable(LongWord timeoutMs) const;
  static bool WaitMultipleReadable(const TRawSocketArray& sockets, LongWord timeoutMs,
                                   TNewSocketSet& readable);
  void ShutdownBoth();
  bool ShutdownSend();
  bool ShutdownReceive();
  static LongInt LastError() { return SockLastError(); }
  static bool LastErrorIsWouldBlock() { return SockErrorIsWouldBlock(SockLastError()); }
  static void ZeroSet(TNewSocketSet& set);
  bool AddToRead(TNewSocketSet& set) const { return set.Add(FHandle); }
  bool AddToWrite(TNewSocketSet& set) const { return set.Add(FHandle); }
  static bool IsIn(const TNewSocketSet& set, const TRawSocket& s) { return set.SockIsIn(s.FHandle); }

 private:
  static bool IsErr(NativeInt r) { return r == -1; }
};

// The binding layer's descriptor set: 32 words, one bit per handle 0..1023.
struct TFDSet {
  LongWord Bits[32] = {};
};
LongInt ErrNo();
void FD_ZERO_(TFDSet& set);
void FD_SET_(LongInt handle, TFDSet& set);
bool FD_ISSET_(LongInt handle, const TFDSet& set);

}  // namespace zp
