// The host's online karaoke search, SearchKJ, with 401 results over a generated catalogue (100,000 songs
// of 10,000 artists; ZELTO_BENCH_SONGS sets another count; 401 of the songs are "Doctor" songs with two
// params files each in book 3 and one in book 5, every file with a report) through the stand-in back end
// on a private MariaDB server. The column-store search statement itself is answered by the stand-in's
// script with the 401 songs: no column store here runs it (stem, jaroWinklerSimilarity, tokenbf_v1), so
// its own latency is not measured. Side by side: the call (which reads the files of all its songs in one
// statement), the per-song file look-ups on two workers (one query per song, as the call made them
// before), and one batched query over the same song ids (the reference).
#include <benchmark/benchmark.h>

#include <cstdlib>

#include "data/middleware/backend_environment.h"
#include "data/rowset/row_set.h"
#include "foundation/base/utf.h"
#include "foundation/commands/parallel_loops.h"
#include "kvnx_standin.h"
#include "songbook/quandrel.h"
#include "support/mariadb_bench_env.h"
#include "support/mariadb_instance.h"
#include "support/test_env.h"

namespace zp {
namespace {

constexpr Int64 kHits = 401;

Int64 Songs() {
  const char* v = std::getenv("ZELTO_BENCH_SONGS");
  return v && *v ? std::atoll(v) : 100000;
}

struct TSearchBackEnd {
  std::string Master;
  standin::TKVNXStandIn Server;
  TOwned<TzpQuandrel> Z;
  standin::TMariaDBLink Link;
  Int64 SongCount = Songs();
  std::vector<Int64> HitIDs;

  TSearchBackEnd() {
    auto& server = test::TMariaDBInstance::Shared();
    Master = server.CreateDatabase("search");
    server.Connect(Link, Master);
    Link.Execute("ALTER DATABASE `" + Master + "` CHARACTER SET utf8mb4 COLLATE utf8mb4_general_ci");
    Link.Execute(
        "CREATE TABLE song (songid BIGINT PRIMARY KEY, artistid BIGINT, name VARCHAR(255), verified TINYINT, "
        "featnames VARCHAR(255), KEY (artistid))");
    Link.Execute("CREATE TABLE artist (artistid BIGINT PRIMARY KEY, name VARCHAR(255), verified TINYINT)");
    Link.Execute(
        "CREATE TABLE booksong (bookid BIGINT, songid BIGINT, PRIMARY KEY (bookid, songid), KEY (songid))");
    Link.Execute(
        "CREATE TABLE raw_book_file (bookid BIGINT, filename VARCHAR(255), paramfileid BIGINT, KEY "
        "(filename), "
        "KEY (bookid))");
    Link.Execute(
        "CREATE TABLE raw_file_match2 (filename VARCHAR(255), songid BIGINT, KEY (songid), KEY (filename))");
    Link.Execute(
        "CREATE TABLE file_report_aggregate (filename VARCHAR(255), checksum VARCHAR(64), preferred INT, "
        "corrupt "
        "INT, toolong INT, abridged INT, poorlyrics INT, poormusic INT, solo INT, duet INT, misfiled INT, "
        "KEY "
        "(filename, checksum))");
    const std::string n = std::to_string(SongCount);
    // Every song n / kHits-th song is a "Doctor" song: those are the search's hits.
    const std::string step = std::to_string(SongCount / kHits);
    Link.Execute("INSERT INTO artist SELECT seq, CONCAT('Artist ', seq), 1 FROM seq_1_to_10000");
    Link.Execute("INSERT INTO song SELECT seq, 1 + seq % 10000, IF(seq % " + step +
                 " = 0, CONCAT('Doctor ', seq), CONCAT('Song ', seq)), 1, '' FROM seq_1_to_" + n);
    Link.Execute("INSERT INTO booksong SELECT 3, seq FROM seq_1_to_" + n);
    // Two files in book 3 and one in book 5 of each song; the files of a song are named after it.
    Link.Execute(
        "INSERT INTO raw_book_file SELECT IF(k = 2, 5, 3), CONCAT('f', s.seq, '-', k), s.seq * 10 + k FROM "
        "seq_1_to_" +
        n + " s JOIN (SELECT seq AS k FROM seq_0_to_2) ks");
    Link.Execute("INSERT INTO raw_file_match2 SELECT CONCAT('f', s.seq, '-', k), s.seq FROM seq_1_to_" + n +
                 " s JOIN (SELECT seq AS k FROM seq_0_to_2) ks");
    Link.Execute(
        "INSERT INTO file_report_aggregate SELECT CONCAT('f', s.seq, '-', k), CONCAT('sum', s.seq * 10 + k), "
        "0, "
        "k = 1, 0, 0, 0, 0, 0, 0, 0 FROM seq_1_to_" +
        n + " s JOIN (SELECT seq AS k FROM seq_0_to_2) ks WHERE s.seq % " + step + " = 0");
    for (Int64 i = 1; static_cast<Int64>(HitIDs.size()) < kHits; ++i)
      HitIDs.push_back(i * (SongCount / kHits));

    GEnvMySQLPre = u"pre.db";
    GEnvMySQLLive = u"live.db";
    for (size_t i = 0; i < 4; ++i) GEnvCHHosts[i] = u"n" + IntToStr(static_cast<Int64>(i)) + u".ch";
    Server.MariaDB = {server.Socket(),
                      server.User(),
                      server.Password(),
                      {{"pre.db/roke2", Master}, {"live.db/roke2", Master}, {"n0.ch/roke", Master}}};
    // The column-store search answers the 401 songs, best first.
    standin::TScriptRule search;
    search.Pattern = "^WITH ";
    search.Fields = {{u"etype", ftInteger},     {u"eid", ftLargeint},  {u"songid", ftLargeint},
                     {u"artistid", ftLargeint}, {u"pop", ftLargeint},  {u"score", ftFloat},
                     {u"final", ftFloat},       {u"display", ftString}};
    double score = 1.2;
    for (Int64 id : HitIDs) {
      search.Rows.push_back({Variant(Integer(1)), Variant(id), Variant(id), Variant(1 + id % 10000),
                             Variant(Int64(3)), Variant(score), Variant(score), Variant(u"Doctor")});
      score -= 0.001;
    }
    Server.AddRule(search);
    Server.RulesBeforeMariaDB = true;
    Server.RecordRequests = false;
    Server.Start();
    Z.reset(New<TzpQuandrel>());
    Z->Settings.Endpoint = IntToStr(Server.Port());
  }
  ~TSearchBackEnd() {
    Z.reset();
    Server.Stop();
  }
};

std::unique_ptr<TSearchBackEnd> gBackEnd;

TSearchBackEnd& BackEnd() {
  if (!gBackEnd) gBackEnd = std::make_unique<TSearchBackEnd>();
  return *gBackEnd;
}

UnicodeString Checksum(Int64 paramFileID) {
  return u"sum" + IntToStr(paramFileID);
}

void BM_SearchKJ401(benchmark::State& state) {
  TSearchBackEnd& b = BackEnd();
  size_t entries = 0, files = 0;
  for (auto _ : state) {
    const TBookSearchResults r = b.Z->SearchKJ({3}, u"doctor", &Checksum);
    entries = r.Entries.size();
    files = 0;
    for (const auto& e : r.Entries) files += e.Files.size();
  }
  state.counters["entries"] = static_cast<double>(entries);
  state.counters["files"] = static_cast<double>(files);
  state.SetLabel("column-store statement scripted (no column store here runs it)");
}
BENCHMARK(BM_SearchKJ401)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);

// The file look-ups one query per song on two workers (ResolveBSRParamFile for each song).
void BM_PerSongLookups2Workers(benchmark::State& state) {
  TSearchBackEnd& b = BackEnd();
  std::atomic<Int64> rows{0};
  for (auto _ : state) {
    rows = 0;
    ForX(
        0, kHits - 1, 1,
        [&](Int64 i) {
          TBookSearchResult e;
          e.SongID = b.HitIDs[static_cast<size_t>(i)];
          b.Z->ResolveBSRParamFile(std::vector<Int64>{3}, e);
          rows += static_cast<Int64>(e.Files.size());
        },
        TForXOptions{fxEndInclusive, fxRaiseExceptions, fxLimit2Threads});
  }
  state.counters["files"] = static_cast<double>(rows.load());
}
BENCHMARK(BM_PerSongLookups2Workers)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);

