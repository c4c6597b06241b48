// An unchanged song-source rescan and the folder-tree stamp, each beside a bare lstat walk of the same
// song folder of 18,000 files (180 folders of 50 .cdg and 50 .mp3 files, each .cdg with its params file):
// - the rescan as the watcher runs it (ScanSongSourceNow: the stamp, then the catalogue's scan), with
//   the catalogue loaded (what it knows of the source comes from its entries) and not loaded (from the
//   9,000 params files on disk);
// - FolderTreeStamp of the folder.
// The goals: the rescan within 0.5 s, the stamp within 1.5 times the walk.
// Run pinned to a few cores, e.g. taskset -c 0-3 build/release/bin/bench_song_source_scan_bench.
#include <benchmark/benchmark.h>
#include <dirent.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "foundation/base/utf.h"
#include "foundation/config/app_params.h"
#include "foundation/config/config_units.h"
#include "foundation/config/name_value_list.h"
#include "foundation/objects/objects_units.h"
#include "library/catalogue/dj_catalogue.h"
#include "library/catalogue/params_files.h"
#include "library/catalogue/song_source_scan.h"
#include "library/sources/song_sources.h"
#include "library/sources/watcher_state.h"
#include "support/bench_catalogue_files.h"
#include "support/bench_units.h"

namespace fs = std::filesystem;
using namespace zp;

namespace {

using bench::LstatWalk;
using bench::TempRoot;
using bench::WriteBytes;

constexpr int kFiles = 18000;

UnicodeString U(const fs::path& p) {
  return UTF8ToString(p.string());
}

// The song folder, registered as a source, with the params files of its first scan.
struct TSource {
  fs::path Songs, Params;
  LongInt ID = 0;
  TzpDJCatalogue* Catalogue = nullptr;
};

void FillArrays(TzpDJCatalogue* cat, const fs::path& params) {
  std::vector<TSongID3Deets> songs;
  for (const auto& e : fs::recursive_directory_iterator(params)) {
    if (!e.is_regular_file() || e.path().extension() != ".params") continue;
    auto list = NVPFil(U(e.path()));
    TSongID3Deets d;
    ParamsFileID(U(e.path()), d.paramfileid);
    d.fileWithAlias = list->o()->GetItemEx(u"FullFileName", u"");
    d.SourceID = ParamsSourceID(list->o());
    songs.push_back(d);
  }
  cat->SetKaraokeDeets(MakeDeetsArray(std::move(songs), cat->LoadGeneration.load()));
}

TSource& Source() {
  static TSource s = [] {
    TSource r;
    r.Songs = TempRoot() / "zp_song_source_scan" / "Songs";
    r.Params = TempRoot() / "zp_song_source_scan" / "params";
    fs::remove_all(r.Songs.parent_path());
    for (int i = 0; i < kFiles / 2; ++i) {
      const fs::path dir = r.Songs / ("Disc " + std::to_string(i / 50));
      WriteBytes(dir / ("Artist - Song " + std::to_string(i) + ".cdg"), "cdg");
      WriteBytes(dir / ("Artist - Song " + std::to_string(i) + ".mp3"), "mp3");
    }
    fs::create_directories(r.Params);
    APPut(u"karaoke_path", U(r.Songs.parent_path() / "Karaoke") + u"/");
    APPut(u"karaoke_params", U(r.Params) + u"/");
    GDJCatalogue = MakeHolder(New<TzpDJCatalogue>());
    r.Catalogue = DJCatalogue();
    InstallSongSourceCatalogueHooks(true);
    r.ID = AddSongSource(U(r.Songs), 1, 0, u"", u"Bench songs", false);
    ScanSongSourceNow(r.ID);  // the first scan makes the 9,000 params files
    return r;
  }();
  return s;
}

// The catalogue as a load of the metadata folder leaves it (true), or not loaded (false).
void SetLoaded(TSource& s, bool loaded) {
  if (loaded) {
    s.Catalogue->LoadGeneration = s.Catalogue->FilesChangedGeneration.load() + 1;
    FillArrays(s.Catalogue, s.Params);
    s.Catalogue->LoadState = klsUsable;
  } else {
    s.Catalogue->LoadState = klsNotLoaded;
  }
}

void Rescan(benchmark::State& state, bool loaded) {
  TSource& s = Source();
  SetLoaded(s, loaded);
  LongInt made = 0;
  for (auto _ : state) made += ScanSongSourceNow(s.ID);
  if (made != 0) state.SkipWithError(("the unchanged rescan made files: " + std::to_string(made)).c_str());
  state.counters["files"] = kFiles;
}

void BM_UnchangedRescan_Loaded(benchmark::State& state) {
  Rescan(state, true);
}
void BM_UnchangedRescan_FromDisk(benchmark::State& state) {
  Rescan(state, false);
}

void BM_FolderTreeStamp(benchmark::State& state) {
  const UnicodeString root = U(Source().Songs);
  UnicodeString stamp;
  for (auto _ : state) stamp = FolderTreeStamp(root);
  state.counters["entries"] = static_cast<double>(StrToInt64Def(stamp.substr(0, stamp.find(u'/')), -1));
}

void BM_LstatWalk(benchmark::State& state) {
  const std::string root = Source().Songs.string();
  Int64 n = 0;
  for (auto _ : state) n = LstatWalk(root);
  state.counters["entries"] = static_cast<double>(n);
}

}  // namespace

BENCHMARK(BM_UnchangedRescan_Loaded)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_UnchangedRescan_FromDisk)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FolderTreeStamp)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_LstatWalk)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char** argv) {
  RegisterUnits_Objects();  // the named locks of the scan
  RegisterUnits_Config();
  return bench::RunBenchmarksWithUnits(argc, argv, true, [] {
    InstallSongSourceCatalogueHooks(false);
    GDJCatalogue = nullptr;
  });
}
