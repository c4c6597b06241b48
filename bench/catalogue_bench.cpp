// The song catalogue's first-load and rescan costs, each beside a bare reference on the same files:
// - the first examine of 2000 generated mp3+cdg pairs (tags of the MP3, MD5 of the ~1.7 MB .cdg, the
//   params file read and written), warm and after the media were dropped from the page cache
//   (posix_fadvise DONTNEED), against a bare parallel TagLib + MD5 loop over the same pairs on the same
//   parallel loop;
// - the karaoke-folder pass over an unchanged folder of 18,000 files against a bare lstat walk of it;
// - the first new params file of a process over a metadata folder of 18,000 files against a bare lstat
//   walk of that folder.
// Run pinned to a few cores, e.g. taskset -c 0-3 build/release/bin/bench_catalogue_bench.
#include <benchmark/benchmark.h>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <taglib/fileref.h>
#include <taglib/mpegfile.h>
#include <taglib/tag.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "audio/media/media_process.h"
#include "foundation/base/utf.h"
#include "foundation/commands/parallel_loops.h"
#include "foundation/config/app_params.h"
#include "foundation/config/config_units.h"
#include "foundation/config/name_value_list.h"
#include "foundation/objects/objects_units.h"
#include "foundation/strings/validation.h"
#include "library/catalogue/dj_catalogue.h"
#include "library/catalogue/params_files.h"
#include "library/catalogue/tag_reader.h"
#include "support/bench_catalogue_files.h"
#include "support/bench_units.h"

namespace fs = std::filesystem;
using namespace zp;

