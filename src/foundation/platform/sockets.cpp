/*
 * Wraps the Linux socket, poll and name lookup calls behind plain integers and the program's own
 * enums, so that callers need no system headers for them. The functions keep no state of their
 * own; a descriptor is passed in each time and stays the caller's to close. Most calls hand back
 * the system's result, with the reason for a -1 left in errno, so SockLastError has to be read
 * before another call changes it. IPv4 addresses travel in network byte order throughout, whereas
 * ports are in host order and are swapped only at the system boundary.
 */
#include "foundation/platform/sockets.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstring>

namespace zp {

namespace {

// MSG_NOSIGNAL is the starting value, so sending to a closed connection fails with EPIPE instead
// of raising SIGPIPE. The receiving functions mask it out again, as it only concerns sending.
int MapFlags(int flags) {
  int f = MSG_NOSIGNAL;
  if (flags & sflPeek) f |= MSG_PEEK;
  if (flags & sflOOB) f |= MSG_OOB;
  if (flags & sflDontWait) f |= MSG_DONTWAIT;
  if (flags & sflTrunc) f |= MSG_TRUNC;
  return f;
}

sockaddr_in ToSockaddr(const TSocketAddress4& a) {
  sockaddr_in s{};
  s.sin_family = AF_INET;
  // Only the port is swapped: 8080 (0x1F90) is stored as the bytes 1F 90. AddrNet is already in
  // network order, and swapping it would reverse the address.
  s.sin_port = htons(a.Port);
  s.sin_addr.s_addr = a.AddrNet;
  return s;
}

void FromSockaddr(const sockaddr_in& s, TSocketAddress4& a) {
  a.AddrNet = s.sin_addr.s_addr;
  a.Port = ntohs(s.sin_port);
}

// Translates an option into the level and name pair of setsockopt. A value outside the enum's
// cases gives false and leaves both outputs alone; the callers turn that into EINVAL.
bool OptionLevelName(TSockOption o, int& level, int& name) {
  switch (o) {
    case soReuseAddr:
      level = SOL_SOCKET, name = SO_REUSEADDR;
      return true;
    case soKeepAlive:
      level = SOL_SOCKET, name = SO_KEEPALIVE;
      return true;
    case soBroadcast:
      level = SOL_SOCKET, name = SO_BROADCAST;
      return true;
    case soError:
      level = SOL_SOCKET, name = SO_ERROR;
      return true;
    case soTcpNoDelay:
      level = IPPROTO_TCP, name = TCP_NODELAY;
      return true;
    case soTcpKeepIdle:
      level = IPPROTO_TCP, name = TCP_KEEPIDLE;
      return true;
    case soTcpKeepIntvl:
      level = IPPROTO_TCP, name = TCP_KEEPINTVL;
      return true;
    case soTcpKeepCnt:
      level = IPPROTO_TCP, name = TCP_KEEPCNT;
      return true;
    case soSendBuffer:
      level = SOL_SOCKET, name = SO_SNDBUF;
      return true;
    case soReceiveBuffer:
      level = SOL_SOCKET, name = SO_RCVBUF;
      return true;
  }
  return false;
}

// The poll entries are handed to poll() as they are: same layout, same event bits.
static_assert(sizeof(TSockPollEntry) == sizeof(pollfd));
// Equal sizes alone would not reveal swapped fields, so the offsets are checked as well.
static_assert(offsetof(TSockPollEntry, Events) == offsetof(pollfd, events));
static_assert(offsetof(TSockPollEntry, REvents) == offsetof(pollfd, revents));
static_assert(spIn == POLLIN && spPri == POLLPRI && spOut == POLLOUT && spErr == POLLERR &&
              spHup == POLLHUP && spNval == POLLNVAL && spRdHup == POLLRDHUP);

}  // namespace

// Maps the program's own family numbering to the system's AF_ constants; a value without a case
// gives -1.
int SockFamilyValue(TSockFamily f) {
  switch (f) {
    case sfUnspec:
      return AF_UNSPEC;
    case sfLocal:
      return AF_LOCAL;
    case sfInet:
      return AF_INET;
    case sfIpx:
      return AF_IPX;
    case sfAppleTalk:
      return AF_APPLETALK;
    case sfX25:
      return AF_X25;
    case sfInet6:
      return AF_INET6;
    case sfDecNet:
      return AF_DECnet;
    case sfKey:
      return AF_KEY;
    case sfRoute:
      return AF_ROUTE;
    case sfSna:
      return AF_SNA;
    case sfMax:
      return AF_MAX;
  }
  return -1;
}

int SockTypeValue(TSockType t) {
  switch (t) {
    case stStreamSock:
      return SOCK_STREAM;
    case stDgramSock:
      return SOCK_DGRAM;
    case stRawSock:
      return SOCK_RAW;
    case stRdmSock:
      return SOCK_RDM;
    case stSeqPacketSock:
      return SOCK_SEQPACKET;
  }
  return -1;
}

int SockLastError() {
  return errno;
}
void SockSetLastError(int e) {
  errno = e;
}
bool SockErrorIsWouldBlock(int e) {
  return e == EAGAIN || e == EWOULDBLOCK;
}
// These errors concern one incoming connection or an interrupted call, not the listening socket,
// so accepting can go on.
bool SockErrorIsRetryableAccept(int e) {
  return e == ECONNABORTED || e == EINTR || e == EPROTO;
}
// EMFILE is the limit of this process, ENFILE that of the whole system.
bool SockErrorIsOutOfDescriptors(int e) {
  return e == EMFILE || e == ENFILE;
}
int SockErrorBadHandle() {
  return EBADF;
}
bool SockErrorIsAccessDenied(int e) {
  return e == EACCES;
}

int SockCreate(int family, int type, int protocol) {
  // Setting close-on-exec in the same call leaves no moment in which another thread could start a
  // program that inherits the socket.
  return ::socket(family, type | SOCK_CLOEXEC, protocol);
}

int SockClose(int fd) {
  return ::close(fd);
}

int SockShutdown(int fd, TSockShutdown how) {
  // Any value other than sdReceive and sdSend shuts down both directions.
  const int h = how == sdReceive ? SHUT_RD : how == sdSend ? SHUT_WR : SHUT_RDWR;
  return ::shutdown(fd, h);
}

int SockBind4(int fd, const TSocketAddress4& a) {
  const sockaddr_in s = ToSockaddr(a);
  return ::bind(fd, reinterpret_cast<const sockaddr*>(&s), sizeof s);
}

int SockConnect4(int fd, const TSocketAddress4& a) {
  const sockaddr_in s = ToSockaddr(a);
  int r;
  do r = ::connect(fd, reinterpret_cast<const sockaddr*>(&s), sizeof s);
  while (r == -1 && errno == EINTR);
  return r;
}

int SockListen(int fd, int backlog) {
  return ::listen(fd, backlog);
}

int SockAccept(int fd, bool nonBlocking) {
  // On Linux an accepted socket does not inherit O_NONBLOCK from the listener, so the mode is
  // chosen here. The peer's address is not collected; SockGetPeer4 can ask for it later.
  return ::accept4(fd, nullptr, nullptr, SOCK_CLOEXEC | (nonBlocking ? SOCK_NONBLOCK : 0));
}

NativeInt SockSend(int fd, const void* buf, NativeInt len, int flags) {
  // A negative length cast to size_t would become an enormous one, so it counts as 0.
  return ::send(fd, buf, static_cast<size_t>(len < 0 ? 0 : len), MapFlags(flags));
}

NativeInt SockRecv(int fd, void* buf, NativeInt len, int flags) {
  return ::recv(fd, buf, static_cast<size_t>(len < 0 ? 0 : len), MapFlags(flags) & ~MSG_NOSIGNAL);
}

NativeInt SockSendTo4(int fd, const void* buf, NativeInt len, const TSocketAddress4& to, int flags) {
  const sockaddr_in s = ToSockaddr(to);
  return ::sendto(fd, buf, static_cast<size_t>(len < 0 ? 0 : len), MapFlags(flags),
                  reinterpret_cast<const sockaddr*>(&s), sizeof s);
}

NativeInt SockRecvFrom4(int fd, void* buf, NativeInt len, TSocketAddress4& from, int flags) {
  sockaddr_in s{};
  socklen_t sl = sizeof s;
  const ssize_t n = ::recvfrom(fd, buf, static_cast<size_t>(len < 0 ? 0 : len),
                               MapFlags(flags) & ~MSG_NOSIGNAL, reinterpret_cast<sockaddr*>(&s), &sl);
  // On failure the caller's from keeps its previous content.
  if (n >= 0) FromSockaddr(s, from);
  return n;
}

int SockSetOption(int fd, TSockOption o, int value) {
  int level = 0, name = 0;
  if (!OptionLevelName(o, level, name)) {
    errno = EINVAL;
    return -1;
  }
  return ::setsockopt(fd, level, name, &value, sizeof value);
}

int SockGetOption(int fd, TSockOption o, int& value) {
  int level = 0, name = 0;
  if (!OptionLevelName(o, level, name)) {
    errno = EINVAL;
    return -1;
  }
  socklen_t l = sizeof value;
  // Reading soError also clears the socket's pending error, so a second read no longer reports it.
  return ::getsockopt(fd, level, name, &value, &l);
}

// The two parts add up: 1.5 seconds is 1 and 500000. Both zero means no timeout, so sends may
// block indefinitely.
int SockSetSendTimeout(int fd, Int64 seconds, Int64 microseconds) {
  timeval tv{};
  tv.tv_sec = static_cast<time_t>(seconds);
  tv.tv_usec = static_cast<suseconds_t>(microseconds);
  return ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
}

int SockSetReceiveTimeout(int fd, Int64 seconds, Int64 microseconds) {
  timeval tv{};
  tv.tv_sec = static_cast<time_t>(seconds);
  tv.tv_usec = static_cast<suseconds_t>(microseconds);
  return ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
}

int SockGetSendTimeout(int fd, Int64& seconds, Int64& microseconds) {
  timeval tv{};
  socklen_t l = sizeof tv;
  const int r = ::getsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, &l);
  // The outputs are assigned even when the call fails, and are then 0 and 0, which looks the same
  // as no timeout; the result tells them apart.
  seconds = tv.tv_sec;
  microseconds = tv.tv_usec;
  return r;
}

