// The outside-source guesses on the schema UpgradeDB makes, through the stand-in on the tests' private
// MariaDB server, each beside a reference doing the same work the plain way:
// - SuggestMatchingArtist with deep over 100,000 generated catalogue artists (its raw songs read once a
//   call, the master list kept by the object), against the bare walk of the same names with
//   CalcLevenshtein and the 0.6 ratio, and against python3-levenshtein's distance over the same names in
//   one python3 process (its own timing of the walk alone).
// - MB_GuessArtistFromSongList for an artist of 50 songs whose MusicBrainz rows are cached (8 lanes),
//   against the same two reads and the same 50 look-ups (MB_SimilarArtistNameForSong) one after another.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "data/rowset/row_set.h"
#include "foundation/base/sysutils.h"
#include "foundation/base/utf.h"
#include "foundation/platform/process.h"
#include "foundation/strings/similarity.h"
#include "support/mariadb_bench_env.h"
#include "support/mariadb_instance.h"
#include "support/songbook_standin.h"

namespace zp {
namespace {

constexpr int CatalogueArtists = 100000;
constexpr int GuessSongs = 50;
const char* const AskedName = "Vorbland Quintel";
const char* const GuessArtist = "Guessmar Vostel";

std::string N(Int64 v) {
  return std::to_string(v);
}

struct TGuessBackEnd : bench::TSongbookStandIn {
  standin::TMariaDBLink My, CHL;
  Int64 Next = 9000000;
  std::vector<UnicodeString> Names;
  std::string NamesFile;
  TGuessBackEnd() {
    Z->UpgradeDB();
    Server.FreshInstall = false;
    test::TMariaDBInstance::Shared().Connect(My, Master);
    test::TMariaDBInstance::Shared().Connect(CHL, CH);
    std::mt19937 random(7);
    for (int from = 0; from < CatalogueArtists; from += 1000) {
      std::string artists;
      for (int i = from; i < from + 1000; ++i) {
        const std::string name = bench::MadeUpWord(random) + " " + bench::MadeUpWord(random);
        Names.push_back(UTF8ToString(name));
        artists += (i > from ? "," : "") + ("(" + N(++Next) + ", " + My.Literal(name) + ", 1)");
      }
      My.Execute("INSERT INTO artist (artistid, name, verified) VALUES " + artists);
    }
    // The asked raw artist's songs.
    for (int i = 0; i < 5; ++i)
      My.Execute(std::string("INSERT INTO raw_book (chdate, dtf, shard, bookid, artist, song, impid) VALUES "
                             "(NOW(), 46000, 1, 1, '") +
                 AskedName + "', 'Raw Song " + N(i) + "', " + N(++Next) + ")");
    // The guessed artist's songs and their cached, fresh MusicBrainz rows.
    const Int64 a = ++Next;
    My.Execute("INSERT INTO artist (artistid, name, verified) VALUES (" + N(a) + ", '" + GuessArtist +
               "', 0)");
    const double now = static_cast<double>(Z->LocalNow());
    for (int i = 0; i < GuessSongs; ++i) {
      const std::string title = "Guess Song " + N(i);
      Songs.push_back(UTF8ToString(title));
      My.Execute("INSERT INTO song (songid, name, artistid, verified) VALUES (" + N(++Next) + ", '" + title +
                 "', " + N(a) + ", 0)");
      CHL.Execute(
          "INSERT INTO isd_n (chdate, dtf, shard, indexservice, searchedFor, name, nametype, ranking, "
          "name2, nametype2, name_sort, name2_sort) VALUES (now(), " +
          std::to_string(now) + ", 0, 'musicbrainz', '" + GuessArtist + " " + title + "', '" + GuessArtist +
          "', 'artist_of', 0, '" + title + "', 'song_of', '" + GuessArtist + "', '')");
    }
    NamesFile = (std::filesystem::temp_directory_path() /
                 ("zelto-artist-names-" + std::to_string(std::random_device{}()) + ".txt"))
                    .string();
    std::ofstream out(NamesFile, std::ios::binary);
    for (size_t i = 0; i < Names.size(); ++i) out << (i ? "\n" : "") << StringToUTF8(Names[i]);
  }
  ~TGuessBackEnd() { std::filesystem::remove(NamesFile); }
  std::vector<UnicodeString> Songs;
};

std::unique_ptr<TGuessBackEnd> gBackEnd;

TGuessBackEnd& BackEnd() {
  if (!gBackEnd) gBackEnd = std::make_unique<TGuessBackEnd>();
  return *gBackEnd;
}

void BM_SuggestMatchingArtistDeep(benchmark::State& state) {
  TGuessBackEnd& b = BackEnd();
  b.Z->NeedMasterArtistColumns();
  for (auto _ : state)
    benchmark::DoNotOptimize(b.Z->SuggestMatchingArtist(UTF8ToString(AskedName), -1, true));
  state.counters["artists"] = static_cast<double>(b.Names.size());
}
BENCHMARK(BM_SuggestMatchingArtistDeep)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);

void BM_BareLevenshteinWalkReference(benchmark::State& state) {
  TGuessBackEnd& b = BackEnd();
  const UnicodeString lower = LowerCase(UTF8ToString(AskedName));
  for (auto _ : state) {
    Int64 close = 0;
    for (const UnicodeString& name : b.Names)
      if (static_cast<double>(CalcLevenshtein(lower, name)) / static_cast<double>(lower.size()) < 0.6)
        ++close;
    benchmark::DoNotOptimize(close);
  }
}
BENCHMARK(BM_BareLevenshteinWalkReference)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);