// The call's read of the file reports alone (one query over the 401 book and song pairs).
void BM_FileReports401(benchmark::State& state) {
  TSearchBackEnd& b = BackEnd();
  const std::vector<Int64> books(b.HitIDs.size(), 3);
  Int64 rows = 0;
  for (auto _ : state) rows = b.Z->GetFileReports(books, b.HitIDs)->o()->GetRowCount();
  state.counters["reports"] = static_cast<double>(rows);
}
BENCHMARK(BM_FileReports401)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);

// The reference: one query over the same song ids.
void BM_OneBatchedQuery(benchmark::State& state) {
  TSearchBackEnd& b = BackEnd();
  UnicodeString ids;
  for (Int64 id : b.HitIDs) ids += (ids.empty() ? u"" : u",") + IntToStr(id);
  Int64 rows = 0;
  for (auto _ : state) {
    auto h = b.Z->NeedDBH(nrBookBuilding, 20)
                 ->o()
                 ->ReadQueryH(
                     u"select paramfileid, rbf.bookid as bookid, s.songid as songid, s.name as songname, "
                     u"a.name as "
                     u"artistname, s.featnames as featnames, rbf.filename from raw_book_file rbf join "
                     u"raw_file_match2 "
                     u"rfm on rbf.filename=rfm.filename join song s on rfm.songid=s.songid join artist a on "
                     u"s.artistid=a.artistid where s.songid in (" +
                     ids + u") and rbf.bookid in (3)");
    rows = h->o()->GetRowCount();
  }
  state.counters["files"] = static_cast<double>(rows);
}
BENCHMARK(BM_OneBatchedQuery)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);

}  // namespace
}  // namespace zp

int main(int argc, char** argv) {
  return zp::bench::RunMariaDBBenchmarks(argc, argv, [] { zp::gBackEnd.reset(); });
}
