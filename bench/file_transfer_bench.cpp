// Whole-file transfers of the file service client against the stand-in FileService over loopback,
// beside plain references. GetFileEx / PutFileEx of a 1 GiB incompressible file per transport against
// `cp` of the same file and a raw loopback TCP stream of as many bytes (bytes per second).
// SyncFolderToServer over 10,000 unchanged files (nothing is transferred) against `rsync -a --dry-run` of
// the same tree.
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "file_service_standin.h"
#include "foundation/base/utf.h"
#include "foundation/objects/objects_units.h"
#include "foundation/platform/process.h"
#include "kvnx_standin.h"
#include "net/balancer.h"
#include "net/rpc/kvnx_client.h"
#include "net/server/kvnx_data_module.h"
#include "net/server/kvnx_processor.h"
#include "net/server/kvnx_services.h"
#include "net/server/tcp_server.h"
#include "services/file_service_client_ex.h"
#include "support/bench_files.h"
#include "support/bench_kvnx_units.h"
#include "support/bench_units.h"
#include "support/epoll_echo.h"

namespace zp {
namespace {

namespace fsys = std::filesystem;

// 1024 * 1048576 is 1,073,741,824 bytes, which still fits the int arithmetic on the right. It is a
// whole multiple of the 64 MiB piece that the set-up writes, so sixteen pieces give exactly this
// length. Any other size would make the files longer than the byte count the rates are computed
// from.
constexpr Int64 FileBytes = 1024 * 1048576;
// Serves both as the number of files created and as the Skipped count that an unchanged sync has
// to report.
constexpr int SyncFiles = 10000;

using bench::Noise;

fsys::path Temp(const std::string& name) {
  return bench::FreshTempFolder("file_transfer_bench_", name);
}

// Everything the client benchmarks share: the server, its file service and the two folder trees.
// Store is the folder given to the service; Local holds the sources and targets on the client's
// side.
struct TBackEnd {
  standin::TKVNXStandIn Server;
  std::unique_ptr<standin::TFileServiceStandIn> Files;
  fsys::path Store = Temp("store"), Local = Temp("local");

