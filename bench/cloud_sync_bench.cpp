// The library sync and the local backup, each side by side with a reference in one run:
// - the first and the second sync of a cloud library of 20,000 metadata entries through the
//   catalogue's cloud source (its SQL over the stand-in's KVNX SQL connection to a private MariaDB
//   server) into the cache, against the same page queries (as the source sent them) sent straight to
//   MariaDB by its client library; goal: the second sync within 0.5 s;
// - a backup pass over 18,000 unchanged karaoke tracks decided by their upload receipts (no checksum)
//   against a bare stat of the same files and receipts; goal: within 1 s and at most 3 times the stat.
//   The very first pass reads every params file and receipt (two readers ahead of the worker; a
//   metadata copy is trusted by its receipt) and saves what it read in one file of the cache; the first pass
//   of a later process reads that file instead; the later passes of a process (the library sync starts one
//   each time it runs) find the files unchanged by their status.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "data/backend/kj_session.h"
#include "data/middleware/backend_environment.h"
#include "file_service_standin.h"
#include "foundation/base/sysutils.h"
#include "foundation/base/tick_count.h"
#include "foundation/base/utf.h"
#include "foundation/config/app_params.h"
#include "foundation/config/config_units.h"
#include "foundation/config/name_value_list.h"
#include "foundation/objects/objects_units.h"
#include "foundation/strings/validation.h"
#include "kvnx_standin.h"
#include "library/catalogue/catalogue_cloud_source.h"
#include "library/catalogue/cloud_backup.h"
#include "library/catalogue/cloud_sync_source.h"
#include "library/catalogue/dj_catalogue.h"
#include "library/cloud/cloud_cache.h"
#include "library/cloud/cloud_routines.h"
#include "support/bench_files.h"
#include "support/mariadb_bench_env.h"
#include "support/mariadb_direct.h"
#include "support/mariadb_instance.h"
#include "support/test_env.h"

namespace zp {
namespace {

namespace fs = std::filesystem;
constexpr Int64 kSession = 41, kUser = 5;
constexpr int kEntries = 20000;
constexpr int kTracks = 18000;

// ---- the library sync ----

struct TSyncBackEnd {
  standin::TKVNXStandIn Server;
  std::unique_ptr<standin::TFileServiceStandIn> Files;  // makes the warehouse tables
  standin::TMariaDBLink Link;
  std::string Database;
  Int64 WHID = 0;
  TOwned<TzpDJCatalogue> Cat;
  std::vector<std::string> FirstQueries, SecondQueries;

