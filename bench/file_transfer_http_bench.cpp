// A 64 MiB incompressible file through the file service client and the stand-in FileService over
// loopback (GetFileEx / PutFileEx, legacy and streaming transports), beside libcurl downloading it from
// and uploading it to a local HTTP server (cpp-httplib) on the same machine: GET of a file the server
// reads in 512 KiB pieces into a local file, PUT of the local file that the server writes to its folder.
// Bytes per second; the ratio is ours over libcurl's.
#include <curl/curl.h>
#include <httplib.h>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

#include "file_service_standin.h"
#include "foundation/base/utf.h"
#include "kvnx_standin.h"
#include "services/file_service_client_ex.h"
#include "support/bench_files.h"
#include "support/bench_kvnx_units.h"
#include "support/bench_units.h"

namespace zp {
namespace {

namespace fsys = std::filesystem;

// 67,108,864 bytes. Besides sizing the files, this is the length announced for the HTTP GET and
// PUT and the size that finished transfers are checked against.
constexpr Int64 FileBytes = 64 * 1048576;
// Upper limit for one read in the GET handler; 64 MiB is 128 such pieces.
constexpr size_t Piece = 524288;

using bench::Noise;

fsys::path Temp(const std::string& name) {
  return bench::FreshTempFolder("file_transfer_http_bench_", name);
}

// Holds both servers and three folders: Store belongs to the file service, Web to the HTTP server,
// and Local to the clients of either.
struct TSetup {
  standin::TKVNXStandIn Server;
  std::unique_ptr<standin::TFileServiceStandIn> Files;
  fsys::path Store = Temp("store"), Local = Temp("local"), Web = Temp("web");
  httplib::Server Http;
  int HttpPort = 0;
  std::thread HttpThread;

