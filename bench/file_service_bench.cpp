// The file service client against the stand-in FileService over loopback, beside plain references.
// Round trip: FileExists per transport (legacy, streaming) against a raw 64-byte TCP ping-pong with the
// minimal epoll echo server; p50/p99 in microseconds as counters. Download: 1 MiB WHGetFileChunk of
// incompressible data per transport against a raw loopback TCP download of 1 MiB per 1-byte request;
// bytes per second. Where the time goes: zlib level 1 on the same 1 MiB (the compression attempt that
// a sender makes when compression was negotiated) and the MD5-free copy of the chunk out of the store.
// The warehouse runs in a private MariaDB server started for the program.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>
#include <zlib.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "file_service_standin.h"
#include "foundation/base/utf.h"
#include "foundation/objects/objects_units.h"
#include "foundation/platform/stream.h"
#include "foundation/strings/validation.h"
#include "kvnx_standin.h"
#include "net/balancer.h"
#include "net/rpc/kvnx_client.h"
#include "net/server/kvnx_data_module.h"
#include "net/server/kvnx_processor.h"
#include "net/server/kvnx_services.h"
#include "net/server/tcp_server.h"
#include "services/file_service_client.h"
#include "support/bench_files.h"
#include "support/epoll_echo.h"
#include "support/mariadb_bench_env.h"
#include "support/mariadb_instance.h"
#include "support/test_env.h"

namespace zp {
namespace {

constexpr Int64 MiB = 1048576;
constexpr int ChunksInFile = 8;

using bench::Noise;

// The back end with one library holding one 8 MiB incompressible file, and one bound client per
// transport.
struct TBackEnd {
  standin::TKVNXStandIn Server;
  std::unique_ptr<standin::TFileServiceStandIn> Files;
  TOwned<TFileServiceClient> Legacy, Streaming;
  Int64 FileId = 0;
  std::string Bytes = Noise(ChunksInFile * MiB);

  TBackEnd() {
    auto& db = test::TMariaDBInstance::Shared();
    const std::string name = db.CreateDatabase("bench");
    Files = std::make_unique<standin::TFileServiceStandIn>(
        UTF8ToString(test::MakeTempDir("store").string()),
        standin::TWarehouseDatabase{db.Socket(), db.User(), db.Password(), name});
    Server.Start();
    standin::TMariaDBLink link;
    db.Connect(link, name);
    link.Execute("INSERT INTO session (sessionid, userid, expired) VALUES (1, 1, 0)");
    Legacy = Client(false);
    Streaming = Client(true);
    // The round-trip subject: a small file in the store.
    Files->Streaming = true;
    IFileTransferReference ftr;
    Streaming->OpenFile(u"bench.bin", ftr, 0xFF00);
    Streaming->CloseFile(ftr);
    // The download subject.
    Streaming->WHSetSession(1);
    const Int64 whid = Streaming->WHCreateLibrary(u"bench", u"{\"karaoke\": true}");
    Streaming->WHPutFileStart(1, whid, u"bench.bin", static_cast<Int64>(Bytes.size()), ftr);
    FileId = ftr->o()->Handle;
    for (Int64 off = 0; off < static_cast<Int64>(Bytes.size()); off += MiB) {
      IFileTransferReference chunk = MakeHolder<TFileTransferReferenceObj>(New<TFileTransferReferenceObj>());
      TFileTransferReferenceObj* o = chunk->o();
      o->StartBlock = off;
      o->Length = MiB;
      o->ContainsData = true;
      o->EOF_ = off + MiB >= static_cast<Int64>(Bytes.size());
      o->Buffer = std::malloc(MiB);
      std::memcpy(o->Buffer, Bytes.data() + off, MiB);
      Streaming->WHPutFileChunk(ftr, off, chunk);
    }
    if (!Streaming->WHPutFileEnd(ftr, MD5Bytes(Bytes.data(), Bytes.size())) || FileId < 1)
      throw ECritical(u"bench upload failed");
    Legacy->WHSetSession(1);
  }
  ~TBackEnd() {
    Legacy.reset();
    Streaming.reset();
    Server.Stop();
    Files.reset();
  }
  TOwned<TFileServiceClient> Client(bool streaming) {
    Files->Streaming = streaming;
    TOwned<TFileServiceClient> c(New<TFileServiceClient>());
    c->Host = u"127.0.0.1";
    c->EndPoint = IntToStr(Server.Port());
    c->Connect();
    if (c->GetStreamingNegotiated() != streaming) throw ECritical(u"transport not as asked");
    return c;
  }
};

std::unique_ptr<TBackEnd> gBackEnd;
TBackEnd& BackEnd() {
  if (!gBackEnd) gBackEnd = std::make_unique<TBackEnd>();
  return *gBackEnd;
}

void Percentiles(benchmark::State& state, std::vector<double>& us) {
  if (us.empty()) return;
  std::sort(us.begin(), us.end());
  state.counters["p50_us"] = us[us.size() / 2];
  state.counters["p99_us"] = us[us.size() * 99 / 100];
}

void FileExistsRoundTrip(benchmark::State& state, bool streaming) {
  TFileServiceClient* c = streaming ? BackEnd().Streaming.get() : BackEnd().Legacy.get();
  std::vector<double> us;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    if (!c->FileExists(u"bench.bin")) state.SkipWithError("FileExists answered false");
    us.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count());
  }
  Percentiles(state, us);
}
void FileExistsLegacy(benchmark::State& state) {
  FileExistsRoundTrip(state, false);
}
void FileExistsStreaming(benchmark::State& state) {
  FileExistsRoundTrip(state, true);
}

