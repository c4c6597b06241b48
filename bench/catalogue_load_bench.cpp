// The catalogue's load until usable, each beside a bare reference on the same files and the same
// parallel loop (batches of 64 to 1024 indices, at most 32 at once):
// - reload: pass 1 over 18,000 params files already examined to level 50, plus the cloud karaoke merge
//   of a signed-in user (1,500 cached cloud files in a personal and the shared library), warm, against
//   a bare listing (opendir/readdir), sort, read and name=value parse of the same params files;
// - first load: pass 1 over the params files of 2000 new mp3+cdg pairs (tags of the MP3, MD5 of the
//   ~1.7 MB .cdg, each params file written), cold (the media dropped from the page cache with
//   posix_fadvise DONTNEED), against a bare TagLib + MD5 loop over the same pairs;
// - first load until every entry is at level 50 (the rescan's new metadata files, pass 1, the background
//   pass 2) of 848 and of 8,480 new songs, warm, against python3-mutagen reading every file's tags, with
//   the floor of ours beside them (each song's tags and its .cdg's checksum alone, same loop).
// Between iterations the background passes are stopped (they are not part of "until usable").
// The reload rows also count the processor time of the whole process per iteration (process_cpu_ms,
// every thread's user and system time), which is what a machine with every core busy pays.
// Run pinned to a few cores, e.g. taskset -c 0-3 build/release/bin/bench_catalogue_load_bench.
#include <benchmark/benchmark.h>
#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <taglib/fileref.h>
#include <taglib/mpegfile.h>
#include <taglib/tag.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "audio/media/media_process.h"
#include "data/backend/kj_session.h"
#include "foundation/base/sysutils.h"
#include "foundation/base/utf.h"
#include "foundation/commands/parallel_loops.h"
#include "foundation/config/app_params.h"
#include "foundation/config/config_units.h"
#include "foundation/objects/objects_units.h"
#include "foundation/strings/validation.h"
#include "library/catalogue/dj_catalogue.h"
#include "library/catalogue/params_files.h"
#include "library/cloud/cloud_cache.h"
#include "support/bench_catalogue_files.h"
#include "support/bench_units.h"

namespace fs = std::filesystem;
using namespace zp;

namespace {

using bench::TempRoot;
using bench::WriteBytes;

constexpr int kReloadEntries = 18000;
constexpr int kCloudShared = 1000, kCloudPersonal = 500;
constexpr Int64 kUser = 7, kPersonalLibrary = 11, kSharedLibrary = 1;
constexpr int kPairs = 2000;
constexpr size_t kCdgBytes = 1728000;  // four minutes of CD+G packets at 300 a second
const TForXOptions kLoop{fxLimit32Threads};

// The processor time of every thread of the process so far, in milliseconds.
double ProcessCpuMs() {
  rusage u{};
  ::getrusage(RUSAGE_SELF, &u);
  auto ms = [](const timeval& t) {
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_usec) / 1e3;
  };
  return ms(u.ru_utime) + ms(u.ru_stime);
}

// The same for the children waited for so far.
double ChildrenCpuMs() {
  rusage u{};
  ::getrusage(RUSAGE_CHILDREN, &u);
  return (static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec)) * 1e3 +
         static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e3;
}

// Sets the per-iteration process processor time counter from a total over the run's iterations.
void SetProcessCpu(benchmark::State& state, double totalMs) {
  state.counters["process_cpu_ms"] = benchmark::Counter(
      totalMs / static_cast<double>(std::max<benchmark::IterationCount>(state.iterations(), 1)));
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
  APPut(u"cloud_library_cache_path", U(TempRoot() / "zp_catalogue_load_cloud") + u"/");
  return New<TzpDJCatalogue>();
}

// ---- the bare reference of the reload: list, sort, read, parse ----

void ListParams(const std::string& folder, std::vector<std::string>& out) {
  DIR* d = ::opendir(folder.c_str());
  if (!d) return;
  while (dirent* e = ::readdir(d)) {
    if (e->d_name[0] == '.') continue;
    const std::string path = folder + "/" + e->d_name;
    if (e->d_type == DT_DIR) {
      ListParams(path, out);
    } else {
      const size_t n = std::char_traits<char>::length(e->d_name);
      if (n > 7 && std::string_view(e->d_name + n - 7) == ".params") out.push_back(path);
    }
  }
  ::closedir(d);
}

