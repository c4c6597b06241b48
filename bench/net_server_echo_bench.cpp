// Echo over loopback: the TCP server (one handler per connection echoing what it reads) beside a
// minimal epoll echo server in plain POSIX written here. Latency: one connection, 64-byte round trips,
// p50/p99 in microseconds as counters. Throughput: 100 connections, 4 KiB per connection per round,
// bytes per second. Accept rate: connect + first echo + close of new connections. Idle CPU: the
// process's CPU time per second of wall time while 100 connections stay open and silent. Echo: 1, 16 or
// 256 connections, each sending a 64-byte or 16 KiB message per round and reading the whole echo back;
// items are round trips. Echo also runs a plain thread-per-connection server (blocking recv and one send
// a request, no queues), the floor of any design that serves each connection on a thread of its own.
// Every server reads and echoes up to 64 KiB at a time with TCP_NODELAY on.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "net/server/tcp_server.h"
#include "support/bench_units.h"
#include "support/epoll_echo.h"

namespace zp {
namespace {

using bench::Dial;
using bench::TEpollEcho;

// ---- ours ----
struct TOurEcho {
  TOwned<TTcpServer> Server{New<TTcpServer>()};
  Word Port = 0;
  TOurEcho() {
    Server->SetAcceptProc([](TClientConnection* c) {
      std::vector<Byte> buf(65536);
      for (;;) {
        const LongInt n = c->ReceiveBuf(buf.data(), static_cast<LongInt>(buf.size()));
        if (n <= 0) return;
        c->SendBuf(buf.data(), n);
      }
    });
    Server->Start(0, 1024, u"127.0.0.1");
    Port = Server->GetListenPort();
  }
  ~TOurEcho() { Server->Stop(); }
};

// ---- a plain thread per connection ----
// The floor of a design that serves each connection on a thread of its own: an accept thread and, per
// accepted socket, a thread that blocks in recv and answers with one send. No queues, no pool.
struct TThreadEcho {
  int Listen = -1;
  Word Port = 0;
  std::thread Acceptor;
  std::mutex Lock;
  std::vector<std::thread> Handlers;
  std::vector<int> Sockets;
  std::atomic<bool> Stopping{false};
  TThreadEcho() {
    Listen = bench::ListenLoopback(Port);
    Acceptor = std::thread([this] {
      for (;;) {
        const int s = accept(Listen, nullptr, nullptr);
        if (s < 0 || Stopping.load()) {
          if (s >= 0) close(s);
          return;
        }
        const int one = 1;
        setsockopt(s, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        std::lock_guard g(Lock);
        Sockets.push_back(s);
        Handlers.emplace_back([s] {
          std::vector<char> buf(65536);
          for (;;) {
            const ssize_t n = recv(s, buf.data(), buf.size(), 0);
            if (n <= 0) return;
            if (send(s, buf.data(), static_cast<size_t>(n), MSG_NOSIGNAL) != n) return;
          }
        });
      }
    });
  }
  ~TThreadEcho() {
    Stopping = true;
    shutdown(Listen, SHUT_RDWR);
    Acceptor.join();
    close(Listen);
    std::lock_guard g(Lock);
    for (int s : Sockets) shutdown(s, SHUT_RDWR);
    for (auto& t : Handlers) t.join();
    for (int s : Sockets) close(s);
  }
};

bool SendAll(int s, const char* buf, size_t n) {
  for (size_t off = 0; off < n;) {
    const ssize_t w = send(s, buf + off, n - off, MSG_NOSIGNAL);
    if (w <= 0) return false;
    off += static_cast<size_t>(w);
  }
  return true;
}

bool ReceiveAll(int s, char* buf, size_t n) {
  for (size_t got = 0; got < n;) {
    const ssize_t r = recv(s, buf + got, n - got, 0);
    if (r <= 0) return false;
    got += static_cast<size_t>(r);
  }
  return true;
}

bool RoundTrip(int s, char* buf, size_t n) {
  if (send(s, buf, n, MSG_NOSIGNAL) != static_cast<ssize_t>(n)) return false;
  for (size_t got = 0; got < n;) {
    const ssize_t r = recv(s, buf + got, n - got, 0);
    if (r <= 0) return false;
    got += static_cast<size_t>(r);
  }
  return true;
}

template <class Server>
void Latency(benchmark::State& state) {
  Server server;
  const int s = Dial(server.Port);
  char buf[64] = {};
  RoundTrip(s, buf, sizeof buf);
  std::vector<double> us;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    RoundTrip(s, buf, sizeof buf);
    us.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count());
  }
  close(s);
  std::sort(us.begin(), us.end());
  state.counters["p50_us"] = us[us.size() / 2];
  state.counters["p99_us"] = us[us.size() * 99 / 100];
}

template <class Server>
void Throughput(benchmark::State& state) {
  Server server;
  std::vector<int> socks;
  for (int i = 0; i < 100; ++i) socks.push_back(Dial(server.Port));
  // One echo per connection first: every connection is accepted and served before the timing starts.
  char hello[8] = {};
  for (int s : socks) RoundTrip(s, hello, sizeof hello);
  std::vector<char> buf(4096, 'x');
  for (auto _ : state) {
    for (int s : socks) send(s, buf.data(), buf.size(), MSG_NOSIGNAL);
    for (int s : socks)
      for (size_t got = 0; got < buf.size();) {
        const ssize_t r = recv(s, buf.data(), buf.size() - got, 0);
        if (r <= 0) break;
        got += static_cast<size_t>(r);
      }
  }
  for (int s : socks) close(s);
  state.SetBytesProcessed(state.iterations() * 100 * 4096 * 2);
}

template <class Server>
void AcceptRate(benchmark::State& state) {
  Server server;
  char buf[8] = {};
  for (auto _ : state) {
    const int s = Dial(server.Port);
    RoundTrip(s, buf, sizeof buf);
    close(s);
  }
  state.SetItemsProcessed(state.iterations());
}

// range(0): message bytes; range(1): connections. Every connection sends its message, then every echo is
// read back in full.
template <class Server>
void Echo(benchmark::State& state) {
  const auto size = static_cast<size_t>(state.range(0));
  const auto conns = static_cast<int>(state.range(1));
  Server server;
  std::vector<int> socks;
  char hello[8] = {};
  for (int i = 0; i < conns; ++i) {
    socks.push_back(Dial(server.Port));
    RoundTrip(socks.back(), hello, sizeof hello);
  }
  std::vector<char> out(size, 'e'), in(size);
  for (auto _ : state) {
    for (int s : socks)
      if (!SendAll(s, out.data(), size)) state.SkipWithError("send failed");
    for (int s : socks)
      if (!ReceiveAll(s, in.data(), size)) state.SkipWithError("receive failed");
  }
  for (int s : socks) close(s);
  state.SetItemsProcessed(state.iterations() * conns);
  state.SetBytesProcessed(state.iterations() * conns * static_cast<Int64>(size) * 2);
}

// Ours beside the plain thread per connection in one run: range(0) message bytes, 256 connections to
// each. Each benchmark iteration is 20 echo rounds on each, the two taking turns round by round (which
// goes first alternates); the counters give min / median / max over the iterations of each side's echo
// rounds per second and of the speed ratio ours / thread echo.
void Echo256Interleaved(benchmark::State& state) {
  constexpr int kConns = 256, kRounds = 20;
  const auto size = static_cast<size_t>(state.range(0));
  TOurEcho ours;
  TThreadEcho threads;
  std::vector<int> oursSocks, threadSocks;
  char hello[8] = {};
  for (int i = 0; i < kConns; ++i) {
    oursSocks.push_back(Dial(ours.Port));
    RoundTrip(oursSocks.back(), hello, sizeof hello);
    threadSocks.push_back(Dial(threads.Port));
    RoundTrip(threadSocks.back(), hello, sizeof hello);
  }
  std::vector<char> out(size, 'e'), in(size);
  using TClock = std::chrono::steady_clock;
  const auto round = [&](const std::vector<int>& socks) {
    const auto t0 = TClock::now();
    for (int s : socks)
      if (!SendAll(s, out.data(), size)) state.SkipWithError("send failed");
    for (int s : socks)
      if (!ReceiveAll(s, in.data(), size)) state.SkipWithError("receive failed");
    return TClock::now() - t0;
  };
  std::vector<double> oursRate, threadRate, ratio;
  for (auto _ : state) {
    TClock::duration o{}, t{};
    for (int r = 0; r < kRounds; ++r) {
      if (r % 2 == 0) {
        o += round(oursSocks);
        t += round(threadSocks);
      } else {
        t += round(threadSocks);
        o += round(oursSocks);
      }
    }
    const double oRate = kRounds / std::chrono::duration<double>(o).count();
    const double tRate = kRounds / std::chrono::duration<double>(t).count();
    oursRate.push_back(oRate);
    threadRate.push_back(tRate);
    ratio.push_back(oRate / tRate);
  }
  for (int s : oursSocks) close(s);
  for (int s : threadSocks) close(s);
  const auto put = [&](const char* name, std::vector<double> v) {
    std::sort(v.begin(), v.end());
    state.counters[std::string(name) + "_min"] = v.front();
    state.counters[std::string(name) + "_med"] = v[v.size() / 2];
    state.counters[std::string(name) + "_max"] = v.back();
  };
  put("ours_rounds_per_s", oursRate);
  put("thread_rounds_per_s", threadRate);
  put("ratio", ratio);
}
BENCHMARK(Echo256Interleaved)
    ->Arg(64)
    ->Arg(16384)
    ->Iterations(9)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

double ProcessCpuSeconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

template <class Server>
void IdleCpu(benchmark::State& state) {
  Server server;
  std::vector<int> socks;
  char buf[8] = {};
  for (int i = 0; i < 100; ++i) {
    socks.push_back(Dial(server.Port));
    RoundTrip(socks.back(), buf, sizeof buf);
  }
  double cpu = 0, wall = 0;
  for (auto _ : state) {
    const double c0 = ProcessCpuSeconds();
    const auto t0 = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::seconds(1));
    cpu += ProcessCpuSeconds() - c0;
    wall += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  }
  for (int s : socks) close(s);
  state.counters["cpu_pct"] = 100.0 * cpu / wall;
}

