// The catalogue's cloud source on the stand-in FileService (its warehouse in a private MariaDB server),
// each side by side with a reference in one run:
// - the time until a 40 MiB cloud MP4 is playable (downloaded into the cache over the source's lanes and
//   verified) with 20 ms injected before each chunk answer, at 1, 4 and 8 lanes, against one sequential
//   1 MiB reader writing the same bytes to a file (what a plain downloader does); goal: 8 lanes at least
//   5 times as fast; without the delay, at least as fast as that reader. The same reader also verifying
//   (MD5) and syncing what it wrote is a second reference: the hash our download must do takes about as
//   long as the plain reader's whole transfer, which bounds the first goal;
// - re-preparing a cached karaoke song (its video and audio already in the cache: one MD5 per media file)
//   against a bare MD5 of the same two files; goal: at most 1.2 times the reference.
#include <benchmark/benchmark.h>
#include <openssl/evp.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "data/backend/kj_session.h"
#include "file_service_standin.h"
#include "foundation/base/sysutils.h"
#include "foundation/base/utf.h"
#include "foundation/config/app_params.h"
#include "foundation/config/config_units.h"
#include "foundation/objects/objects_units.h"
#include "foundation/platform/stream.h"
#include "foundation/strings/validation.h"
#include "kvnx_standin.h"
#include "library/catalogue/catalogue_cloud_source.h"
#include "library/cloud/cloud_cache.h"
#include "library/cloud/cloud_routines.h"
#include "library/cloud/file_service_pool.h"
#include "support/bench_files.h"
#include "support/mariadb_bench_env.h"
#include "support/mariadb_instance.h"
#include "support/test_env.h"

namespace zp {
namespace {

namespace fs = std::filesystem;
constexpr Int64 MiB = 1048576;
constexpr Int64 kSession = 31, kUser = 3;

// The back end: one library of user 3 holding a 40 MiB video and a 4 MiB audio file of incompressible
// bytes, written straight into the stand-in's warehouse.
struct TBackEnd {
  standin::TKVNXStandIn Server;
  std::unique_ptr<standin::TFileServiceStandIn> Files;
  standin::TMariaDBLink Link;
  fs::path Store;
  TCloudLibraryFile Video, Audio;

