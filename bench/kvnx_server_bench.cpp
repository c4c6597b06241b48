// The KVNX server over loopback beside plain references. Round trip: one small legacy call and one
// small streaming call (a 64-byte request answered with the same text) against a raw 64-byte TCP
// ping-pong with a minimal epoll echo server; p50/p99 in microseconds as counters. Calls per second:
// 64 connections, one small legacy call each per round, against the epoll server echoing each
// connection's request packet back (the same bytes in and out). Memory: the growth of the process's
// resident memory while 64 hostile clients each announce a packet of the largest accepted length
// (0x20000000 bytes) and send 64 KiB of it, then stay silent.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "net/server/kvnx_data_module.h"
#include "net/server/kvnx_services.h"
#include "net/server/kvnx_socket_server.h"
#include "net/server/tcp_server.h"
#include "support/bench_units.h"
#include "support/epoll_echo.h"

namespace zp {
namespace {

using bench::Dial;

// The reference echo server, reading 8 KiB at a time (the name stays the benchmarks' label).
class TEpollEcho : public bench::TEpollEcho {
 public:
  TEpollEcho() : bench::TEpollEcho(8192) {}
};

// ---- packets written from the wire layout ----
std::string LE(uint64_t v, int bytes) {
  std::string s;
  for (int i = 0; i < bytes; ++i) s.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
  return s;
}
std::string Str(const std::u16string& s) {
  std::string out = "\x03" + LE(s.size(), 8);
  for (char16_t c : s) out += LE(c, 2);
  return out;
}
std::string Packet(const std::string& elements, char type = 1) {
  const uint64_t n = 18 + elements.size();
  return std::string("\xA8\x92\x9B\x11", 4) + LE(n, 4) + LE(n, 4) + std::string(1, '\0') +
         std::string(1, type) + LE(0, 4) + elements;
}
// 64 bytes: header 18, function 3, session 3, service "B" 11, argument string "0123456789" 29.
const std::string kLegacyCall =
    Packet("\x01" + LE(0x100, 2) + "\x01" + LE(0, 2) + Str(u"B") + Str(u"0123456789"));
// 64 bytes: header 18, begin 1, function 9, string 35 ("0123456789abc"), end 1.
const std::string kStreamCall = Packet("\x0E\x09" + LE(0x200, 8) + Str(u"0123456789abc") + "\x0F", 0x48);
const std::string kStreamSwitch =
    Packet("\x02" + LE(0x9000, 4) + "\x01" + LE(0, 2) + Str(u"") + Str(u"") + "\x01" + LE(0xC0, 2));

// The service: 0x100 and 0x200 answer their string argument.
class TBenchService : public TKVNXProcessor {
  ZP_CLASS(TBenchService, TKVNXProcessor)
 public:
  bool Dispatch() override {
    if (GetRequest()->GetData(0).AsInt64() != 0x100) return TKVNXProcessor::Dispatch();
    GetRequest()->SeqSeek(3);
    GetResponse()->AddString(GetRequest()->SeqRead().AsString());
    return true;
  }
  bool DispatchStream(Int64 id) override {
    if (id != 0x200) return false;
    const UnicodeString s = GetFSR()->SeqReadString();
    ReadEndFunction();
    GetFSR()->AddString(s);
    GetFSR()->SendOutPacket();
    return true;
  }
};

struct TOurs {
  TOwned<TKVNXSocketServer<TBenchService>> Server{New<TKVNXSocketServer<TBenchService>>()};
  Word Port = 0;
  TOurs() {
    Server->Create(0, u"127.0.0.1");
    Port = Server->GetPort();
  }
  ~TOurs() { Server->StopListening(); }
};

bool ReadN(int s, char* p, size_t n) {
  for (size_t got = 0; got < n;) {
    const ssize_t r = recv(s, p + got, n - got, 0);
    if (r <= 0) return false;
    got += static_cast<size_t>(r);
  }
  return true;
}

// Sends bytes and reads one whole packet back (header, then the rest).
bool CallPacket(int s, const std::string& request, char* buf) {
  if (send(s, request.data(), request.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(request.size()))
    return false;
  if (!ReadN(s, buf, 18)) return false;
  uint32_t n;
  std::memcpy(&n, buf + 4, 4);
  return n >= 18 && n <= 65536 && ReadN(s, buf + 18, n - 18);
}

void Percentiles(benchmark::State& state, std::vector<double>& us) {
  std::sort(us.begin(), us.end());
  state.counters["p50_us"] = us[us.size() / 2];
  state.counters["p99_us"] = us[us.size() * 99 / 100];
}

void RoundTripLegacy(benchmark::State& state) {
  TOurs server;
  const int s = Dial(server.Port);
  char buf[65536];
  CallPacket(s, kLegacyCall, buf);
  std::vector<double> us;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    if (!CallPacket(s, kLegacyCall, buf)) state.SkipWithError("call failed");
    us.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count());
  }
  close(s);
  Percentiles(state, us);
}

void RoundTripStreaming(benchmark::State& state) {
  TOurs server;
  const int s = Dial(server.Port);
  char buf[65536];
  send(s, kStreamSwitch.data(), kStreamSwitch.size(), MSG_NOSIGNAL);
  CallPacket(s, kStreamCall, buf);
  std::vector<double> us;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    if (!CallPacket(s, kStreamCall, buf)) state.SkipWithError("call failed");
    us.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count());
  }
  close(s);
  Percentiles(state, us);
}