  TBackEnd() {
    Files = std::make_unique<standin::TFileServiceStandIn>(UTF8ToString(Store.string()));
    Server.Start();
    // The big file is written in 64 MiB pieces of noise (incompressible; the pieces repeat, which no
    // block compressor of 512 KiB can see).
    const std::string piece = Noise(64 * 1048576);
    // Both sides get the same bytes: the copy in Store is the source for downloads and cp, the one
    // in Local the source for uploads.
    for (const char* name : {"big.bin"}) {
      std::ofstream store(Store / name, std::ios::binary), local(Local / name, std::ios::binary);
      for (Int64 written = 0; written < FileBytes; written += static_cast<Int64>(piece.size())) {
        store << piece;
        local << piece;
      }
    }
    for (int i = 0; i < SyncFiles; ++i) {
      // Spreads the files over ten folders of 1,000 each, with sizes from 1,000 to 10,999 bytes.
      // For i = 1234 the path is tree/d4/f1234.txt and the size 2,234 bytes.
      const fsys::path p =
          Local / "tree" / ("d" + std::to_string(i % 10)) / ("f" + std::to_string(i) + ".txt");
      // An ofstream does not create folders; for a folder that already exists this call does
      // nothing.
      fsys::create_directories(p.parent_path());
      // The temporary stream closes at the end of the statement, so the loop holds one file open
      // at a time.
      std::ofstream(p, std::ios::binary) << Noise(1000 + static_cast<size_t>(i));
    }
  }
  // The server has to stop while the service object still exists. Left to the members' own
  // destruction, which runs in reverse order of declaration, Files would go before Server.
  ~TBackEnd() {
    Server.Stop();
    Files.reset();
  }
  // Streaming is a switch on the shared service, so it is set before Connect, where the transport
  // gets settled. The caller owns the returned client, already connected.
  TOwned<TFileServiceClientEx> Client(bool streaming) {
    Files->Streaming = streaming;
    TOwned<TFileServiceClientEx> c(New<TFileServiceClientEx>());
    c->Host = u"127.0.0.1";
    c->EndPoint = IntToStr(Server.Port());
    c->Connect();
    // Without this check a benchmark could report figures for one transport under the name of the
    // other.
    if (c->GetStreamingNegotiated() != streaming) throw ECritical(u"transport not as asked");
    return c;
  }
};

std::unique_ptr<TBackEnd> gBackEnd;
// Builds the back end on first use, ahead of the caller's timed loop. A run filtered down to
// RawLoopbackTcp never pays for writing the files. There is no lock, so call it from the benchmark
// thread only.
TBackEnd& BackEnd() {
  if (!gBackEnd) gBackEnd = std::make_unique<TBackEnd>();
  return *gBackEnd;
}

UnicodeString Text(const fsys::path& p) {
  return UTF8ToString(p.string());
}

// Every iteration writes to the same target path, so disk use does not grow with the iteration
// count.
void GetFileEx(benchmark::State& state, bool streaming) {
  TOwned<TFileServiceClientEx> c = BackEnd().Client(streaming);
  const UnicodeString target = Text(BackEnd().Local / "down.bin");
  for (auto _ : state) c->GetFileEx(u"big.bin", target);
  state.SetBytesProcessed(state.iterations() * FileBytes);
}
void GetFileExLegacy(benchmark::State& state) {
  GetFileEx(state, false);
}
void GetFileExStreaming(benchmark::State& state) {
  GetFileEx(state, true);
}

// The upload goes to up.bin rather than big.bin, which leaves the source of the download and cp
// benchmarks untouched.
void PutFileEx(benchmark::State& state, bool streaming) {
  TOwned<TFileServiceClientEx> c = BackEnd().Client(streaming);
  const UnicodeString source = Text(BackEnd().Local / "big.bin");
  for (auto _ : state) c->PutFileEx(source, u"up.bin");
  state.SetBytesProcessed(state.iterations() * FileBytes);
}
void PutFileExLegacy(benchmark::State& state) {
  PutFileEx(state, false);
}
void PutFileExStreaming(benchmark::State& state) {
  PutFileEx(state, true);
}

// Blocks until the program ends and returns its exit code, so a timed call includes starting the
// process and waiting for its exit.
int Run(const std::string& program, const std::vector<std::string>& args) {
  TOwned<TProcess> p(New<TProcess>());
  p->Executable = program;
  p->Arguments = args;
  p->Start();
  return p->WaitForExit();
}

// Reference: the cp program copying the same file (started anew each time, as a caller would).
void CpSameFile(benchmark::State& state) {
  const std::string from = (BackEnd().Store / "big.bin").string();
  const std::string to = (BackEnd().Local / "cp.bin").string();
  for (auto _ : state)
    if (Run("cp", {from, to}) != 0) state.SkipWithError("cp failed");
  state.SetBytesProcessed(state.iterations() * FileBytes);
}

// Reference: the same number of bytes through one loopback TCP connection, written in 512 KiB pieces.
void RawLoopbackTcp(benchmark::State& state) {
  const int listener = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  // The port in the zeroed address is 0, which lets the system pick a free one; getsockname then
  // writes the chosen port back into the same structure. Listening before the loop lets a
  // connection be made even if the sender thread has not reached accept yet.
  bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a);
  listen(listener, 1);
  getsockname(listener, reinterpret_cast<sockaddr*>(&a), &len);
  const std::string block = Noise(524288);
  std::vector<char> in(524288);
  for (auto _ : state) {
    // Sending needs its own thread: in a single thread, send would block once the socket buffers
    // were full, with nobody reading.
    std::thread sender([&] {
      const int s = accept(listener, nullptr, nullptr);
      for (Int64 sent = 0; sent < FileBytes;) {
        // MSG_NOSIGNAL turns a connection closed by the reader into an error return instead of a
        // SIGPIPE that would end the process.
        const ssize_t n = send(s, block.data(), block.size(), MSG_NOSIGNAL);
        if (n <= 0) break;
        sent += n;
      }
      // Closing the socket is what makes recv return 0 and ends the reader's loop.
      close(s);
    });
    const int r = bench::Dial(ntohs(a.sin_port));
    Int64 got = 0;
    for (ssize_t n; (n = recv(r, in.data(), in.size(), 0)) > 0;) got += n;
    close(r);
    // The thread uses locals by reference, so it must be finished before the next iteration starts
    // or the function returns.
    sender.join();
    if (got != FileBytes) state.SkipWithError("short read");
  }
  close(listener);
  state.SetBytesProcessed(state.iterations() * FileBytes);
}

void SyncUnchanged(benchmark::State& state, bool streaming) {
  TOwned<TFileServiceClientEx> c = BackEnd().Client(streaming);
  const UnicodeString tree = Text(BackEnd().Local / "tree");
  // Untimed first run that brings the server's copy up to date, so that the timed runs only have
  // comparing to do.
  c->SyncFolderToServer(tree, u"tree", nullptr, true);
  for (auto _ : state) {
    const TSyncStats s = c->SyncFolderToServer(tree, u"tree", nullptr, true);
    if (s.Transferred != 0 || s.Skipped != SyncFiles) state.SkipWithError("the second run transferred files");
  }
  state.counters["files"] = SyncFiles;
}
void SyncFolderToServerUnchangedLegacy(benchmark::State& state) {
  SyncUnchanged(state, false);
}
void SyncFolderToServerUnchangedStreaming(benchmark::State& state) {
  SyncUnchanged(state, true);
}

// Reference: rsync comparing the same tree with an identical copy, changing nothing.
void RsyncDryRunUnchanged(benchmark::State& state) {
  // The trailing slash makes rsync copy the contents of tree, not the folder itself, so both sides
  // line up file by file.
  const std::string from = (BackEnd().Local / "tree").string() + "/";
  const std::string to = (BackEnd().Local / "rsync_copy").string() + "/";
  // With -a the copy keeps the modification times; rsync's default check of size and time can then
  // pass over each file without reading its contents.
  Run("rsync", {"-a", from, to});
  for (auto _ : state)
    if (Run("rsync", {"-a", "--dry-run", from, to}) != 0) state.SkipWithError("rsync failed");
  state.counters["files"] = SyncFiles;
}

// Wall time is what counts throughout, because much of the work runs in server threads or in child
// processes that the calling thread's CPU time does not show.
BENCHMARK(GetFileExLegacy)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(GetFileExStreaming)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(PutFileExLegacy)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(PutFileExStreaming)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(CpSameFile)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(RawLoopbackTcp)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(SyncFolderToServerUnchangedLegacy)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(SyncFolderToServerUnchangedStreaming)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(RsyncDryRunUnchanged)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace zp

int main(int argc, char** argv) {
  zp::bench::RegisterKvnxClientServerUnits();
  // The callback destroys the back end, and so stops the server, instead of leaving that to static
  // destruction. If no benchmark built one, the reset does nothing.
  return zp::bench::RunBenchmarksWithUnits(argc, argv, true, [] { zp::gBackEnd.reset(); });
}