void BM_PythonLevenshteinWalkReference(benchmark::State& state) {
  TGuessBackEnd& b = BackEnd();
  constexpr int rounds = 5;
  for (auto _ : state) {
    TProcess p;
    p.Executable = "/usr/bin/python3";
    p.Arguments = {std::string(ZP_BENCH_SUPPORT_DIR) + "/levenshtein_reference.py", AskedName, b.NamesFile,
                   std::to_string(rounds)};
    p.UsePipes = true;
    p.Start();
    std::string out;
    char buf[256];
    while (!p.HasExited() || p.BytesAvailable() > 0) {
      const Int64 n = p.ReadOutput(buf, sizeof buf);
      if (n > 0)
        out.append(buf, static_cast<size_t>(n));
      else if (p.IsRunning())
        p.WaitForActivity(100);
      else
        break;
    }
    for (Int64 n; (n = p.ReadOutput(buf, sizeof buf)) > 0;) out.append(buf, static_cast<size_t>(n));
    if (p.WaitForExit() != 0 || out.empty()) {
      state.SkipWithError(("the python3-levenshtein reference failed: " + out).c_str());
      break;
    }
    state.SetIterationTime(std::stod(out.substr(0, out.find(' '))) / 1e9 / rounds);
  }
}
BENCHMARK(BM_PythonLevenshteinWalkReference)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

void BM_MBGuessArtistFromSongListParallel(benchmark::State& state) {
  TGuessBackEnd& b = BackEnd();
  for (auto _ : state) {
    const UnicodeString guess = b.Z->MB_GuessArtistFromSongList(UTF8ToString(GuessArtist));
    if (guess != UTF8ToString(GuessArtist)) state.SkipWithError("an unexpected guess");
  }
}
BENCHMARK(BM_MBGuessArtistFromSongListParallel)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);

void BM_MBSongLookUpsOneAfterAnotherReference(benchmark::State& state) {
  TGuessBackEnd& b = BackEnd();
  const UnicodeString artist = UTF8ToString(GuessArtist);
  for (auto _ : state) {
    // The same two reads before the look-ups, then the look-ups of the songs read, in row order.
    TDBHolder c = b.Z->NeedRWH(nrBookBuilding, 20);
    benchmark::DoNotOptimize(
        c->o()->FunctionQuery(u"select verified from artist where name='" + artist + u"'", Int64(0)));
    IPtr<IHolder<TSERowSet>> rows = c->o()->ReadQueryH(
        u"select s.name as song from song s join artist a on s.artistid=a.artistid where (a.name) = ('" +
        artist + u"')");
    c = nullptr;
    for (Int64 y = 0; y < rows->o()->GetRowCount(); ++y)
      benchmark::DoNotOptimize(
          b.Z->MB_SimilarArtistNameForSong(artist, rows->o()->GetValues(0, y).AsString(), true));
  }
}
BENCHMARK(BM_MBSongLookUpsOneAfterAnotherReference)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);

}  // namespace
}  // namespace zp

int main(int argc, char** argv) {
  return zp::bench::RunMariaDBBenchmarks(argc, argv, [] { zp::gBackEnd.reset(); });
}