namespace {

using bench::LstatWalk;
using bench::TempRoot;
using bench::WriteBytes;

constexpr int kPairs = 2000;
constexpr size_t kCdgBytes = 1728000;  // four minutes of CD+G packets at 300 a second
constexpr int kFolderFiles = 18000;

std::string Cdg(unsigned seed) {
  return bench::CdgPackets(seed, kCdgBytes);
}

// 2000 pairs song<i>.mp3 (a one-second tone, titled "Song <i>") and song<i>.cdg, made once per run.
struct TPairs {
  fs::path Folder;
  std::vector<fs::path> Mp3, CdgFiles;
};

const TPairs& Pairs() {
  static const TPairs pairs = [] {
    TPairs p;
    p.Folder = TempRoot() / "zp_catalogue_pairs";
    const fs::path tone = p.Folder / "tone.mp3";
    fs::create_directories(p.Folder);
    TMediaRun run;
    run.App = u"/usr/bin/ffmpeg";
    run.Args = {u"-hide_banner",
                u"-loglevel",
                u"error",
                u"-y",
                u"-f",
                u"lavfi",
                u"-i",
                u"sine=duration=1",
                UTF8ToString(tone.string())};
    RunMediaProgram(run);
    for (int i = 0; i < kPairs; ++i) {
      const fs::path dir = p.Folder / ("d" + std::to_string(i / 100));
      const fs::path mp3 = dir / ("song" + std::to_string(i) + ".mp3");
      fs::create_directories(dir);
      fs::copy_file(tone, mp3, fs::copy_options::overwrite_existing);
      {
        TagLib::MPEG::File f(mp3.c_str());
        f.tag()->setTitle(TagLib::String("Song " + std::to_string(i), TagLib::String::UTF8));
        f.tag()->setArtist("Bench Artist");
        f.save();
      }
      const fs::path cdg = dir / ("song" + std::to_string(i) + ".cdg");
      WriteBytes(cdg, Cdg(static_cast<unsigned>(i)));
      p.Mp3.push_back(mp3);
      p.CdgFiles.push_back(cdg);
    }
    ::sync();
    return p;
  }();
  return pairs;
}

void DropFromCache(const fs::path& file) {
  const int fd = ::open(file.c_str(), O_RDONLY);
  if (fd < 0) return;
  ::fdatasync(fd);
  ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
  ::close(fd);
}

void DropPairs() {
  for (int i = 0; i < kPairs; ++i) {
    DropFromCache(Pairs().Mp3[i]);
    DropFromCache(Pairs().CdgFiles[i]);
  }
}

UnicodeString U(const fs::path& p) {
  return UTF8ToString(p.string());
}

// A catalogue whose folders lie below the run's temporary folder.
TzpDJCatalogue* NewCatalogue(const fs::path& karaoke, const fs::path& params) {
  fs::create_directories(karaoke);
  fs::create_directories(params);
  APPut(u"karaoke_path", U(karaoke) + u"/");
  APPut(u"karaoke_params", U(params) + u"/");
  return New<TzpDJCatalogue>();
}

// ---- first examine of the pairs ----

// The parallel loop of both sides: argument 0 runs as many commands as the process has processors
// (ForX's default), 16 runs sixteen whatever the processors (the examine waits on its file syncs, the
// bare loop hardly waits at all).
TForXOptions LoopOptions(const benchmark::State& state) {
  if (state.range(0) == 16) return {fxLimit16Threads, fxNoCPUExpense};
  return {};
}

void ExaminePairs(benchmark::State& state, bool cold) {
  const TPairs& pairs = Pairs();
  const fs::path params = TempRoot() / "zp_catalogue_examine_params";
  TOwned<TzpDJCatalogue> cat(NewCatalogue(pairs.Folder, params));
  std::vector<UnicodeString> files;
  const UnicodeString base = U(pairs.Folder) + u"/";
  for (const fs::path& cdg : pairs.CdgFiles) {
    const UnicodeString path = cat->NewKaraokeParamsFile();
    files.push_back(path);
    SaveParamsText(path, NewParamsFileText(base, false, U(cdg), U(fs::relative(cdg, pairs.Folder)), 0));
  }
  const std::vector<std::string> texts = [&] {
    std::vector<std::string> t;
    for (const UnicodeString& f : files) {
      std::ifstream in(StringToUTF8(f), std::ios::binary);
      t.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    return t;
  }();
  std::atomic<int> titled{0};
  for (auto _ : state) {
    state.PauseTiming();
    // Every file back at level 0: this is a first examine each time.
    for (size_t i = 0; i < files.size(); ++i) WriteBytes(fs::path(StringToUTF8(files[i])), texts[i]);
    if (cold) DropPairs();
    titled = 0;
    state.ResumeTiming();
    ForX(
        0, kPairs, 16, 16,
        [&](Int64 i) {
          const TSongID3Deets d = cat->ExamineKaraokeFileIfRequired(files[static_cast<size_t>(i)], 10);
          if (!d.title.empty() && d.title[0] == u'S') ++titled;
        },
        LoopOptions(state));
  }
  if (titled != kPairs) state.SkipWithError("an examine gave no title from the MP3 partner");
  state.counters["pairs/s"] =
      benchmark::Counter(static_cast<double>(kPairs), benchmark::Counter::kIsIterationInvariantRate);
}

void BareTagsAndMD5(benchmark::State& state, bool cold) {
  const TPairs& pairs = Pairs();
  std::atomic<int> titled{0};
  for (auto _ : state) {
    state.PauseTiming();
    if (cold) DropPairs();
    titled = 0;
    state.ResumeTiming();
    ForX(
        0, kPairs, 16, 16,
        [&](Int64 i) {
          TagLib::FileRef f(pairs.Mp3[static_cast<size_t>(i)].c_str(), false);
          if (!f.isNull() && f.tag() && !f.tag()->title().isEmpty()) ++titled;
          benchmark::DoNotOptimize(MD5File(U(pairs.CdgFiles[static_cast<size_t>(i)])));
        },
        LoopOptions(state));
  }
  if (titled != kPairs) state.SkipWithError("a tag read gave no title");
  state.counters["pairs/s"] =
      benchmark::Counter(static_cast<double>(kPairs), benchmark::Counter::kIsIterationInvariantRate);
}

void BM_FirstExamine_Warm(benchmark::State& state) {
  ExaminePairs(state, false);
}
void BM_BareTagsMD5_Warm(benchmark::State& state) {
  BareTagsAndMD5(state, false);
}
void BM_FirstExamine_Cold(benchmark::State& state) {
  ExaminePairs(state, true);
}
void BM_BareTagsMD5_Cold(benchmark::State& state) {
  BareTagsAndMD5(state, true);
}

// ---- the karaoke folder of 18,000 files and the metadata folder of 18,000 files ----

// 180 folders of 50 .cdg and 50 .mp3 files, each .cdg with its params file; the catalogue's arrays
// filled from those files as a load leaves them.
struct TKaraokeFolder {
  fs::path Karaoke, Params;
};

const TKaraokeFolder& KaraokeFolder() {
  static const TKaraokeFolder folder = [] {
    TKaraokeFolder k;
    k.Karaoke = TempRoot() / "zp_catalogue_karaoke";
    k.Params = TempRoot() / "zp_catalogue_karaoke_params";
    for (int i = 0; i < kFolderFiles / 2; ++i) {
      const fs::path dir = k.Karaoke / ("Disc " + std::to_string(i / 50));
      WriteBytes(dir / ("Artist - Song " + std::to_string(i) + ".cdg"), "cdg");
      WriteBytes(dir / ("Artist - Song " + std::to_string(i) + ".mp3"), "mp3");
    }
    return k;
  }();
  return folder;
}

void FillArrays(TzpDJCatalogue* cat, const fs::path& params) {
  std::vector<TSongID3Deets> songs;
  for (const auto& e : fs::recursive_directory_iterator(params)) {
    if (!e.is_regular_file() || e.path().extension() != ".params") continue;
    TSongID3Deets d;
    ParamsFileID(U(e.path()), d.paramfileid);
    d.fileWithAlias = ParamsValue(U(e.path()), u"FullFileName");
    songs.push_back(d);
  }
  cat->SetKaraokeDeets(MakeDeetsArray(std::move(songs), cat->LoadGeneration.load()));
}

void BM_KaraokeFolderPass_Unchanged(benchmark::State& state) {
  const TKaraokeFolder& k = KaraokeFolder();
  TOwned<TzpDJCatalogue> cat(NewCatalogue(k.Karaoke, k.Params));
  cat->LoadState = klsUsable;
  // The first pass of the run makes the files (google benchmark calls this function more than once).
  FillArrays(cat.get(), k.Params);
  cat->CreateKaraokeParamsFiles();
  FillArrays(cat.get(), k.Params);
  for (auto _ : state) benchmark::DoNotOptimize(cat->CreateKaraokeParamsFiles());
  Int64 made = 0;
  for (const auto& e : fs::recursive_directory_iterator(k.Params)) made += e.path().extension() == ".params";
  if (made != kFolderFiles / 2)
    state.SkipWithError(("the unchanged pass made files: " + std::to_string(made)).c_str());
  state.counters["files"] = kFolderFiles;
}

void BM_LstatWalk_KaraokeFolder(benchmark::State& state) {
  const std::string root = KaraokeFolder().Karaoke.string();
  Int64 n = 0;
  for (auto _ : state) n = LstatWalk(root);
  state.counters["entries"] = static_cast<double>(n);
}

const fs::path& MetadataFolder() {
  static const fs::path folder = [] {
    const fs::path p = TempRoot() / "zp_catalogue_metadata";
    for (int id = 1; id <= kFolderFiles; ++id) {
      char name[32];
      std::snprintf(name, sizeof name, "%020d.params", id);
      WriteBytes(p / std::to_string(id / 1000 * 1000) / name, "Set=10\r\n");
    }
    return p;
  }();
  return folder;
}

void BM_FirstNewParamsFile(benchmark::State& state) {
  const fs::path p = MetadataFolder();
  UnicodeString made;
  for (auto _ : state) {
    state.PauseTiming();
    TOwned<TzpDJCatalogue> cat(NewCatalogue(TempRoot() / "zp_catalogue_empty_karaoke", p));
    state.ResumeTiming();
    made = cat->NewKaraokeParamsFile();
    state.PauseTiming();
    cat.reset();
    ExpireCachedGap(true);  // each call is the first of a process
    state.ResumeTiming();
  }
  Int64 id = 0;
  if (!ParamsFileID(made, id) || id <= kFolderFiles)
    state.SkipWithError(("not a new number: " + StringToUTF8(made)).c_str());
  state.counters["files"] = kFolderFiles;
}

void BM_LstatWalk_MetadataFolder(benchmark::State& state) {
  const std::string root = MetadataFolder().string();
  Int64 n = 0;
  for (auto _ : state) n = LstatWalk(root);
  state.counters["entries"] = static_cast<double>(n);
}

}  // namespace

BENCHMARK(BM_FirstExamine_Warm)->Arg(0)->Arg(16)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_BareTagsMD5_Warm)->Arg(0)->Arg(16)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_FirstExamine_Cold)->Arg(0)->Arg(16)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_BareTagsMD5_Cold)->Arg(0)->Arg(16)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_KaraokeFolderPass_Unchanged)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_LstatWalk_KaraokeFolder)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FirstNewParamsFile)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_LstatWalk_MetadataFolder)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char** argv) {
  RegisterUnits_Objects();  // the named locks of the catalogue
  RegisterUnits_Config();
  return bench::RunBenchmarksWithUnits(argc, argv);
}