// Reads the file and splits it into name=value lines; answers the number of pairs.
size_t ReadAndParse(const std::string& file) {
  const int fd = ::open(file.c_str(), O_RDONLY);
  if (fd < 0) return 0;
  std::string bytes;
  char buf[4096];
  for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) > 0;) bytes.append(buf, static_cast<size_t>(n));
  ::close(fd);
  std::vector<std::pair<std::string_view, std::string_view>> pairs;
  size_t start = 0;
  while (start < bytes.size()) {
    size_t end = bytes.find_first_of("\r\n", start);
    if (end == std::string::npos) end = bytes.size();
    const std::string_view line(bytes.data() + start, end - start);
    const size_t eq = line.find('=');
    if (eq != std::string_view::npos) pairs.emplace_back(line.substr(0, eq), line.substr(eq + 1));
    start = end + 1;
  }
  benchmark::DoNotOptimize(pairs.data());
  return pairs.size();
}

// ---- the reload's catalogue: 18,000 examined entries, a third in song folders, and the cloud ----

// The stand-in cloud of the merge: pages of metadata entries with their text (no file bytes).
class TBenchCloud : public TCloudLibrarySource {
 public:
  std::map<Int64, TCloudLibraryFiles> Listings;
  TCloudLibraryFiles MetadataPage(Int64 WHID, const UnicodeString& cursor) override {
    TCloudLibraryFiles page;
    for (const TCloudLibraryFile& e : Listings[WHID])
      if (e.Name > cursor && page.size() < 200) page.push_back(e);
    return page;
  }
  TCloudLibraryFile FindAsset(Int64, const UnicodeString&, const UnicodeString&) override { return {}; }
  TCloudLibraryFile FileInfo(Int64) override { return {}; }
  std::unique_ptr<TStream> ReadChunk(Int64, Int64, Int64) override { return nullptr; }
};

struct TReloadSet {
  fs::path Karaoke, Params;
};

char Hex(unsigned v) {
  return "0123456789abcdef"[v & 15];
}

std::string FakeMD5(unsigned seed) {
  std::string s(32, '0');
  unsigned x = seed * 2654435761u + 17;
  for (char& c : s) {
    x = x * 1103515245u + 12345u;
    c = Hex(x >> 16);
  }
  return s;
}