bool SockSetNonBlocking(int fd, bool on) {
  // F_SETFL replaces the whole set of status flags, so the current ones are read first and only
  // O_NONBLOCK is changed.
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags == -1) return false;
  const int want = on ? (flags | O_NONBLOCK) : (flags & ~O_NONBLOCK);
  return ::fcntl(fd, F_SETFL, want) != -1;
}

bool SockIsNonBlocking(int fd) {
  const int flags = ::fcntl(fd, F_GETFL);
  // A failed query also gives false, so false does not prove that the descriptor is open and
  // blocking.
  return flags != -1 && (flags & O_NONBLOCK) != 0;
}

bool SockIsCloseOnExec(int fd) {
  // Close-on-exec belongs to the descriptor (F_GETFD), unlike O_NONBLOCK, which is a status flag
  // of the open file (F_GETFL).
  const int flags = ::fcntl(fd, F_GETFD);
  return flags != -1 && (flags & FD_CLOEXEC) != 0;
}

NativeInt SockBytesAvailable(int fd) {
  int n = 0;
  if (::ioctl(fd, FIONREAD, &n) == -1) return -1;
  return n;
}

int SockGetPeer4(int fd, TSocketAddress4& a) {
  sockaddr_in s{};
  socklen_t l = sizeof s;
  const int r = ::getpeername(fd, reinterpret_cast<sockaddr*>(&s), &l);
  if (r == 0) FromSockaddr(s, a);
  return r;
}

