// The plain-POSIX reference the loopback server benchmarks compare against: one epoll thread that accepts
// every connection (TCP_NODELAY on) and echoes whatever each readable socket holds, up to a read size at
// a time. Dial opens a blocking loopback client connection with TCP_NODELAY on.
#pragma once

#include <atomic>
#include <cstddef>
#include <thread>

#include "foundation/base/types.h"

namespace zp::bench {

class TEpollEcho {
 public:
  explicit TEpollEcho(size_t readSize = 65536);
  ~TEpollEcho();
  TEpollEcho(const TEpollEcho&) = delete;
  TEpollEcho& operator=(const TEpollEcho&) = delete;
  Word Port = 0;

 private:
  void Run();
  size_t FReadSize;
  int FListen = -1, FEpoll = -1;
  std::atomic<bool> FStop{false};
  std::thread FThread;
};

int Dial(Word port);
// A TCP socket listening on a free loopback port (flags are added to SOCK_STREAM), and that port.
int ListenLoopback(Word& port, int backlog = 1024, int flags = 0);

}  // namespace zp::bench