const TReloadSet& ReloadSet() {
  static const TReloadSet set = [] {
    TReloadSet r;
    r.Karaoke = TempRoot() / "zp_catalogue_load_karaoke";
    r.Params = TempRoot() / "zp_catalogue_load_params";
    TOwned<TzpDJCatalogue> cat(NewCatalogue(r.Karaoke, r.Params));
    const UnicodeString base = U(r.Karaoke) + u"/";
    for (int i = 0; i < kReloadEntries; ++i) {
      const LongInt source = i % 3 == 0 ? 4 : 0;
      const UnicodeString rel =
          u"Disc " + IntToStr(i / 50) + u"/Artist " + IntToStr(i % 97) + u" - Song " + IntToStr(i) + u".cdg";
      UnicodeString text = NewParamsFileText(base, false, base + rel, rel, source);
      text += u"\r\nTitle=Song " + IntToStr(i) + u"\r\nArtist=Artist " + IntToStr(i % 97) +
              u"\r\nGenre=Pop\r\nMD5=" + UTF8ToString(FakeMD5(static_cast<unsigned>(i))) +
              u"\r\nExamineLevel=50";
      // Named by the catalogue; written plainly (the atomic save's syncs would only slow the set-up).
      WriteBytes(fs::path(StringToUTF8(cat->NewKaraokeParamsFile())), StringToUTF8(text));
    }
    // The cloud: personal uploads of every 36th local song (by id) and shared songs of their own.
    TBenchCloud cloud;
    for (int k = 0; k < kCloudPersonal; ++k) {
      TCloudLibraryFile e;
      e.FileID = 100000 + k;
      e.WHID = kPersonalLibrary;
      e.Size = 1000;
      const Int64 local = 1 + static_cast<Int64>(k) * 36;
      UnicodeString padded = IntToStr(local);
      padded.insert(0, 20 - padded.size(), u'0');
      e.Name = padded + u".params";
      e.Checksum = UTF8ToString(FakeMD5(static_cast<unsigned>(900000 + k)));
      e.Version = u"v1";
      e.ParamsText = u"RelativeFileName=Artist " + IntToStr((local - 1) % 97) + u" - Song " +
                     IntToStr(local - 1) + u".cdg\nKaraoke=true\nMD5=" +
                     UTF8ToString(FakeMD5(static_cast<unsigned>(local - 1)));
      cloud.Listings[kPersonalLibrary].push_back(e);
    }
    for (int k = 0; k < kCloudShared; ++k) {
      TCloudLibraryFile e;
      e.FileID = 200000 + k;
      e.WHID = kSharedLibrary;
      e.Size = 1000;
      e.Name = u"shared-" + IntToStr(10000 + k) + u".params";
      e.Checksum = UTF8ToString(FakeMD5(static_cast<unsigned>(800000 + k)));
      e.Version = u"v1";
      e.ParamsText = u"RelativeFileName=Shared " + IntToStr(k) + u".cdg\nKaraoke=true\nTitle=Shared " +
                     IntToStr(k) + u"\nMD5=" + UTF8ToString(FakeMD5(static_cast<unsigned>(700000 + k)));
      cloud.Listings[kSharedLibrary].push_back(e);
    }
    for (auto& [id, list] : cloud.Listings)
      std::sort(list.begin(), list.end(), [](const auto& a, const auto& b) { return a.Name < b.Name; });
    KJSess.SetUserID(kUser);
    TCloudLibraryCache cache(CloudCacheRoot(), kUser, &cloud);
    cache.SyncLibrary(kPersonalLibrary, true);
    cache.SyncLibrary(kSharedLibrary, true);
    WriteBytes(fs::path(StringToUTF8(cache.Root)) / "personal-libraries.txt",
               std::to_string(kPersonalLibrary) + "\n");
    return r;
  }();
  return set;
}

void BM_Reload_Pass1AndCloudMerge(benchmark::State& state) {
  const TReloadSet& r = ReloadSet();
  TOwned<TzpDJCatalogue> cat(NewCatalogue(r.Karaoke, r.Params));
  KJSess.SetUserID(kUser);  // the merge's user; no session, so the background passes stop after pass 2
  double cpuMs = 0;
  for (auto _ : state) {
    const double cpu0 = ProcessCpuMs();
    cat->PrepareToloadKaraoke(true);
    cat->LoadKaraokeDeets();
    cpuMs += ProcessCpuMs() - cpu0;
    state.PauseTiming();
    cat->StopBackgroundPasses();
    state.ResumeTiming();
  }
  SetProcessCpu(state, cpuMs);
  const Int64 local = cat->Pass1Done.load();
  const Int64 total = static_cast<Int64>(cat->GetKaraokeDeets()->Size());
  if (local != kReloadEntries || total <= kReloadEntries)
    state.SkipWithError(
        ("loaded " + std::to_string(local) + " local, " + std::to_string(total) + " in all").c_str());
  state.counters["entries"] = static_cast<double>(total);
  KJSess.SetUserID(0);
}

void BM_Reload_BareListSortReadParse(benchmark::State& state) {
  const std::string root = ReloadSet().Params.string();
  std::atomic<size_t> pairs{0};
  size_t files = 0;
  double cpuMs = 0;
  for (auto _ : state) {
    const double cpu0 = ProcessCpuMs();
    std::vector<std::string> list;
    ListParams(root, list);
    std::sort(list.begin(), list.end(), [](const std::string& a, const std::string& b) {
      return ::strcasecmp(a.c_str(), b.c_str()) < 0;
    });
    pairs = 0;
    ForX(
        0, static_cast<Int64>(list.size()), 64, 1024,
        [&](Int64 i) { pairs += ReadAndParse(list[static_cast<size_t>(i)]); }, kLoop);
    files = list.size();
    cpuMs += ProcessCpuMs() - cpu0;
  }
  SetProcessCpu(state, cpuMs);
  if (files != kReloadEntries) state.SkipWithError("the listing missed files");
  state.counters["entries"] = static_cast<double>(files);
}