  TSyncBackEnd() {
    auto& db = test::TMariaDBInstance::Shared();
    Database = db.CreateDatabase("cloudsync");
    Files = std::make_unique<standin::TFileServiceStandIn>(
        UTF8ToString(test::MakeTempDir("cloud-sync-store").string()),
        standin::TWarehouseDatabase{db.Socket(), db.User(), db.Password(), Database});
    db.Connect(Link, Database);
    Link.Execute("INSERT INTO session (sessionid, userid, expired) VALUES (" + std::to_string(kSession) +
                 ", " + std::to_string(kUser) + ", 0)");
    Link.Execute("INSERT INTO wh_library (ownerid, name, attributes) VALUES (" + std::to_string(kUser) +
                 ", 'Karaoke', '')");
    WHID = static_cast<Int64>(Link.LastInsertId());
    for (int from = 0; from < kEntries; from += 1000) {
      std::string insert =
          "INSERT INTO wh_file (whid, filename, extension, filesize, checksum, status, params_text, "
          "modified) "
          "VALUES ";
      for (int i = from; i < from + 1000; ++i) {
        const std::string text = "Title=Song " + std::to_string(i) + "\nArtist=Artist " +
                                 std::to_string(i % 700) + "\nFileName=Song " + std::to_string(i) + ".cdg\n";
        insert += (i > from ? "," : "") + std::string("(") + std::to_string(WHID) + ", 'Songs/Song " +
                  std::to_string(i) + ".params', 'params', " + std::to_string(text.size()) + ", '" +
                  StringToUTF8(MD5Bytes(text.data(), text.size())) + "', 'ready', " + Link.Literal(text) +
                  ", NOW())";
      }
      Link.Execute(insert);
    }
    Server.MariaDB = {
        db.Socket(), db.User(), db.Password(), {{"pre.db/roke2", Database}, {"live.db/roke2", Database}}};
    Server.Start();
    GEnvMySQLPre = u"pre.db";
    GEnvMySQLLive = u"live.db";
    Cat.reset(New<TzpDJCatalogue>());
    Cat->Settings.Endpoint = IntToStr(Server.Port());
    KJSess.SetUserID(kUser);
    KJSess.SetSessionID(kSession);
  }
  ~TSyncBackEnd() {
    Cat = nullptr;
    Server.Stop();
    Files.reset();
  }
  // One sync into the root; the statements the source sent.
  std::vector<std::string> Sync(const UnicodeString& root, benchmark::State& state) {
    TCatalogueCloudSource source(Cat.get(), false);
    TCloudLibraryCache cache(root, kUser, &source);
    const LongInt n = cache.SyncLibrary(WHID, false);
    if (n != kEntries) state.SkipWithError("the sync did not see every entry");
    std::vector<std::string> sent;
    for (const UnicodeString& q : source.SentSQL()) sent.push_back(StringToUTF8(q));
    return sent;
  }
};

std::unique_ptr<TSyncBackEnd> gSync;
TSyncBackEnd& SyncBackEnd() {
  if (!gSync) gSync = std::make_unique<TSyncBackEnd>();
  return *gSync;
}

void FirstLibrarySync(benchmark::State& state) {
  TSyncBackEnd& b = SyncBackEnd();
  for (auto _ : state) {
    state.PauseTiming();
    const fs::path root = test::MakeTempDir("cloud-sync-first");
    state.ResumeTiming();
    b.FirstQueries = b.Sync(UTF8ToString(root.string()), state);
    state.PauseTiming();
    fs::remove_all(root);
    state.ResumeTiming();
  }
  state.counters["queries"] = static_cast<double>(b.FirstQueries.size());
}

void SecondLibrarySync(benchmark::State& state) {
  TSyncBackEnd& b = SyncBackEnd();
  const fs::path root = test::MakeTempDir("cloud-sync-second");
  b.Sync(UTF8ToString(root.string()), state);
  for (auto _ : state) b.SecondQueries = b.Sync(UTF8ToString(root.string()), state);
  state.counters["queries"] = static_cast<double>(b.SecondQueries.size());
  fs::remove_all(root);
}

void DirectQueries(benchmark::State& state, const std::vector<std::string>& queries) {
  TSyncBackEnd& b = SyncBackEnd();
  if (queries.empty()) {
    state.SkipWithError("run the sync first (the statements are the ones it sent)");
    return;
  }
  MYSQL* m = bench::ConnectDirect(state, b.Database);
  if (!m) return;
  size_t bytes = 0;
  for (auto _ : state)
    for (const std::string& q : queries)
      if (!bench::ReadAllDirect(state, m, q, bytes)) break;
  mysql_close(m);
  state.counters["queries"] = static_cast<double>(queries.size());
}

void FirstSyncQueriesDirect(benchmark::State& state) {
  DirectQueries(state, SyncBackEnd().FirstQueries);
}
void SecondSyncQueriesDirect(benchmark::State& state) {
  DirectQueries(state, SyncBackEnd().SecondQueries);
}

// ---- the backup pass ----

// A source that takes every upload at once (the first, untimed pass; the measured ones upload nothing).
class TAcceptingSource : public TCloudLibrarySource {
 public:
  TCloudLibraryFiles MetadataPage(Int64, const UnicodeString&) override { return {}; }
  TCloudLibraryFile FindAsset(Int64, const UnicodeString&, const UnicodeString&) override { return {}; }
  TCloudLibraryFile FileInfo(Int64) override { return {}; }
  std::unique_ptr<TStream> ReadChunk(Int64, Int64, Int64) override { return nullptr; }
  bool UploadFile(Int64, const UnicodeString&, const UnicodeString&, const UnicodeString&) override {
    ++Uploads;
    return true;
  }
  static inline std::atomic<Int64> Uploads{0};
};

struct TBackupLibrary {
  fs::path Dir;
  TOwned<TzpDJCatalogue> Cat;
  std::vector<std::string> Stat;  // every file and receipt the pass decides on
  TCloudKeySet Keys;