// After a bind to port 0 this is the way to learn which port the system picked.
int SockGetLocal4(int fd, TSocketAddress4& a) {
  sockaddr_in s{};
  socklen_t l = sizeof s;
  const int r = ::getsockname(fd, reinterpret_cast<sockaddr*>(&s), &l);
  if (r == 0) FromSockaddr(s, a);
  return r;
}

int SockPoll(TSockPollEntry* entries, int count, int timeoutMs) {
  // Cast to the unsigned nfds_t, a negative count would become a huge one and poll would run past
  // the array.
  if (count < 0) {
    errno = EINVAL;
    return -1;
  }
  auto* fds = reinterpret_cast<pollfd*>(entries);
  using Clock = std::chrono::steady_clock;
  // The deadline is fixed once, on a clock that does not jump when the system time is set, so that
  // repeated signals cannot stretch the wait. It is not used when timeoutMs is negative, which
  // waits without limit.
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs < 0 ? 0 : timeoutMs);
  int wait = timeoutMs;
  for (;;) {
    const int r = ::poll(fds, static_cast<nfds_t>(count), wait);
    if (r >= 0) return r;
    if (errno != EINTR) return -1;
    if (timeoutMs >= 0) {
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
      // With a timeout of 1000 and a signal after 300 ms, the next round waits about 700. A passed
      // deadline becomes 0, since a negative value would make poll wait forever.
      wait = left < 0 ? 0 : static_cast<int>(left);
    }
  }
}