// ---- the first load of 2000 new pairs ----

std::string Cdg(unsigned seed) {
  return bench::CdgPackets(seed, kCdgBytes);
}

struct TPairs {
  fs::path Folder, Params;
  std::vector<fs::path> Mp3, CdgFiles;
  std::vector<UnicodeString> ParamsFiles;
  std::vector<std::string> NewTexts;  // each params file as a first load finds it
};

const TPairs& Pairs() {
  static const TPairs pairs = [] {
    TPairs p;
    p.Folder = TempRoot() / "zp_catalogue_load_pairs";
    p.Params = TempRoot() / "zp_catalogue_load_pairs_params";
    const fs::path tone = p.Folder / "tone.mp3";
    fs::create_directories(p.Folder);
    TMediaRun run;
    run.App = u"/usr/bin/ffmpeg";
    run.Args = {u"-hide_banner", u"-loglevel", u"error",           u"-y",  u"-f",
                u"lavfi",        u"-i",        u"sine=duration=1", U(tone)};
    RunMediaProgram(run);
    TOwned<TzpDJCatalogue> cat(NewCatalogue(p.Folder, p.Params));
    const UnicodeString base = U(p.Folder) + u"/";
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
      p.ParamsFiles.push_back(cat->NewKaraokeParamsFile());
      p.NewTexts.push_back(
          StringToUTF8(NewParamsFileText(base, false, U(cdg), U(fs::relative(cdg, p.Folder)))));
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
    DropFromCache(Pairs().Mp3[static_cast<size_t>(i)]);
    DropFromCache(Pairs().CdgFiles[static_cast<size_t>(i)]);
  }
}

void BM_FirstLoad_Pass1_Cold(benchmark::State& state) {
  const TPairs& p = Pairs();
  TOwned<TzpDJCatalogue> cat(NewCatalogue(p.Folder, p.Params));
  KJSess.SetUserID(0);
  std::atomic<int> titled{0};
  for (auto _ : state) {
    state.PauseTiming();
    cat->StopBackgroundPasses();
    // Every params file new again: this is a first load each time.
    for (size_t i = 0; i < p.ParamsFiles.size(); ++i)
      WriteBytes(fs::path(StringToUTF8(p.ParamsFiles[i])), p.NewTexts[i]);
    ::sync();
    DropPairs();
    state.ResumeTiming();
    cat->PrepareToloadKaraoke(true);
    cat->LoadKaraokeDeets();
  }
  cat->StopBackgroundPasses();
  for (const TSongID3Deets& d : cat->GetKaraokeDeets()->Copy())
    if (!d.title.empty() && d.title[0] == u'S') ++titled;
  if (titled != kPairs) state.SkipWithError("an entry has no title from its MP3 partner");
  state.counters["pairs/s"] =
      benchmark::Counter(static_cast<double>(kPairs), benchmark::Counter::kIsIterationInvariantRate);
}

void BM_FirstLoad_BareTagLibMD5_Cold(benchmark::State& state) {
  const TPairs& p = Pairs();
  std::atomic<int> titled{0};
  for (auto _ : state) {
    state.PauseTiming();
    DropPairs();
    titled = 0;
    state.ResumeTiming();
    ForX(
        0, kPairs, 64, 1024,
        [&](Int64 i) {
          TagLib::FileRef f(p.Mp3[static_cast<size_t>(i)].c_str(), false);
          if (!f.isNull() && f.tag() && !f.tag()->title().isEmpty()) ++titled;
          benchmark::DoNotOptimize(MD5File(U(p.CdgFiles[static_cast<size_t>(i)])));
        },
        kLoop);
  }
  if (titled != kPairs) state.SkipWithError("a tag read gave no title");
  state.counters["pairs/s"] =
      benchmark::Counter(static_cast<double>(kPairs), benchmark::Counter::kIsIterationInvariantRate);
}

// ---- a first load until every entry is at level 50, beside python3-mutagen reading every file's tags ----