  TBackupLibrary() {
    Dir = test::MakeTempDir("cloud-backup-bench");
    APPut(u"karaoke_params", UTF8ToString((Dir / "params").string()) + u"/");
    APPut(u"cloud_library_cache_path", UTF8ToString((Dir / "cache").string()) + u"/");
    APPut(u"media_path", UTF8ToString((Dir / "Videos").string()) + u"/");
    APPut(u"cloud_sync_threads",
          UTF8ToString(std::getenv("BACKUP_THREADS") ? std::getenv("BACKUP_THREADS") : "1"));
    const fs::path media = Dir / "Karaoke";
    fs::create_directories(media);
    for (int i = 0; i < kTracks; ++i) {
      const std::string stem = "song" + std::to_string(i);
      std::ofstream(media / (stem + ".cdg"), std::ios::binary)
          << std::string(600, static_cast<char>('a' + i % 26)) << i;
      std::ofstream(media / (stem + ".mp3"), std::ios::binary)
          << std::string(400, static_cast<char>('A' + i % 26)) << i;
      const fs::path params =
          Dir / "params" / std::to_string(i / 1000) / (std::to_string(100000 + i) + ".params");
      fs::create_directories(params.parent_path());
      std::ofstream(params) << "BaseDir=" << media.string() << "\nRelativeFileName=" << stem
                            << ".cdg\nTitle=Song " << i << "\n";
    }
    TCatalogueCloudHooks hooks;
    hooks.MakeSource = [](bool) -> std::unique_ptr<TCloudLibrarySource> {
      return std::make_unique<TAcceptingSource>();
    };
    hooks.ListCloudKeys = [this](const std::vector<Int64>&) { return Keys; };
    SetCatalogueCloudHooks(hooks);
    SetBackupWait([](Int64) { return true; });
    Cat.reset(New<TzpDJCatalogue>());
    KJSess.SetUserID(kUser);
    KJSess.SetSessionID(kSession);
    // What an earlier pass left: each media file's receipt beside it, each entry's metadata copy with
    // its receipt, and the cloud's list of those files as ready. (Written here directly: a real first
    // pass syncs every receipt to the disk, which takes minutes for this library.)
    auto receipt = [&](const std::string& path, const UnicodeString& name) {
      const UnicodeString md5 = MD5File(UTF8ToString(path));
      std::ofstream(path + ".uploaded") << "verified|1|" << StringToUTF8(name) << "|" << StringToUTF8(md5);
      Keys.insert(CloudKey(md5, name));
      Stat.push_back(path);
      Stat.push_back(path + ".uploaded");
    };
    for (int i = 0; i < kTracks; ++i) {
      const std::string stem = "song" + std::to_string(i);
      receipt((media / (stem + ".cdg")).string(), UTF8ToString(stem + ".cdg"));
      receipt((media / (stem + ".mp3")).string(), UTF8ToString(stem + ".mp3"));
      const fs::path params =
          Dir / "params" / std::to_string(i / 1000) / (std::to_string(100000 + i) + ".params");
      Stat.push_back(params.string());
      auto list = NVPFil(UTF8ToString(params.string()));
      const UnicodeString text = PortableParamsText(list->o(), UTF8ToString(params.string()));
      const fs::path copy = StringToUTF8(BackupMetadataPath(text, UTF8ToString(params.string())));
      fs::create_directories(copy.parent_path());
      std::ofstream(copy, std::ios::binary) << StringToUTF8(text);
      receipt(copy.string(), UTF8ToString(params.filename().string()));
    }
    // The library's pages go to the disk before the passes: their writing back would otherwise run in
    // the first passes (its interrupts and completions on their processors) and not in the stat after
    // them.
    ::sync();
    // A file modified within two seconds of its read is read again by every pass (its time may be too
    // coarse to show a rewrite): the library is left that long before the passes.
    Sleep(2100);
  }
  ~TBackupLibrary() {
    SetCatalogueCloudHooks({});
    SetBackupWait({});
    Cat = nullptr;
    fs::remove_all(Dir);
  }
};

std::unique_ptr<TBackupLibrary> gBackup;
TBackupLibrary& BackupLibrary() {
  if (!gBackup) gBackup = std::make_unique<TBackupLibrary>();
  return *gBackup;
}

// The process's CPU time (every thread's, user and system) and its waits (voluntary context switches)
// over the timed part of a run, per pass: the pass runs on pool threads, which the benchmark's own CPU
// time (the calling thread's) does not see.
class TProcessUse {
 public:
  TProcessUse() { Take(FCpu, FWaits); }
  void Pause() {
    double cpu;
    long waits;
    Take(cpu, waits);
    FCpuSum += cpu - FCpu;
    FWaitSum += waits - FWaits;
  }
  void Resume() { Take(FCpu, FWaits); }
  void Report(benchmark::State& state) {
    Pause();
    const double n = static_cast<double>(std::max<benchmark::IterationCount>(1, state.iterations()));
    state.counters["process_cpu_ms"] = FCpuSum / n;
    state.counters["waits"] = static_cast<double>(FWaitSum) / n;
  }