  TSetup() {
    const std::string bytes = Noise(static_cast<size_t>(FileBytes));
    // One block of noise goes to all three folders, so both protocols move identical content in
    // both directions.
    for (const fsys::path& p : {Store / "big.bin", Local / "big.bin", Web / "big.bin"})
      std::ofstream(p, std::ios::binary) << bytes;
    Files = std::make_unique<standin::TFileServiceStandIn>(UTF8ToString(Store.string()));
    Server.Start();
    // The reference server reads and writes files as the stand-in does: GET streams the file in 512 KiB
    // pieces, PUT writes the body to a file as it arrives.
    Http.Get("/big.bin", [this](const httplib::Request&, httplib::Response& res) {
      // The content provider runs after this handler has returned, so it has to share ownership of
      // the stream. A shared_ptr also keeps the lambda copyable, which an ifstream captured by
      // value would not.
      auto in = std::make_shared<std::ifstream>(Web / "big.bin", std::ios::binary);
      res.set_content_provider(static_cast<size_t>(FileBytes), "application/octet-stream",
                               [in](size_t offset, size_t length, httplib::DataSink& sink) {
                                 // Here length is what remains to be sent. The first call gets
                                 // offset 0 and 67,108,864 bytes and cuts that to 524,288; the
                                 // next starts at offset 524,288.
                                 std::string buf(std::min(length, Piece), '\0');
                                 in->seekg(static_cast<std::streamoff>(offset));
                                 in->read(buf.data(), static_cast<std::streamsize>(buf.size()));
                                 // Passes on the count actually read, since a read at the end of
                                 // the file can fill less than the buffer.
                                 sink.write(buf.data(), static_cast<size_t>(in->gcount()));
                                 // Returning false when nothing was read aborts the response;
                                 // otherwise the server would keep asking for bytes the file does
                                 // not have.
                                 return in->gcount() > 0;
                               });
    });
    Http.Put("/up.bin",
             [this](const httplib::Request&, httplib::Response& res, const httplib::ContentReader& reader) {
               // Truncating makes each upload replace the previous one, so the size check after
               // the loop sees a single transfer.
               std::ofstream out(Web / "up.bin", std::ios::binary | std::ios::trunc);
               // The reader hands over the body chunk by chunk, so it is never held whole in
               // memory; returning true asks for the next chunk.
               reader([&](const char* data, size_t n) {
                 out.write(data, static_cast<std::streamsize>(n));
                 return true;
               });
               res.status = out ? 200 : 500;
             });
    // Binding is separate from listening so that the port is known here, before the thread starts.
    HttpPort = Http.bind_to_any_port("127.0.0.1");
    // listen_after_bind blocks until the server is stopped, hence the thread. The constructor then
    // waits until the server reports that it is running, so the first request cannot come too
    // early.
    HttpThread = std::thread([this] { Http.listen_after_bind(); });
    while (!Http.is_running()) std::this_thread::yield();
  }
  // Stopping the HTTP server makes listen_after_bind return, which lets the join finish;
  // destroying a thread that is still joinable would terminate the program. The file service is
  // released only after its server has stopped.
  ~TSetup() {
    Http.stop();
    HttpThread.join();
    Server.Stop();
    Files.reset();
  }
  // Sets the shared service's transport first, then connects, and throws if the connection settled
  // on the other one.
  TOwned<TFileServiceClientEx> Client(bool streaming) {
    Files->Streaming = streaming;
    TOwned<TFileServiceClientEx> c(New<TFileServiceClientEx>());
    c->Host = u"127.0.0.1";
    c->EndPoint = IntToStr(Server.Port());
    c->Connect();
    if (c->GetStreamingNegotiated() != streaming) throw ECritical(u"transport not as asked");
    return c;
  }
  // The name has to match a route registered in the constructor: big.bin for GET, up.bin for PUT.
  std::string Url(const char* name) const {
    return "http://127.0.0.1:" + std::to_string(HttpPort) + "/" + name;
  }
};

std::unique_ptr<TSetup> gSetup;
// The first caller pays for creating the files and starting both servers, outside its timed loop.
TSetup& Setup() {
  if (!gSetup) gSetup = std::make_unique<TSetup>();
  return *gSetup;
}

UnicodeString Text(const fsys::path& p) {
  return UTF8ToString(p.string());
}

// The size is checked once, after the timed loop, so the check costs nothing in the result. It
// covers the file left by the last iteration.
void Download(benchmark::State& state, bool streaming) {
  TOwned<TFileServiceClientEx> c = Setup().Client(streaming);
  const UnicodeString target = Text(Setup().Local / "down.bin");
  for (auto _ : state) c->GetFileEx(u"big.bin", target);
  if (fsys::file_size(Setup().Local / "down.bin") != static_cast<uintmax_t>(FileBytes))
    state.SkipWithError("short download");
  state.SetBytesProcessed(state.iterations() * FileBytes);
}
void Download64MiBOursLegacy(benchmark::State& state) {
  Download(state, false);
}
void Download64MiBOursStreaming(benchmark::State& state) {
  Download(state, true);
}

// The size is checked in Store, the service's own folder, so it shows what arrived rather than
// what the client sent.
void Upload(benchmark::State& state, bool streaming) {
  TOwned<TFileServiceClientEx> c = Setup().Client(streaming);
  const UnicodeString source = Text(Setup().Local / "big.bin");
  for (auto _ : state) c->PutFileEx(source, u"up.bin");
  if (fsys::file_size(Setup().Store / "up.bin") != static_cast<uintmax_t>(FileBytes))
    state.SkipWithError("short upload");
  state.SetBytesProcessed(state.iterations() * FileBytes);
}
void Upload64MiBOursLegacy(benchmark::State& state) {
  Upload(state, false);
}
void Upload64MiBOursStreaming(benchmark::State& state) {
  Upload(state, true);
}

// libcurl takes any result other than the number of bytes offered as a failed write. It passes a
// size of 1, so the item count from fwrite is that number of bytes.
size_t WriteToFile(char* data, size_t size, size_t n, void* file) {
  return std::fwrite(data, size, n, static_cast<std::FILE*>(file));
}
// At the end of the file fread returns 0, which tells libcurl that the body is complete.
size_t ReadFromFile(char* data, size_t size, size_t n, void* file) {
  return std::fread(data, size, n, static_cast<std::FILE*>(file));
}

// Reference: one libcurl handle, reused, GET into a local file.
void Download64MiBLibcurl(benchmark::State& state) {
  const std::string url = Setup().Url("big.bin");
  const std::string target = (Setup().Local / "curl_down.bin").string();
  // Keeping one handle lets libcurl reuse its connection between iterations, comparable to our
  // client, which connects once before the loop.
  CURL* h = curl_easy_init();
  curl_easy_setopt(h, CURLOPT_URL, url.c_str());
  curl_easy_setopt(h, CURLOPT_PROXY, "");
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &WriteToFile);
  for (auto _ : state) {
    std::FILE* f = std::fopen(target.c_str(), "wb");
    // The file is new in each iteration, so the callback's data pointer must be set again; the
    // other options stay on the handle.
    curl_easy_setopt(h, CURLOPT_WRITEDATA, f);
    const CURLcode r = curl_easy_perform(h);
    // Closing flushes the C library's buffer, so that cost falls inside the timing and the file
    // has its full length before its size is checked.
    std::fclose(f);
    if (r != CURLE_OK) state.SkipWithError("curl GET failed");
  }
  curl_easy_cleanup(h);
  if (fsys::file_size(target) != static_cast<uintmax_t>(FileBytes)) state.SkipWithError("short download");
  state.SetBytesProcessed(state.iterations() * FileBytes);
}

// Reference: one libcurl handle, reused, PUT of the local file.
void Upload64MiBLibcurl(benchmark::State& state) {
  const std::string url = Setup().Url("up.bin");
  const std::string source = (Setup().Local / "big.bin").string();
  CURL* h = curl_easy_init();
  curl_easy_setopt(h, CURLOPT_URL, url.c_str());
  curl_easy_setopt(h, CURLOPT_PROXY, "");
  // For an HTTP address this turns the request into a PUT.
  curl_easy_setopt(h, CURLOPT_UPLOAD, 1L);
  curl_easy_setopt(h, CURLOPT_READFUNCTION, &ReadFromFile);
  // Knowing the size in advance lets libcurl announce the length instead of sending the body
  // chunked. The cast matters because the option is read from variable arguments as a curl_off_t.
  curl_easy_setopt(h, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(FileBytes));
  // Swallows any response body, which libcurl would otherwise print to standard output. The unary
  // plus turns the lambda into a plain function pointer, the form a variable argument list needs.
  curl_easy_setopt(
      h, CURLOPT_WRITEFUNCTION, +[](char*, size_t s, size_t n, void*) { return s * n; });
  for (auto _ : state) {
    // Opening the file anew starts every upload at its first byte.
    std::FILE* f = std::fopen(source.c_str(), "rb");
    curl_easy_setopt(h, CURLOPT_READDATA, f);
    const CURLcode r = curl_easy_perform(h);
    std::fclose(f);
    if (r != CURLE_OK) state.SkipWithError("curl PUT failed");
  }
  curl_easy_cleanup(h);
  if (fsys::file_size(Setup().Web / "up.bin") != static_cast<uintmax_t>(FileBytes))
    state.SkipWithError("short upload");
  state.SetBytesProcessed(state.iterations() * FileBytes);
}

// Ours and the reference alternate, so a change in the machine's load meets both.
BENCHMARK(Download64MiBLibcurl)->UseRealTime()->Unit(benchmark::kMillisecond)->MinTime(1);
// MinTime(1) has each benchmark measure for at least a second, which takes in many of these short
// transfers.
BENCHMARK(Download64MiBOursLegacy)->UseRealTime()->Unit(benchmark::kMillisecond)->MinTime(1);
BENCHMARK(Download64MiBOursStreaming)->UseRealTime()->Unit(benchmark::kMillisecond)->MinTime(1);
BENCHMARK(Upload64MiBLibcurl)->UseRealTime()->Unit(benchmark::kMillisecond)->MinTime(1);
BENCHMARK(Upload64MiBOursLegacy)->UseRealTime()->Unit(benchmark::kMillisecond)->MinTime(1);
BENCHMARK(Upload64MiBOursStreaming)->UseRealTime()->Unit(benchmark::kMillisecond)->MinTime(1);

}  // namespace
}  // namespace zp

int main(int argc, char** argv) {
  // Runs before any benchmark can build the set-up, and thus before its server threads exist.
  curl_global_init(CURL_GLOBAL_DEFAULT);
  zp::bench::RegisterKvnxClientServerUnits();
  // The result is kept in a variable so that the set-up can be dropped and libcurl cleaned up
  // before main returns it.
  const int r = zp::bench::RunBenchmarksWithUnits(argc, argv, true, [] { zp::gSetup.reset(); });
  curl_global_cleanup();
  return r;
}