BENCHMARK_TEMPLATE(Echo, TOurEcho)->ArgsProduct({{64, 16384}, {1, 16, 256}})->UseRealTime();
BENCHMARK_TEMPLATE(Echo, TEpollEcho)->ArgsProduct({{64, 16384}, {1, 16, 256}})->UseRealTime();
BENCHMARK_TEMPLATE(Echo, TThreadEcho)->ArgsProduct({{64, 16384}, {1, 16, 256}})->UseRealTime();
BENCHMARK_TEMPLATE(Latency, TOurEcho)->Iterations(20000)->UseRealTime();
BENCHMARK_TEMPLATE(Latency, TEpollEcho)->Iterations(20000)->UseRealTime();
BENCHMARK_TEMPLATE(Throughput, TOurEcho)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(Throughput, TEpollEcho)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(AcceptRate, TOurEcho)->Iterations(2000)->UseRealTime();
BENCHMARK_TEMPLATE(AcceptRate, TEpollEcho)->Iterations(2000)->UseRealTime();
BENCHMARK_TEMPLATE(IdleCpu, TOurEcho)->Iterations(3)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(IdleCpu, TEpollEcho)->Iterations(3)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace zp

int main(int argc, char** argv) {
  return zp::bench::RunBenchmarksWithUnits(argc, argv);
}
