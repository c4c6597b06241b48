// Socket primitives: the one place that talks to the operating system's socket calls. Every socket is
// created close-on-exec, every send adds MSG_NOSIGNAL (a closed peer never raises SIGPIPE), names are
// resolved with getaddrinfo/getnameinfo, and waits take a time limit. Results follow the system calls
// (-1 on failure, errno left for SockLastError) so that callers can report exactly what happened.
#pragma once

#include <string>

#include "foundation/base/types.h"

namespace zp {

// An IPv4 address in network byte order and a port in host order.
struct TSocketAddress4 {
  LongWord AddrNet = 0;
  Word Port = 0;
};

// Address families a socket may be made in (the system's value is looked up with SockFamilyValue).
enum TSockFamily : Byte {
  sfUnspec,
  sfLocal,
  sfInet,
  sfIpx,
  sfAppleTalk,
  sfX25,
  sfInet6,
  sfDecNet,
  sfKey,
  sfRoute,
  sfSna,
  sfMax
};
int SockFamilyValue(TSockFamily f);

// Socket types 1..5: stream, datagram, raw, reliable datagram, sequenced packet.
enum TSockType : Byte {
  stStreamSock = 1,
  stDgramSock = 2,
  stRawSock = 3,
  stRdmSock = 4,
  stSeqPacketSock = 5
};
int SockTypeValue(TSockType t);

// Flags of send and receive (mapped to the system's MSG_* values; MSG_NOSIGNAL is always added).
enum : int { sflPeek = 1, sflOOB = 2, sflDontWait = 4, sflTrunc = 8 };

// Poll events (mapped to the system's POLL* values).
// spRdHup: the peer has ended its sending (reported only when asked for).
enum : short {
  spIn = 0x01,
  spPri = 0x02,
  spOut = 0x04,
  spErr = 0x08,
  spHup = 0x10,
  spNval = 0x20,
  spRdHup = 0x2000
};

struct TSockPollEntry {
  int Fd = -1;
  short Events = 0;
  short REvents = 0;
};

// Integer socket options.
enum TSockOption : Byte {
  soReuseAddr,
  soKeepAlive,
  soBroadcast,
  soError,
  soTcpNoDelay,
  soTcpKeepIdle,
  soTcpKeepIntvl,
  soTcpKeepCnt,
  soSendBuffer,
  soReceiveBuffer
};

enum TSockShutdown : Byte { sdReceive, sdSend, sdBoth };

// errno of the calling thread, and the codes callers tell apart.
int SockLastError();
void SockSetLastError(int e);
bool SockErrorIsWouldBlock(int e);
bool SockErrorIsRetryableAccept(int e);   // ECONNABORTED, EINTR, EPROTO
bool SockErrorIsOutOfDescriptors(int e);  // EMFILE, ENFILE
int SockErrorBadHandle();                 // EBADF
bool SockErrorIsAccessDenied(int e);      // EACCES

// A new socket, close-on-exec; -1 on failure.
int SockCreate(int family, int type, int protocol);
int SockClose(int fd);
int SockShutdown(int fd, TSockShutdown how);
int SockBind4(int fd, const TSocketAddress4& a);
int SockConnect4(int fd, const TSocketAddress4& a);
int SockListen(int fd, int backlog);
// One pending connection, close-on-exec (and non-blocking when asked); -1 on failure.
int SockAccept(int fd, bool nonBlocking);
// Byte counts, or -1; sends never raise SIGPIPE.
NativeInt SockSend(int fd, const void* buf, NativeInt len, int flags);
NativeInt SockRecv(int fd, void* buf, NativeInt len, int flags);
NativeInt SockSendTo4(int fd, const void* buf, NativeInt len, const TSocketAddress4& to, int flags);
NativeInt SockRecvFrom4(int fd, void* buf, NativeInt len, TSocketAddress4& from, int flags);

int SockSetOption(int fd, TSockOption o, int value);
int SockGetOption(int fd, TSockOption o, int& value);
int SockSetSendTimeout(int fd, Int64 seconds, Int64 microseconds);
// SO_RCVTIMEO: a blocking receive gives up after this long (-1, would-block) instead of waiting on.
int SockSetReceiveTimeout(int fd, Int64 seconds, Int64 microseconds);
int SockGetSendTimeout(int fd, Int64& seconds, Int64& microseconds);
// Sets or clears O_NONBLOCK; false when the flags could not be read or written.
bool SockSetNonBlocking(int fd, bool on);
bool SockIsNonBlocking(int fd);
bool SockIsCloseOnExec(int fd);
// FIONREAD: bytes waiting, or -1.
NativeInt SockBytesAvailable(int fd);
int SockGetPeer4(int fd, TSocketAddress4& a);
int SockGetLocal4(int fd, TSocketAddress4& a);

// poll() over the entries; timeoutMs < 0 waits without limit. Returns the number of ready entries, 0 on
// time-out, -1 on failure (EINTR is retried with the remaining time).
int SockPoll(TSockPollEntry* entries, int count, int timeoutMs);

// Dotted IPv4 text (inet_aton rules) to an address; false when it does not parse.
bool SockParseIPv4(const std::string& text, LongWord& addrNet);
// Dotted-quad text only (inet_pton rules: four decimal parts, no short forms).
bool SockParseIPv4Strict(const std::string& text, LongWord& addrNet);
std::string SockFormatIPv4(LongWord addrNet);
// The first IPv4 address of a name (getaddrinfo); false when there is none.
bool SockResolve4(const std::string& name, LongWord& addrNet);
// The name of an IPv4 address (getnameinfo, name required); empty when unknown.
std::string SockReverse4(LongWord addrNet);
// The port of a service name for a protocol ("tcp"/"udp"), host order; -1 when unknown.
int SockServicePort(const std::string& service, const std::string& protocol);
// The number of a protocol name, or -1.
int SockProtocolNumber(const std::string& name);
std::string SockHostName();
std::string SockDomainName();
// A socket pair (AF_UNIX stream), close-on-exec; for wake-ups and tests.
int SockPair(int& a, int& b);

}  // namespace zp