  TBackEnd() {
    auto& db = test::TMariaDBInstance::Shared();
    const std::string name = db.CreateDatabase("cloudsource");
    Store = test::MakeTempDir("cloud-source-store");
    Files = std::make_unique<standin::TFileServiceStandIn>(
        UTF8ToString(Store.string()),
        standin::TWarehouseDatabase{db.Socket(), db.User(), db.Password(), name});
    Server.Start();
    db.Connect(Link, name);
    Link.Execute("INSERT INTO session (sessionid, userid, expired) VALUES (" + std::to_string(kSession) +
                 ", " + std::to_string(kUser) + ", 0)");
    Link.Execute("INSERT INTO wh_library (ownerid, name, attributes) VALUES (" + std::to_string(kUser) +
                 ", 'Karaoke', '')");
    const Int64 whid = static_cast<Int64>(Link.LastInsertId());
    Video = Add(whid, "song.mp4.mp4", bench::Noise(40 * MiB));
    Audio = Add(whid, "song.mp3", bench::Noise(4 * MiB));
    APPut(kFileServiceHostSetting, u"127.0.0.1");
    APPut(kFileServicePortSetting, IntToStr(Server.Port()));
    KJSess.SetUserID(kUser);
    KJSess.SetSessionID(kSession);
  }
  ~TBackEnd() {
    TGiverOf<TFileServiceClientEx>* pool = FileServiceClientPool();
    while (pool->PoolCount() > 0) pool->Need(u"")->o()->AddTransportError();
    Server.Stop();
    Files.reset();
  }
  TCloudLibraryFile Add(Int64 whid, const std::string& name, const std::string& bytes) {
    Link.Execute(
        "INSERT INTO wh_file (whid, filename, extension, filesize, checksum, status, modified) VALUES (" +
        std::to_string(whid) + ", '" + name + "', '', " + std::to_string(bytes.size()) + ", '" +
        StringToUTF8(MD5Bytes(bytes.data(), bytes.size())) + "', 'ready', NOW())");
    TCloudLibraryFile f;
    f.FileID = static_cast<Int64>(Link.LastInsertId());
    f.WHID = whid;
    f.Size = static_cast<Int64>(bytes.size());
    f.Name = UTF8ToString(name);
    f.Checksum = MD5Bytes(bytes.data(), bytes.size());
    f.Version = u"1";
    fs::create_directories(Store / ".warehouse");
    std::ofstream(Store / ".warehouse" / std::to_string(f.FileID), std::ios::binary)
        .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return f;
  }
};

std::unique_ptr<TBackEnd> gBackEnd;
TBackEnd& BackEnd() {
  if (!gBackEnd) gBackEnd = std::make_unique<TBackEnd>();
  return *gBackEnd;
}

// Ours: the cache's download of the video through the catalogue source at the given lanes, verified,
// into a fresh cache each time.
void PlayableThroughLanes(benchmark::State& state) {
  TBackEnd& b = BackEnd();
  b.Files->ChunkDelayMs = static_cast<int>(state.range(1));
  APPut(u"cloud_download_connections", IntToStr(state.range(0)));
  for (auto _ : state) {
    state.PauseTiming();
    const fs::path root = test::MakeTempDir("cloud-source-cache");
    state.ResumeTiming();
    {
      TCatalogueCloudSource source(nullptr, false);
      TCloudLibraryCache cache(UTF8ToString(root.string()), kUser, &source);
      const UnicodeString path = cache.DownloadAsset(b.Video);
      if (CloudFileSize(path) != b.Video.Size) state.SkipWithError("download incomplete");
    }
    state.PauseTiming();
    fs::remove_all(root);
    state.ResumeTiming();
  }
  b.Files->ChunkDelayMs = 0;
  state.SetBytesProcessed(state.iterations() * b.Video.Size);
}

// The references: one client reading 1 MiB after 1 MiB in order, writing each to a file; with
// verify, also hashing each piece as it comes (MD5, compared with the listed checksum at the end) and
// syncing the file before it counts as done, the work our download does besides the transfer.
void SequentialReader(benchmark::State& state) {
  TBackEnd& b = BackEnd();
  b.Files->ChunkDelayMs = static_cast<int>(state.range(0));
  const bool verify = state.range(1) != 0;
  IFileServiceClientHolder client = NeedFileServiceClient();
  client->o()->WHSetSession(kSession);
  for (auto _ : state) {
    state.PauseTiming();
    const fs::path file = test::MakeTempDir("cloud-source-plain") / "song.mp4";
    state.ResumeTiming();
    std::FILE* out = std::fopen(file.c_str(), "wb");
    EVP_MD_CTX* md5 = EVP_MD_CTX_new();
    EVP_DigestInit_ex(md5, EVP_md5(), nullptr);
    for (Int64 offset = 0; offset < b.Video.Size; offset += MiB) {
      std::unique_ptr<TStream> piece(client->o()->WHGetFileChunk(b.Video.FileID, offset, MiB));
      std::string bytes(static_cast<size_t>(piece->GetSize()), '\0');
      piece->SetPosition(0);
      piece->ReadBuffer(bytes.data(), static_cast<Int64>(bytes.size()));
      std::fwrite(bytes.data(), 1, bytes.size(), out);
      if (verify) EVP_DigestUpdate(md5, bytes.data(), bytes.size());
    }
    if (verify) {
      unsigned char digest[EVP_MAX_MD_SIZE];
      unsigned len = 0;
      EVP_DigestFinal_ex(md5, digest, &len);
      std::string hex;
      for (unsigned i = 0; i < len; ++i)
        hex += "0123456789abcdef"[digest[i] >> 4], hex += "0123456789abcdef"[digest[i] & 15];
      if (UTF8ToString(hex) != b.Video.Checksum) state.SkipWithError("checksum mismatch");
      std::fflush(out);
      ::fsync(::fileno(out));
    }
    EVP_MD_CTX_free(md5);
    std::fclose(out);
    state.PauseTiming();
    fs::remove_all(file.parent_path());
    state.ResumeTiming();
  }
  b.Files->ChunkDelayMs = 0;
  state.SetBytesProcessed(state.iterations() * b.Video.Size);
}

// A cached karaoke song: video and audio downloaded into one cache, named by its params file.
struct TCachedSong {
  UnicodeString Root, Params, VideoPath, AudioPath;
};
TCachedSong& CachedSong() {
  static std::unique_ptr<TCachedSong> song;
  if (song) return *song;
  TBackEnd& b = BackEnd();
  song = std::make_unique<TCachedSong>();
  song->Root = UTF8ToString(test::MakeTempDir("cloud-source-song").string());
  TCatalogueCloudSource source(nullptr, false);
  TCloudLibraryCache cache(song->Root, kUser, &source);
  song->VideoPath = cache.DownloadAsset(b.Video);
  song->AudioPath = cache.DownloadAsset(b.Audio);
  song->Params = cache.MetadataPath(1000);
  CloudForceFolders(CloudFolderOf(song->Params));
  CloudAtomicText(song->Params,
                  u"CloudFileID=1000\nCloudWHID=" + IntToStr(b.Video.WHID) + u"\nCloudUserID=" +
                      IntToStr(kUser) + u"\nCloudOriginalName=song.mp4.params\nFileName=song.mp4\n" +
                      u"CloudVideoFile=" + song->VideoPath + u"\nCloudAudioFile=" + song->AudioPath + u"\n");
  // The first preparation marks the missing sidecars; the measured ones are the repeated ones.
  cache.PreparePlayback(song->Params, true, false);
  return *song;
}

void RePrepareCachedSong(benchmark::State& state) {
  TCachedSong& song = CachedSong();
  TCatalogueCloudSource source(nullptr, false);
  TCloudLibraryCache cache(song.Root, kUser, &source);
  BackEnd().Files->ClearRequests();
  for (auto _ : state) cache.PreparePlayback(song.Params, true, false);
  if (!BackEnd().Files->Requests().empty()) state.SkipWithError("a re-preparation asked the back end");
}

void BareMD5OfItsFiles(benchmark::State& state) {
  TCachedSong& song = CachedSong();
  for (auto _ : state) {
    benchmark::DoNotOptimize(MD5File(song.VideoPath));
    benchmark::DoNotOptimize(MD5File(song.AudioPath));
  }
}

// Arguments: lanes and the delay per chunk (ms); the runs without a delay show the cost of the bytes
// themselves (transfer, writing and the running MD5).
BENCHMARK(PlayableThroughLanes)
    ->Args({1, 20})
    ->Args({4, 20})
    ->Args({8, 20})
    ->Args({8, 0})
    ->Iterations(3)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
// Arguments: the delay per chunk (ms) and whether the reader also verifies and syncs.
BENCHMARK(SequentialReader)
    ->Args({20, 0})
    ->Args({0, 0})
    ->Args({0, 1})
    ->Iterations(3)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(RePrepareCachedSong)->Iterations(20)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BareMD5OfItsFiles)->Iterations(20)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace zp

int main(int argc, char** argv) {
  zp::RegisterUnits_Objects();
  zp::RegisterUnits_Config();
  return zp::bench::RunMariaDBBenchmarks(argc, argv, [] { zp::gBackEnd.reset(); });
}