bool SockParseIPv4(const std::string& text, LongWord& addrNet) {
  in_addr a{};
  if (::inet_aton(text.c_str(), &a) == 0) return false;
  addrNet = a.s_addr;
  return true;
}

bool SockParseIPv4Strict(const std::string& text, LongWord& addrNet) {
  in_addr a{};
  // inet_pton insists on four decimal parts, so "127.1" is refused here.
  if (::inet_pton(AF_INET, text.c_str(), &a) != 1) return false;
  addrNet = a.s_addr;
  return true;
}

std::string SockFormatIPv4(LongWord addrNet) {
  in_addr a{};
  a.s_addr = addrNet;
  char buf[INET_ADDRSTRLEN] = {0};
  ::inet_ntop(AF_INET, &a, buf, sizeof buf);
  return buf;
}

bool SockResolve4(const std::string& name, LongWord& addrNet) {
  addrinfo hints{};
  hints.ai_family = AF_INET;
  // Without a socket type, getaddrinfo would list every address once for each type.
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* res = nullptr;
  if (::getaddrinfo(name.c_str(), nullptr, &hints, &res) != 0 || !res) return false;
  bool ok = false;
  for (addrinfo* p = res; p; p = p->ai_next) {
    if (p->ai_family == AF_INET && p->ai_addr) {
      // The first IPv4 address wins. It is copied out before the list that holds it is freed.
      addrNet = reinterpret_cast<const sockaddr_in*>(p->ai_addr)->sin_addr.s_addr;
      ok = true;
      break;
    }
  }
  ::freeaddrinfo(res);
  return ok;
}

std::string SockReverse4(LongWord addrNet) {
  sockaddr_in s{};
  s.sin_family = AF_INET;
  s.sin_addr.s_addr = addrNet;
  char host[NI_MAXHOST] = {0};
  // NI_NAMEREQD makes an address without a name fail instead of coming back as digits, so an empty
  // result means that no name was found.
  if (::getnameinfo(reinterpret_cast<const sockaddr*>(&s), sizeof s, host, sizeof host, nullptr, 0,
                    NI_NAMEREQD) != 0)
    return {};
  return host;
}

int SockServicePort(const std::string& service, const std::string& protocol) {
  servent se{};
  servent* result = nullptr;
  char buf[1024];
  // An empty protocol is passed as null, which matches the service under any protocol. The _r form
  // keeps its data in buf rather than in shared static storage, so threads do not disturb each
  // other.
  if (::getservbyname_r(service.c_str(), protocol.empty() ? nullptr : protocol.c_str(), &se, buf, sizeof buf,
                        &result) != 0 ||
      !result)
    return -1;
  // s_port is in network byte order, hence the swap; p_proto in SockProtocolNumber is a plain
  // number.
  return ntohs(static_cast<uint16_t>(result->s_port));
}

int SockProtocolNumber(const std::string& name) {
  protoent pe{};
  protoent* result = nullptr;
  char buf[1024];
  if (::getprotobyname_r(name.c_str(), &pe, buf, sizeof buf, &result) != 0 || !result) return -1;
  return result->p_proto;
}

std::string SockHostName() {
  char buf[256] = {0};
  // A cut-off name may arrive without a terminator. Offering one byte less than the zeroed buffer
  // keeps the last byte 0.
  if (::gethostname(buf, sizeof buf - 1) != 0) return {};
  return buf;
}

std::string SockDomainName() {
  char buf[256] = {0};
  // This is the NIS domain name held by the kernel, not the DNS domain of the host.
  if (::getdomainname(buf, sizeof buf - 1) != 0) return {};
  return buf;
}

int SockPair(int& a, int& b) {
  int sv[2] = {-1, -1};
  const int r = ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv);
  a = sv[0];
  b = sv[1];
  return r;
}

}  // namespace zp
