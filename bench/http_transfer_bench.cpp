// The HTTP layer on loopback against the curl program and against libcurl used directly: a 100 MB GET
// into a stream, a 100 MB multipart upload, 1000 small GETs (a new connection for each, as the client
// makes them, against one reused libcurl handle) and a cache hit against a network GET.
#include <arpa/inet.h>
#include <curl/curl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "foundation/base/utf.h"
#include "foundation/commands/anon_command.h"
#include "foundation/process/run_exe.h"
#include "net/http/cached_browser.h"
#include "net/http/stateful_browser.h"
#include "support/bench_units.h"

namespace zp {
namespace {

constexpr size_t kBig = 100u * 1024 * 1024;

// A keep-alive loopback server: "/big" answers 100 MB, everything else 16 bytes; request bodies are read
// and dropped. One connection at a time.
class TBenchServer {
 public:
  TBenchServer() : FBlock(1 << 20, 'x') {
    FListen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(FListen, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::listen(FListen, 64);
    // The port was left at 0, so the kernel picked a free one at bind; getsockname reads it back
    // for URL().
    socklen_t len = sizeof a;
    ::getsockname(FListen, reinterpret_cast<sockaddr*>(&a), &len);
    FPort = ntohs(a.sin_port);
    // Started last, since Serve runs in the background and needs the listening socket and FBlock
    // to be ready.
    FRun = InlineProcH([this] { Serve(); });
  }
  // Shutting the listener down makes a blocked accept4 fail, which is how Serve returns. The
  // descriptor is closed only after the wait, so Serve cannot meet a reused number. Serve first
  // has to finish its current connection, so clients must have closed theirs before the server is
  // deleted.
  ~TBenchServer() {
    ::shutdown(FListen, SHUT_RDWR);
    FRun->o()->WaitFor();
    ::close(FListen);
  }
  std::string URL(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(FPort) + path;
  }

 private:
  // send may take only part of the data, so the loop advances until nothing is left. MSG_NOSIGNAL
  // makes a closed peer show up as a failed call instead of a SIGPIPE that would end the process.
  bool SendAll(int fd, const char* p, size_t n) {
    while (n > 0) {
      const ssize_t k = ::send(fd, p, n, MSG_NOSIGNAL);
      if (k <= 0) return false;
      p += k;
      n -= static_cast<size_t>(k);
    }
    return true;
  }
  void Serve() {
    for (;;) {
      const int fd = ::accept4(FListen, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) return;
      std::string in;
      std::vector<char> buf(1 << 20);
      for (bool open = true; open;) {
        size_t headEnd;
        // A request head may arrive in several pieces, so the search repeats after each receive
        // until the blank line is there. A client that closes between requests ends the connection
        // here.
        while ((headEnd = in.find("\r\n\r\n")) == std::string::npos) {
          const ssize_t n = ::recv(fd, buf.data(), buf.size(), 0);
          if (n <= 0) {
            open = false;
            break;
          }
          in.append(buf.data(), static_cast<size_t>(n));
        }
        if (!open) break;
        std::string head = in.substr(0, headEnd);
        // Header names are case-insensitive, and lower-casing the head lets one search find them.
        // The request line, path included, is lower-cased with it.
        for (auto& c : head) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        size_t length = 0;
        // The searched text is 17 characters long, so cl + 17 is just past the colon; stoul skips
        // the space. Without this header the body length stays 0.
        if (const size_t cl = head.find("\r\ncontent-length:"); cl != std::string::npos)
          length = std::stoul(head.substr(cl + 17));
        // Part of the body may have come with the head: with headEnd at 100 and 300 bytes
        // received, 196 are already here after the 4-byte separator.
        size_t have = in.size() - headEnd - 4;
        in.clear();
        while (have < length) {
          const ssize_t n = ::recv(fd, buf.data(), std::min(buf.size(), length - have), 0);
          if (n <= 0) break;
          have += static_cast<size_t>(n);
        }
        const bool big = head.find(" /big ") != std::string::npos;
        const size_t size = big ? kBig : 16;
        std::string answer = "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nContent-Length: " +
                             std::to_string(size) + "\r\n\r\n";
        // A small answer goes out in one send, so that no delayed acknowledgement holds its body back.
        if (!big) answer.append(size, 'x');
        if (!SendAll(fd, answer.data(), answer.size())) break;
        for (size_t sent = 0; big && sent < size;) {
          const size_t n = std::min(FBlock.size(), size - sent);
          if (!SendAll(fd, FBlock.data(), n)) break;
          sent += n;
        }
      }
      ::close(fd);
    }
  }
  std::vector<char> FBlock;
  int FListen = -1;
  int FPort = 0;
  IPtr<IHolder<TAnonymousCommand<bool>>> FRun;
};

TBenchServer* GServer = nullptr;
std::string GUploadFile;

// Counts what it is given and keeps nothing.
class TCountingStream : public TStream {
 public:
  Int64 Count = 0;
  Int64 Read(void*, Int64) override { return 0; }
  // Reports all bytes as written, so the sender carries on; BM_Get100MB_Ours checks the total
  // afterwards.
  Int64 Write(const void*, Int64 count) override {
    Count += count;
    return count;
  }
  Int64 Seek(Int64, TSeekOrigin) override { return Count; }
};

// libcurl takes a return value other than the size it passed as a write error and aborts the
// transfer.
size_t Discard(char*, size_t size, size_t n, void*) {
  return size * n;
}

void BM_Get100MB_Ours(benchmark::State& state) {
  for (auto _ : state) {
    auto* sink = New<TCountingStream>();
    auto holder = MakeHolder<TStream>(sink);
    THTTPResults r;
    HttpsGetEx(r, UTF8ToString(GServer->URL("/big")), holder, 8000, 300000);
    if (sink->Count != static_cast<Int64>(kBig)) state.SkipWithError("short body");
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kBig));
}

void BM_Get100MB_CurlProgram(benchmark::State& state) {
  const UnicodeString params = u"-s -o /dev/null " + UTF8ToString(GServer->URL("/big"));
  // Each iteration runs a new curl process, so its start-up is part of the measured time.
  for (auto _ : state) RunExeAndCapture(u"/usr/bin/curl", params);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kBig));
}