// N karaoke songs (an MP3 with its tags and a ~1.7 MB .cdg each, 100 a folder), warm in the page cache.
// The .cdg files are hard links to 16 files of their own packets, so that the large set needs no
// gigabytes of disk; each is still read and hashed once per entry.
const fs::path& SongFolder(int songs) {
  static std::map<int, fs::path> made;
  fs::path& folder = made[songs];
  if (!folder.empty()) return folder;
  folder = TempRoot() / ("zp_first_load_songs_" + std::to_string(songs));
  fs::remove_all(folder);
  const fs::path stock = folder / "stock";
  fs::create_directories(stock);
  const fs::path tone = stock / "tone.mp3";
  TMediaRun run;
  run.App = u"/usr/bin/ffmpeg";
  run.Args = {u"-hide_banner", u"-loglevel", u"error",           u"-y",  u"-f",
              u"lavfi",        u"-i",        u"sine=duration=1", U(tone)};
  RunMediaProgram(run);
  for (unsigned k = 0; k < 16; ++k) WriteBytes(stock / ("packets" + std::to_string(k) + ".bin"), Cdg(k));
  const fs::path songsDir = folder / "songs";
  for (int i = 0; i < songs; ++i) {
    const fs::path dir = songsDir / ("d" + std::to_string(i / 100));
    fs::create_directories(dir);
    const fs::path mp3 = dir / ("Song " + std::to_string(i) + ".mp3");
    fs::copy_file(tone, mp3, fs::copy_options::overwrite_existing);
    {
      TagLib::MPEG::File f(mp3.c_str());
      f.tag()->setTitle(TagLib::String("Song " + std::to_string(i), TagLib::String::UTF8));
      f.tag()->setArtist("Bench Artist");
      f.save();
    }
    fs::create_hard_link(stock / ("packets" + std::to_string(i % 16) + ".bin"),
                         dir / ("Song " + std::to_string(i) + ".cdg"));
  }
  return folder;
}

// Ours: a rescan of the new folder (each song's metadata file made), then the load until usable and its
// background passes until every entry is at level 50, into a fresh metadata folder each time.
void BM_FirstLoad_UntilLevel50(benchmark::State& state) {
  const int songs = static_cast<int>(state.range(0));
  const fs::path& folder = SongFolder(songs);
  const fs::path params = folder / "params";
  KJSess.SetUserID(0);
  Int64 hashed = 0;
  // Each phase's wall time (ms an iteration): the rescan, pass 1, the background passes.
  double phaseMs[3] = {0, 0, 0}, cpuMs = 0;
  auto now = [] { return std::chrono::steady_clock::now(); };
  auto ms = [](auto from, auto to) { return std::chrono::duration<double, std::milli>(to - from).count(); };
  for (auto _ : state) {
    state.PauseTiming();
    fs::remove_all(params);
    TOwned<TzpDJCatalogue> cat(NewCatalogue(folder / "songs", params));
    state.ResumeTiming();
    const double cpu0 = ProcessCpuMs();
    const auto t0 = now();
    cat->PrepareToloadKaraoke(true);
    cat->CreateKaraokeParamsFiles();
    while (cat->BackgroundPassThreads() > 0) Sleep(1);
    const auto t1 = now();
    cat->PrepareToloadKaraoke(true);
    cat->LoadKaraokeDeets();
    const auto t2 = now();
    while (cat->LoadState.load() != klsReady) Sleep(1);
    const auto t3 = now();
    cpuMs += ProcessCpuMs() - cpu0;
    phaseMs[0] += ms(t0, t1);
    phaseMs[1] += ms(t1, t2);
    phaseMs[2] += ms(t2, t3);
    hashed = cat->PassHashed.load();
    state.PauseTiming();
    cat.reset();
    state.ResumeTiming();
  }
  if (hashed != songs) state.SkipWithError(("level 50 for " + std::to_string(hashed) + " entries").c_str());
  state.counters["files"] = static_cast<double>(2 * songs);
  const double n = static_cast<double>(std::max<benchmark::IterationCount>(state.iterations(), 1));
  state.counters["rescan_ms"] = phaseMs[0] / n;
  state.counters["pass1_ms"] = phaseMs[1] / n;
  state.counters["passes2_ms"] = phaseMs[2] / n;
  SetProcessCpu(state, cpuMs);
}

