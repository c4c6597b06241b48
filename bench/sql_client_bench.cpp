// The SQL middleware client against the stand-in KVNX back end on loopback:
// - Test() round trips on the legacy and on the streaming transport, beside a raw TCP echo of a
//   32-byte message on loopback (the floor of any round trip);
// - ReadQuery of 100,000 scripted rows of 10 integer columns: on the streaming transport the time to the
//   first row (counter first_row_ms) and to the last, on the legacy transport the whole answer; rows/s.
// The stand-in answers from its script in the benchmark's own process, so its work is in the figures.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "data/middleware/kvnx_sql_client.h"
#include "foundation/objects/objects_units.h"
#include "kvnx_standin.h"
#include "net/balancer.h"
#include "net/server/kvnx_data_module.h"
#include "net/server/kvnx_processor.h"
#include "net/server/kvnx_services.h"
#include "net/server/tcp_server.h"
#include "support/bench_kvnx_units.h"
#include "support/bench_units.h"

namespace zp {
namespace {

constexpr Int64 kRows = 100000;

struct TBackEnd {
  standin::TKVNXStandIn Server;
  explicit TBackEnd(bool streaming) {
    Server.Streaming = streaming;
    Server.Start();
    standin::TScriptRule r;
    r.Pattern = "^select big";
    for (int i = 0; i < 10; ++i) r.Fields.push_back({u"c" + IntToStr(i), ftLargeint});
    r.GeneratedRows = kRows;
    Server.AddRule(r);
  }
  TOwned<TKVNXSQLConnectionClient> Client() {
    TOwned<TKVNXSQLConnectionClient> c(New<TKVNXSQLConnectionClient>());
    c->Host = u"127.0.0.1";
    c->EndPoint = IntToStr(Server.Port());
    return c;
  }
};

void BM_Test(benchmark::State& state) {
  TBackEnd b(state.range(0) != 0);
  auto c = b.Client();
  c->Test();
  for (auto _ : state) benchmark::DoNotOptimize(c->Test());
  state.SetItemsProcessed(state.iterations());
  state.SetLabel(c->GetStreamingNegotiated() ? "streaming" : "legacy");
}
BENCHMARK(BM_Test)->Arg(0)->Arg(1)->UseRealTime()->MinTime(2.0);

void BM_RawTcpEcho(benchmark::State& state) {
  const int lfd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(lfd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  ::listen(lfd, 1);
  socklen_t len = sizeof a;
  ::getsockname(lfd, reinterpret_cast<sockaddr*>(&a), &len);
  std::thread echo([lfd] {
    const int fd = ::accept(lfd, nullptr, nullptr);
    const int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    char buf[32];
    for (;;) {
      const ssize_t r = ::recv(fd, buf, sizeof buf, MSG_WAITALL);
      if (r <= 0 || ::send(fd, buf, static_cast<size_t>(r), MSG_NOSIGNAL) != r) break;
    }
    ::close(fd);
  });
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  const int one = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  char msg[32] = {1};
  for (auto _ : state) {
    if (::send(fd, msg, sizeof msg, MSG_NOSIGNAL) != sizeof msg ||
        ::recv(fd, msg, sizeof msg, MSG_WAITALL) != sizeof msg) {
      state.SkipWithError("echo failed");
      break;
    }
  }
  ::close(fd);
  echo.join();
  ::close(lfd);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RawTcpEcho)->UseRealTime()->MinTime(2.0);

void BM_ReadQuery_100k(benchmark::State& state) {
  TBackEnd b(state.range(0) != 0);
  auto c = b.Client();
  c->Test();
  double firstRowMs = 0;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    TOwned<TSERowSet> rs(c->ReadQuery(u"select big"));
    benchmark::DoNotOptimize(rs->GetValues(9, 0));
    firstRowMs += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    if (rs->GetRowCount() != kRows) state.SkipWithError("rows missing");
  }
  state.counters["first_row_ms"] = firstRowMs / static_cast<double>(state.iterations());
  state.SetItemsProcessed(state.iterations() * kRows);
  state.SetLabel(c->GetStreamingNegotiated() ? "streaming" : "legacy");
}
BENCHMARK(BM_ReadQuery_100k)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

}  // namespace
}  // namespace zp

int main(int argc, char** argv) {
  zp::bench::RegisterKvnxClientServerUnits();
  return zp::bench::RunBenchmarksWithUnits(argc, argv);
}