 private:
  double FCpu = 0, FCpuSum = 0;
  long FWaits = 0, FWaitSum = 0;
  static void Take(double& cpuMs, long& waits) {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    cpuMs = static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    waits = u.ru_nvcsw;
  }
};

void BackupPassOfUnchangedTracks(benchmark::State& state) {
  TBackupLibrary& b = BackupLibrary();
  const Int64 before = TAcceptingSource::Uploads.load();
  TProcessUse use;
  for (auto _ : state) BackupLocalLibraries(*b.Cat);
  use.Report(state);
  if (TAcceptingSource::Uploads.load() != before) state.SkipWithError("an unchanged track was uploaded");
  if (b.Cat->UploadProgress.InSync.load() != 3 * kTracks)
    state.SkipWithError("not every file was decided in sync");
  state.counters["tracks"] = kTracks;
}

// The first pass of a new process that finds what the last pass of an earlier one read saved in the
// cache: the memory of this process is emptied before each pass.
void FirstBackupPassAfterAStart(benchmark::State& state) {
  TBackupLibrary& b = BackupLibrary();
  const Int64 before = TAcceptingSource::Uploads.load();
  TProcessUse use;
  for (auto _ : state) {
    state.PauseTiming();
    use.Pause();
    CloudForgetRememberedReads();
    use.Resume();
    state.ResumeTiming();
    BackupLocalLibraries(*b.Cat);
  }
  use.Report(state);
  if (TAcceptingSource::Uploads.load() != before) state.SkipWithError("an unchanged track was uploaded");
  if (b.Cat->UploadProgress.InSync.load() != 3 * kTracks)
    state.SkipWithError("not every file was decided in sync");
  state.counters["tracks"] = kTracks;
  std::error_code ec;
  state.counters["saved_MiB"] =
      static_cast<double>(fs::file_size(
          b.Dir / "cache" / ("user-" + std::to_string(kUser)) / "backup-remembered-reads.bin", ec)) /
      (1 << 20);
}

void BareStatOfFilesAndReceipts(benchmark::State& state) {
  TBackupLibrary& b = BackupLibrary();
  TProcessUse use;
  for (auto _ : state) {
    Int64 total = 0;
    for (const std::string& p : b.Stat) {
      struct stat st;
      if (::stat(p.c_str(), &st) == 0) total += st.st_size;
    }
    benchmark::DoNotOptimize(total);
  }
  use.Report(state);
  state.counters["files"] = static_cast<double>(b.Stat.size());
}

BENCHMARK(FirstLibrarySync)->Iterations(2)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(FirstSyncQueriesDirect)->Iterations(2)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(SecondLibrarySync)->Iterations(5)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(SecondSyncQueriesDirect)->Iterations(5)->UseRealTime()->Unit(benchmark::kMillisecond);
// The very first pass (no earlier run saved what it read) reads every params file and receipt; the first pass
// of a later run reads the one file the earlier run saved; the passes after it in a run find the files
// unchanged by their status (the library sync starts a pass each time it runs).
BENCHMARK(BackupPassOfUnchangedTracks)
    ->Name("FirstBackupPassOfUnchangedTracks")
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(FirstBackupPassAfterAStart)->Iterations(3)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BackupPassOfUnchangedTracks)->Iterations(3)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BareStatOfFilesAndReceipts)->Iterations(3)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace zp

int main(int argc, char** argv) {
  zp::RegisterUnits_Objects();
  zp::RegisterUnits_Config();
  return zp::bench::RunMariaDBBenchmarks(argc, argv, [] {
    zp::gBackup.reset();
    zp::gSync.reset();
  });
}