void ReadN(int s, char* p, size_t n) {
  while (n > 0) {
    const ssize_t r = recv(s, p, n, 0);
    if (r <= 0) return;
    p += r;
    n -= static_cast<size_t>(r);
  }
}

void RawPingPong64(benchmark::State& state) {
  bench::TEpollEcho server;
  const int s = bench::Dial(server.Port);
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

void ChunkDownload(benchmark::State& state, bool streaming) {
  TBackEnd& b = BackEnd();
  TFileServiceClient* c = streaming ? b.Streaming.get() : b.Legacy.get();
  int i = 0;
  for (auto _ : state) {
    TOwned<TStream> s(c->WHGetFileChunk(b.FileId, (i++ % ChunksInFile) * MiB, MiB));
    if (s->GetSize() != MiB) state.SkipWithError("short chunk");
  }
  state.SetBytesProcessed(state.iterations() * MiB);
}
void WHGetFileChunkLegacy(benchmark::State& state) {
  ChunkDownload(state, false);
}
void WHGetFileChunkStreaming(benchmark::State& state) {
  ChunkDownload(state, true);
}

// The reference download: a loopback server that answers each 1-byte request with 1 MiB.
void RawLoopbackDownload1MiB(benchmark::State& state) {
  Word port = 0;
  const int listener = bench::ListenLoopback(port, 1);
  const std::string payload = Noise(MiB);
  std::thread server([&] {
    const int s = accept(listener, nullptr, nullptr);
    char req;
    while (recv(s, &req, 1, 0) == 1) {
      size_t sent = 0;
      while (sent < payload.size()) {
        const ssize_t n = send(s, payload.data() + sent, payload.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) break;
        sent += static_cast<size_t>(n);
      }
    }
    close(s);
  });
  const int s = bench::Dial(port);
  std::vector<char> buf(MiB);
  for (auto _ : state) {
    send(s, "g", 1, MSG_NOSIGNAL);
    ReadN(s, buf.data(), buf.size());
  }
  close(s);
  server.join();
  close(listener);
  state.SetBytesProcessed(state.iterations() * MiB);
}

// Where the time goes: the sender's compression attempt on 1 MiB of incompressible data (zlib level 1,
// one stream reset per packet, as the packet codec does).
void Deflate1MiBIncompressible(benchmark::State& state) {
  const std::string in = Noise(MiB);
  std::vector<Bytef> out(compressBound(MiB));
  z_stream z{};
  deflateInit(&z, 1);
  for (auto _ : state) {
    deflateReset(&z);
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
    z.avail_in = static_cast<uInt>(in.size());
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    deflate(&z, Z_FINISH);
    benchmark::DoNotOptimize(out.data());
  }
  deflateEnd(&z);
  state.SetBytesProcessed(state.iterations() * MiB);
}

BENCHMARK(FileExistsLegacy)->Iterations(5000)->UseRealTime();
BENCHMARK(FileExistsStreaming)->Iterations(5000)->UseRealTime();
BENCHMARK(RawPingPong64)->Iterations(20000)->UseRealTime();
BENCHMARK(WHGetFileChunkLegacy)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(WHGetFileChunkStreaming)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(RawLoopbackDownload1MiB)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(Deflate1MiBIncompressible)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace zp

int main(int argc, char** argv) {
  return zp::bench::RunMariaDBBenchmarks(argc, argv, [] { zp::gBackEnd.reset(); });
}