void BM_Upload100MB_Ours(benchmark::State& state) {
  for (auto _ : state) {
    THTTPResults r;
    TStatefulBrowser::CreateH()->o()->PostMultipart(
        r, UTF8ToString(GServer->URL("/up")), {},
        {TMultipartFile::New(u"file", UTF8ToString(GUploadFile), u"", u"")});
    if (r.ResultCode != 200) state.SkipWithError("upload failed");
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kBig));
}

void BM_Upload100MB_CurlProgram(benchmark::State& state) {
  const UnicodeString params =
      u"-s -o /dev/null -F file=@" + UTF8ToString(GUploadFile) + u" " + UTF8ToString(GServer->URL("/up"));
  for (auto _ : state) RunExeAndCapture(u"/usr/bin/curl", params);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kBig));
}

void BM_1000SmallGets_OursNewConnectionEach(benchmark::State& state) {
  const UnicodeString url = UTF8ToString(GServer->URL("/small"));
  for (auto _ : state)
    for (int i = 0; i < 1000; ++i) {
      THTTPResults r;
      HttpsGet(r, url);
    }
}

void BM_1000SmallGets_LibcurlReusedHandle(benchmark::State& state) {
  const std::string url = GServer->URL("/small");
  CURL* c = curl_easy_init();
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &Discard);
  curl_easy_setopt(c, CURLOPT_PROXY, "");
  for (auto _ : state)
    for (int i = 0; i < 1000; ++i) curl_easy_perform(c);
  // Cleaning up closes the connection the handle kept open between transfers. The server handles
  // one connection at a time, so an open one would leave the next benchmark waiting.
  curl_easy_cleanup(c);
}

void BM_CachedBrowser_Hit(benchmark::State& state) {
  auto* cache = New<TCachedBrowser>();
  cache->CacheFolder =
      UTF8ToString((std::filesystem::temp_directory_path() / "zp_http_bench_cache/").string());
  const UnicodeString url = UTF8ToString(GServer->URL("/small"));
  // Fetched once outside the timed loop, so that the timed calls find the page in the cache.
  cache->Get(url, 0);
  for (auto _ : state) benchmark::DoNotOptimize(cache->Get(url, 1).Results.ResultCode);
  cache->Free();
}

void BM_CachedBrowser_NetworkGet(benchmark::State& state) {
  const UnicodeString url = UTF8ToString(GServer->URL("/small"));
  for (auto _ : state) {
    THTTPResults r;
    HttpsGetEx(r, url, nullptr, 12000, 300000);
    benchmark::DoNotOptimize(r.ResultCode);
  }
}

// Wall time is needed because the work is spread over the server and, in the curl cases, a child
// process, which the benchmark thread's CPU time would not show. The minimum of two seconds lets
// these slow 100 MB transfers repeat.
BENCHMARK(BM_Get100MB_Ours)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);
BENCHMARK(BM_Get100MB_CurlProgram)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);
BENCHMARK(BM_Upload100MB_Ours)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);
BENCHMARK(BM_Upload100MB_CurlProgram)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);
BENCHMARK(BM_1000SmallGets_OursNewConnectionEach)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_1000SmallGets_LibcurlReusedHandle)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CachedBrowser_Hit)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_CachedBrowser_NetworkGet)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace
}  // namespace zp

int main(int argc, char** argv) {
  using namespace zp;
  RegisterUnit_systemx();
  RegisterUnit_ManagedThread();
  RegisterUnit_BackgroundThreads();
  RegisterUnits_Commands();
  // The units are registered and checked before the server exists, because its constructor starts
  // a background command.
  CheckAllMetFatal();
  GUploadFile = (std::filesystem::temp_directory_path() / "zp_http_bench_upload.bin").string();
  {
    // The inner scope closes the file, which writes out buffered data, before a benchmark uploads
    // it. kBig is a whole number of blocks, 100 of 1 MiB, so the size comes out exact.
    std::ofstream f(GUploadFile, std::ios::binary);
    const std::string block(1 << 20, 'u');
    for (size_t i = 0; i < kBig / block.size(); ++i) f << block;
  }
  GServer = new TBenchServer();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  // Done before InitShutdown, because the destructor still waits for the background command to
  // end.
  delete GServer;
  std::filesystem::remove(GUploadFile);
  InitShutdown();
  return 0;
}