void RoundTripRawPingPong(benchmark::State& state) {
  TEpollEcho server;
  const int s = Dial(server.Port);
  char buf[64] = {};
  std::vector<double> us;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    send(s, buf, sizeof buf, MSG_NOSIGNAL);
    ReadN(s, buf, sizeof buf);
    us.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count());
  }
  close(s);
  Percentiles(state, us);
}

template <class Server>
void CallsPerSecond64(benchmark::State& state) {
  Server server;
  std::vector<int> socks;
  char buf[65536];
  for (int i = 0; i < 64; ++i) {
    socks.push_back(Dial(server.Port));
    CallPacket(socks.back(), kLegacyCall, buf);
  }
  for (auto _ : state) {
    for (int s : socks) send(s, kLegacyCall.data(), kLegacyCall.size(), MSG_NOSIGNAL);
    for (int s : socks) {
      ReadN(s, buf, 18);
      uint32_t n;
      std::memcpy(&n, buf + 4, 4);
      ReadN(s, buf + 18, n - 18);
    }
  }
  for (int s : socks) close(s);
  state.SetItemsProcessed(state.iterations() * 64);
}

Int64 ResidentBytes() {
  FILE* f = std::fopen("/proc/self/statm", "r");
  long pages = 0, resident = 0;
  if (f) {
    if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
    std::fclose(f);
  }
  return static_cast<Int64>(resident) * sysconf(_SC_PAGESIZE);
}

void HostileMemory64(benchmark::State& state) {
  TOurs server;
  const std::string header =
      std::string("\xA8\x92\x9B\x11", 4) + LE(0x20000000, 4) + LE(0x20000000, 4) + std::string(6, '\0');
  const std::string body(65536, 'h');
  double grown = 0;
  for (auto _ : state) {
    const Int64 before = ResidentBytes();
    std::vector<int> socks;
    for (int i = 0; i < 64; ++i) {
      socks.push_back(Dial(server.Port));
      send(socks.back(), header.data(), header.size(), MSG_NOSIGNAL);
      send(socks.back(), body.data(), body.size(), MSG_NOSIGNAL);
    }
    // Until every connection is being served and the bytes have been taken in.
    const auto t0 = std::chrono::steady_clock::now();
    while (server.Server->GetServingCount() < 64 &&
           std::chrono::steady_clock::now() - t0 < std::chrono::seconds(30))
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    grown = static_cast<double>(ResidentBytes() - before);
    for (int s : socks) close(s);
    while (server.Server->GetServingCount() > 0 &&
           std::chrono::steady_clock::now() - t0 < std::chrono::seconds(60))
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  state.counters["rss_growth_MiB"] = grown / 1048576.0;
  state.counters["announced_MiB"] = 64.0 * 512.0;
}

BENCHMARK(RoundTripLegacy)->Iterations(20000)->UseRealTime();
BENCHMARK(RoundTripStreaming)->Iterations(20000)->UseRealTime();
BENCHMARK(RoundTripRawPingPong)->Iterations(20000)->UseRealTime();
BENCHMARK_TEMPLATE(CallsPerSecond64, TOurs)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(CallsPerSecond64, TEpollEcho)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(HostileMemory64)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace zp

int main(int argc, char** argv) {
  zp::RegisterUnit_TcpServerX();
  zp::RegisterUnit_KVNXProcessor();
  zp::RegisterUnit_AbstractKVNXDataModule();
  zp::RegisterUnit_KVNXServerList();
  return zp::bench::RunBenchmarksWithUnits(argc, argv);
}
