/*
 * The constructor has the listener bound and registered with epoll before it starts the thread, so
 * a client can dial Port as soon as the object exists. From then on the thread alone accepts,
 * reads and echoes. The destructor raises FStop and joins the thread before it closes the two
 * descriptors the loop uses. ListenLoopback and Dial stand apart from the class and leave their
 * sockets to the caller.
 */
#include "epoll_echo.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <vector>

namespace zp::bench {

TEpollEcho::TEpollEcho(size_t readSize) : FReadSize(readSize) {
  FListen = ListenLoopback(Port, 1024, SOCK_NONBLOCK | SOCK_CLOEXEC);
  FEpoll = epoll_create1(EPOLL_CLOEXEC);
  epoll_event ev{};
  ev.events = EPOLLIN;
  ev.data.fd = FListen;
  epoll_ctl(FEpoll, EPOLL_CTL_ADD, FListen, &ev);
  FThread = std::thread([this] { Run(); });
}

TEpollEcho::~TEpollEcho() {
  FStop = true;
  FThread.join();
  close(FEpoll);
  close(FListen);
}

void TEpollEcho::Run() {
  epoll_event evs[256];
  std::vector<char> buffer(FReadSize);
  char* buf = buffer.data();
  while (!FStop) {
    // The 20 ms timeout lets an idle loop notice FStop, as the destructor does nothing else to
    // wake it.
    const int n = epoll_wait(FEpoll, evs, 256, 20);
    for (int i = 0; i < n; ++i) {
      const int fd = evs[i].data.fd;
      if (fd == FListen) {
        for (;;) {
          const int c = accept4(FListen, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
          if (c < 0) break;
          int one = 1;
          setsockopt(c, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
          epoll_event ev{};
          ev.events = EPOLLIN;
          ev.data.fd = c;
          epoll_ctl(FEpoll, EPOLL_CTL_ADD, c, &ev);
        }
        continue;
      }
      // One read per event is enough: the registration is level-triggered, so bytes left over are
      // reported by the next wait.
      const ssize_t r = recv(fd, buf, buffer.size(), 0);
      if (r <= 0) {
        close(fd);
        continue;
      }
      for (ssize_t off = 0; off < r;) {
        const ssize_t w = send(fd, buf + off, static_cast<size_t>(r - off), MSG_NOSIGNAL);
        if (w > 0) off += w;
      }
    }
  }
}

int ListenLoopback(Word& port, int backlog, int flags) {
  const int s = socket(AF_INET, SOCK_STREAM | flags, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
  listen(s, backlog);
  socklen_t n = sizeof a;
  getsockname(s, reinterpret_cast<sockaddr*>(&a), &n);
  // sin_port was left 0, so the kernel chose the port, and getsockname reads it back.
  port = ntohs(a.sin_port);
  return s;
}

int Dial(Word port) {
  const int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
  int one = 1;
  setsockopt(s, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  return s;
}

}  // namespace zp::bench