// The floor of ours: each song's tags (TagLib) and its .cdg's checksum, which a first load has to
// reach level 20, on the same parallel loop and nothing else (no metadata file read or written).
void BM_FirstLoad_BareTagsAndChecksums(benchmark::State& state) {
  const int songs = static_cast<int>(state.range(0));
  const fs::path dir = SongFolder(songs) / "songs";
  std::vector<fs::path> mp3;
  for (int i = 0; i < songs; ++i)
    mp3.push_back(dir / ("d" + std::to_string(i / 100)) / ("Song " + std::to_string(i) + ".mp3"));
  std::atomic<int> titled{0};
  const double cpu0 = ProcessCpuMs();
  for (auto _ : state) {
    titled = 0;
    ForX(
        0, songs, 64, 1024,
        [&](Int64 i) {
          const fs::path& audio = mp3[static_cast<size_t>(i)];
          TagLib::FileRef f(audio.c_str(), false);
          if (!f.isNull() && f.tag() && !f.tag()->title().isEmpty()) ++titled;
          fs::path video = audio;
          benchmark::DoNotOptimize(MD5File(U(video.replace_extension(".cdg"))));
        },
        kLoop);
  }
  SetProcessCpu(state, ProcessCpuMs() - cpu0);
  if (titled != songs) state.SkipWithError("a tag read gave no title");
  state.counters["files"] = static_cast<double>(2 * songs);
}

// The reference: python3 with mutagen opening every file of the folder and reading its tags (the MP3s
// have them; mutagen recognises no .cdg), the process's start included.
void BM_FirstLoad_MutagenTags(benchmark::State& state) {
  const int songs = static_cast<int>(state.range(0));
  const std::string folder = (SongFolder(songs) / "songs").string();
  const std::string command =
      "/usr/bin/python3 -c 'import os, sys, mutagen\n"
      "n = 0\n"
      "for root, dirs, files in os.walk(sys.argv[1]):\n"
      "    for f in files:\n"
      "        try:\n"
      "            m = mutagen.File(os.path.join(root, f))\n"
      "        except Exception:\n"
      "            m = None\n"
      "        n += m is not None and m.tags is not None\n"
      "print(n)' '" +
      folder + "'";
  long tagged = 0;
  const double cpu0 = ChildrenCpuMs();
  for (auto _ : state) {
    std::FILE* p = ::popen(command.c_str(), "r");
    if (!p || std::fscanf(p, "%ld", &tagged) != 1) tagged = -1;
    if (p) ::pclose(p);
  }
  SetProcessCpu(state, ChildrenCpuMs() - cpu0);  // the python processes' own time
  if (tagged != songs)
    state.SkipWithError(("mutagen read tags of " + std::to_string(tagged) + " files").c_str());
  state.counters["files"] = static_cast<double>(2 * songs);
}

}  // namespace

BENCHMARK(BM_Reload_Pass1AndCloudMerge)->Unit(benchmark::kMillisecond)->UseRealTime()->MinWarmUpTime(0.5);
BENCHMARK(BM_Reload_BareListSortReadParse)->Unit(benchmark::kMillisecond)->UseRealTime()->MinWarmUpTime(0.5);
BENCHMARK(BM_FirstLoad_Pass1_Cold)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_FirstLoad_BareTagLibMD5_Cold)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
// Goal: the first load of 848 songs (1,696 files) and of 8,480 at most 1.5 times mutagen's time.
BENCHMARK(BM_FirstLoad_UntilLevel50)
    ->Arg(848)
    ->Arg(8480)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);
BENCHMARK(BM_FirstLoad_BareTagsAndChecksums)
    ->Arg(848)
    ->Arg(8480)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);
BENCHMARK(BM_FirstLoad_MutagenTags)
    ->Arg(848)
    ->Arg(8480)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);

int main(int argc, char** argv) {
  RegisterUnits_Objects();  // the named locks of the catalogue
  RegisterUnits_Config();
  return bench::RunBenchmarksWithUnits(argc, argv);
}
