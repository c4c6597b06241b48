// The song book's token index over a generated catalogue (1,000,000 songs unless ZP_TOKEN_BENCH_SONGS
// says otherwise) on a private MariaDB server through the stand-in back end, side by side with two
// full-text indexes over the same names:
// - the build: BuildTokenList (the database read, the index and its cache files) against SQLite FTS5
//   (the same artist and title texts inserted in one transaction) and an InnoDB FULLTEXT index added to
//   a table of the same texts on the same server;
// - the load from the cache files against a bare parallel read and line split of the same files, and
//   against the rebuild;
// - query latency p50/p99 over a table of 1- to 3-word and misspelt queries: TokenSearch (the token
//   index, its ranking as it comes) against FTS5 ordered by bm25 and FULLTEXT in boolean mode (every
//   word required), each LIMIT 400;
// - the memory of the loaded index (bytes allocated by the load) and the resident size of the whole
//   process (with the generated names, the in-memory FTS5 database and the stand-in) after it.
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <sqlite3.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "data/middleware/backend_environment.h"
#include "foundation/base/utf.h"
#include "foundation/commands/parallel_loops.h"
#include "foundation/files/folder_operations.h"
#include "kvnx_standin.h"
#include "songbook/vospa_base.h"
#include "support/mariadb_bench_env.h"
#include "support/mariadb_instance.h"
#include "support/test_env.h"

namespace zp {
namespace {

int SongCount() {
  const char* e = std::getenv("ZP_TOKEN_BENCH_SONGS");
  return e && std::atoi(e) > 0 ? std::atoi(e) : 1000000;
}

// Pronounceable made-up words: 400 of two syllables (each in a few thousand songs) and 8000 of three.
std::string Word(std::mt19937& rng, int syllables) {
  static const char* kParts[] = {"ka",  "lo",  "mir", "tes", "van", "qui", "dor", "pel", "zu", "rag",
                                 "nof", "bel", "tri", "sam", "ox",  "wen", "gal", "fyr", "hu", "jot"};
  std::string w;
  for (int i = 0; i < syllables; ++i) w += kParts[rng() % 20];
  return w;
}
std::string Capital(std::string w) {
  w[0] = static_cast<char>(w[0] - 'a' + 'A');
  return w;
}

double Ms(std::chrono::steady_clock::duration d) {
  return std::chrono::duration<double, std::milli>(d).count();
}

// Bytes handed out by malloc and not freed (the heap and mapped blocks).
double AllocatedMiB() {
  const struct mallinfo2 m = mallinfo2();
  return static_cast<double>(m.uordblks + m.hblkhd) / 1048576.0;
}

// The process's page faults (those served without a read) and its CPU time in seconds, in user code and
// in the system (which takes the page faults and the file reads).
struct TUsage {
  double Faults = 0, UserSeconds = 0, SystemSeconds = 0;
  static TUsage Now() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    const auto sec = [](const timeval& t) {
      return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
    };
    return {static_cast<double>(u.ru_minflt), sec(u.ru_utime), sec(u.ru_stime)};
  }
};

Int64 ResidentKiB() {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind("VmRSS:", 0) == 0) return std::atoll(line.c_str() + 6);
  return 0;
}

struct TQuery {
  std::string Kind;
  std::vector<std::string> Words;
  std::string Text() const {
    std::string t;
    for (const auto& w : Words) t += (t.empty() ? "" : " ") + w;
    return t;
  }
};

struct TTokenBench {
  int Songs = SongCount();
  std::string DB;
  standin::TMariaDBLink Link;
  standin::TKVNXStandIn Server;
  TOwned<TzpVospaBase> Z;
  std::vector<std::string> Artists, Titles;
  std::vector<int> ArtistOf;
  std::vector<TQuery> Queries;
  sqlite3* Lite = nullptr;
  double BuildMs = 0;

  TTokenBench() {
    auto& server = test::TMariaDBInstance::Shared();
    DB = server.CreateDatabase("tokens");
    server.Connect(Link, DB);
    Link.Execute("CREATE TABLE artist (artistid BIGINT PRIMARY KEY, name VARCHAR(255), verified INT)");
    Link.Execute(
        "CREATE TABLE song (songid BIGINT PRIMARY KEY, artistid BIGINT, name VARCHAR(255), verified INT)");
    Link.Execute("CREATE TABLE feat (songid BIGINT, artistid BIGINT, ranking BIGINT, KEY (songid))");
    Link.Execute(
        "CREATE TABLE songtext (songid BIGINT PRIMARY KEY, artist VARCHAR(255), title VARCHAR(255)) "
        "ENGINE=InnoDB");
    std::mt19937 rng(17);
    const int artists = std::max(1, Songs / 10);
    std::string values;
    for (int a = 1; a <= artists; ++a) {
      Artists.push_back(Capital(Word(rng, 3)) + " " + Capital(Word(rng, 2 + static_cast<int>(rng() % 2))));
      values += (values.empty() ? "(" : ",(") + std::to_string(a) + ",'" + Artists.back() + "',1)";
      if (a % 5000 == 0 || a == artists) {
        Link.Execute("INSERT INTO artist VALUES " + values);
        values.clear();
      }
    }
    std::string feats, texts;
    for (int s = 1; s <= Songs; ++s) {
      const int words = 1 + static_cast<int>(rng() % 4);
      std::string title;
      for (int w = 0; w < words; ++w)
        title += (w ? " " : "") + Capital(Word(rng, 2 + static_cast<int>(rng() % 2)));
      Titles.push_back(title);
      const int a = 1 + static_cast<int>(rng() % static_cast<unsigned>(artists));
      ArtistOf.push_back(a);
      values +=
          (values.empty() ? "(" : ",(") + std::to_string(s) + "," + std::to_string(a) + ",'" + title + "',1)";
      feats += (feats.empty() ? "(" : ",(") + std::to_string(s) + "," + std::to_string(a) + ",-1)";
      texts += (texts.empty() ? "(" : ",(") + std::to_string(s) + ",'" + Artists[static_cast<size_t>(a - 1)] +
               "','" + title + "')";
      if (s % 5000 == 0 || s == Songs) {
        Link.Execute("INSERT INTO song VALUES " + values);
        Link.Execute("INSERT INTO feat VALUES " + feats);
        Link.Execute("INSERT INTO songtext VALUES " + texts);
        values.clear();
        feats.clear();
        texts.clear();
      }
    }
    MakeQueries(rng);
    SizeBufferPool();
    GEnvMySQLLive = u"live.db";
    Server.MariaDB = {server.Socket(), server.User(), server.Password(), {{"live.db/roke2", DB}}};
    Server.RecordRequests = false;
    Server.Start();
    GCHSearchEnabled = false;
    Z.reset(NewModel());
  }
  ~TTokenBench() {
    if (Lite) sqlite3_close(Lite);
    DeleteFolder(TokenFolder(), true);
  }
  // ZP_TOKEN_BENCH_POOL_MIB (unset: the test server's own 64 MiB) sizes the server's buffer pool, for
  // runs where the catalogue's tables are to be held in memory as on a song-book server of that size.
  // The resize runs in the background; its status says when it is done.
  void SizeBufferPool() {
    const char* e = std::getenv("ZP_TOKEN_BENCH_POOL_MIB");
    if (!e || std::atoll(e) <= 0) return;
    Link.Execute("SET GLOBAL innodb_buffer_pool_size=" + std::to_string(std::atoll(e) * 1048576));
    for (int i = 0; i < 600; ++i) {
      const auto st = Link.Query("SHOW STATUS LIKE 'Innodb_buffer_pool_resize_status'");
      if (st.Rows.empty() || !st.Rows[0][1] || st.Rows[0][1]->find("Completed") != std::string::npos ||
          st.Rows[0][1]->empty())
        break;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    const auto size = Link.Query("SELECT @@innodb_buffer_pool_size");
    std::fprintf(stderr, "buffer pool: %s bytes\n", size.Rows[0][0] ? size.Rows[0][0]->c_str() : "?");
  }
  TzpVospaBase* NewModel() {
    TzpVospaBase* z = New<TzpVospaBase>();
    z->Settings.Endpoint = IntToStr(Server.Port());
    return z;
  }
  static std::vector<std::string> Split(const std::string& s) {
    std::vector<std::string> out;
    size_t start = 0;
    for (;;) {
      const size_t e = s.find(' ', start);
      out.push_back(s.substr(start, e == std::string::npos ? std::string::npos : e - start));
      if (e == std::string::npos) return out;
      start = e + 1;
    }
  }
  static std::string Lower(std::string s) {
    for (char& c : s) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
    return s;
  }
  // Ten queries of each kind, from songs of the catalogue.
  void MakeQueries(std::mt19937& rng) {
    for (int i = 0; i < 40; ++i) {
      const size_t s = rng() % Titles.size();
      const auto title = Split(Lower(Titles[s]));
      const auto artist = Split(Lower(Artists[static_cast<size_t>(ArtistOf[s] - 1)]));
      TQuery q;
      switch (i % 4) {
        case 0:
          q = {"1 word", {title[0]}};
          break;
        case 1:
          q = {"2 words", {artist[0], title[0]}};
          break;
        case 2:
          q = {"3 words", {artist[0], artist[1], title[0]}};
          break;
        default: {
          // The longest word with one letter changed in its middle.
          std::string w = *std::max_element(
              title.begin(), title.end(),
              [](const std::string& a, const std::string& b) { return a.size() < b.size(); });
          w[w.size() / 2] = w[w.size() / 2] == 'x' ? 'y' : 'x';
          q = {"misspelt", {artist[0], w}};
        }
      }
      Queries.push_back(q);
    }
  }
};

std::unique_ptr<TTokenBench> gBench;
TTokenBench& Bench() {
  if (!gBench) gBench = std::make_unique<TTokenBench>();
  return *gBench;
}

void Percentiles(benchmark::State& state, std::vector<double> ms, double found) {
  std::sort(ms.begin(), ms.end());
  auto at = [&](double p) {
    return ms[std::min(ms.size() - 1, static_cast<size_t>(p * static_cast<double>(ms.size())))];
  };
  state.counters["p50_ms"] = at(0.5);
  state.counters["p99_ms"] = at(0.99);
  state.counters["max_ms"] = ms.back();
  state.counters["hits/query"] = found;
}

// Rounds over the query table per query row; ZP_TOKEN_BENCH_ROUNDS sets more, for a profile of the queries.
int Rounds() {
  const char* e = std::getenv("ZP_TOKEN_BENCH_ROUNDS");
  return e && std::atoi(e) > 0 ? std::atoi(e) : 5;
}
const int kRounds = Rounds();

// ZP_TOKEN_BENCH_SLOWEST=n prints the n slowest queries of a query row to stderr: each query's slowest
// and middle time over the rounds, the rows it gave (at most 400) and, where the row knows it, the
// results before that limit. ms and rows hold one entry per query and round, in the order run.
void PrintSlowest(const char* row, const std::vector<TQuery>& queries, const std::vector<double>& ms,
                  const std::vector<double>& rows, const std::vector<double>& all = {}) {
  const char* e = std::getenv("ZP_TOKEN_BENCH_SLOWEST");
  const int n = e ? std::atoi(e) : 0;
  if (n <= 0 || queries.empty()) return;
  struct TSlow {
    size_t Query;
    double Max, Median;
  };
  std::vector<TSlow> slow;
  for (size_t q = 0; q < queries.size(); ++q) {
    std::vector<double> t;
    for (size_t i = q; i < ms.size(); i += queries.size()) t.push_back(ms[i]);
    std::sort(t.begin(), t.end());
    slow.push_back({q, t.back(), t[t.size() / 2]});
  }
  std::sort(slow.begin(), slow.end(), [](const TSlow& a, const TSlow& b) { return a.Max > b.Max; });
  std::fprintf(stderr, "slowest queries of %s:\n", row);
  for (size_t i = 0; i < slow.size() && i < static_cast<size_t>(n); ++i) {
    const size_t q = slow[i].Query;
    std::fprintf(stderr, "  %8.3f ms max %8.3f ms median  %5.0f rows", slow[i].Max, slow[i].Median, rows[q]);
    if (!all.empty()) std::fprintf(stderr, " %7.0f results", all[q]);
    std::fprintf(stderr, "  %-8s \"%s\"\n", queries[q].Kind.c_str(), queries[q].Text().c_str());
  }
}

// ---- builds ----

// ZP_TOKEN_BENCH_FILE_ITEMS (unset: the build's own figure) sets how many associations a bucket gains
// before the build writes them while the rows still come in; a figure above any bucket's size leaves
// all the writing to the end, for a comparison of the two.
void SetBuildFileItems() {
  const char* e = std::getenv("ZP_TOKEN_BENCH_FILE_ITEMS");
  if (e && std::atoll(e) > 0) GTokenBuildFileItems = std::atoll(e);
}

void BM_Build_TokenIndex(benchmark::State& state) {
  TTokenBench& b = Bench();
  SetBuildFileItems();
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    b.Z->BuildTokenList(nullptr, false, 0);
    b.BuildMs = Ms(std::chrono::steady_clock::now() - t0);
  }
  state.counters["songs"] = b.Songs;
  state.counters["associations"] = static_cast<double>(CountTokenIndex(b.Z->TokenLists).Associations);
}
BENCHMARK(BM_Build_TokenIndex)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

// The queries of BM_Query_TokenIndex (below, on the index loaded from the cache) on the index the build
// just made, before anything else runs: the two indexes hold the same associations in the same order,
// so the rows compare their memory alone.
void QueryTokenIndex(benchmark::State& state, const char* row);
void BM_Query_TokenIndexJustBuilt(benchmark::State& state) {
  if (Bench().BuildMs == 0) {
    state.SkipWithError("no build ran before (BM_Build_TokenIndex)");
    return;
  }
  QueryTokenIndex(state, "BM_Query_TokenIndexJustBuilt");
}
BENCHMARK(BM_Query_TokenIndexJustBuilt)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

// The statement of the build's database read over the whole catalogue.
const char* const kBuildReadSQL =
    "select s.verified as sver, a.verified as aver, s.name as finsong, s.songid as songid, "
    "s.artistid as artistid, a.name as finartist, f.ranking as ranking, 0 as bookid from song s join feat f "
    "on f.songid=s.songid join artist a on a.artistid=f.artistid where a.verified=1 and s.verified=1 order "
    "by finartist, finsong";

// The build's database read alone (the same statement on the same kind of connection).
void BM_Build_DatabaseReadAlone(benchmark::State& state) {
  TTokenBench& b = Bench();
  Int64 rows = 0;
  for (auto _ : state)
    rows = b.Z->NeedRWH(nrSearch, 0)->o()->ReadQueryH(UTF8ToString(kBuildReadSQL))->o()->GetRowCount();
  state.counters["rows"] = static_cast<double>(rows);
}
BENCHMARK(BM_Build_DatabaseReadAlone)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

// The same statement straight on the server through the client library, its rows fetched as they come
// and dropped: the server's own join and sort, what the read above cannot go below.
void BM_Build_DatabaseQueryOnServer(benchmark::State& state) {
  TTokenBench& b = Bench();
  Int64 rows = 0;
  for (auto _ : state) {
    rows = 0;
    b.Link.QueryEach(kBuildReadSQL, nullptr, [&](const std::vector<std::optional<std::string_view>>&) {
      ++rows;
      return true;
    });
  }
  state.counters["rows"] = static_cast<double>(rows);
}
BENCHMARK(BM_Build_DatabaseQueryOnServer)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

void BM_Build_SQLiteFTS5(benchmark::State& state) {
  TTokenBench& b = Bench();
  for (auto _ : state) {
    if (b.Lite) sqlite3_close(b.Lite);
    sqlite3_open(":memory:", &b.Lite);
    if (sqlite3_exec(b.Lite, "CREATE VIRTUAL TABLE songs USING fts5(artist, title)", nullptr, nullptr,
                     nullptr) != SQLITE_OK) {
      state.SkipWithError("this SQLite has no FTS5");
      return;
    }
    sqlite3_exec(b.Lite, "BEGIN", nullptr, nullptr, nullptr);
    sqlite3_stmt* ins = nullptr;
    sqlite3_prepare_v2(b.Lite, "INSERT INTO songs(rowid, artist, title) VALUES (?, ?, ?)", -1, &ins, nullptr);
    for (size_t s = 0; s < b.Titles.size(); ++s) {
      const std::string& artist = b.Artists[static_cast<size_t>(b.ArtistOf[s] - 1)];
      sqlite3_bind_int64(ins, 1, static_cast<sqlite3_int64>(s + 1));
      sqlite3_bind_text(ins, 2, artist.data(), static_cast<int>(artist.size()), SQLITE_STATIC);
      sqlite3_bind_text(ins, 3, b.Titles[s].data(), static_cast<int>(b.Titles[s].size()), SQLITE_STATIC);
      sqlite3_step(ins);
      sqlite3_reset(ins);
    }
    sqlite3_finalize(ins);
    sqlite3_exec(b.Lite, "COMMIT", nullptr, nullptr, nullptr);
  }
}
BENCHMARK(BM_Build_SQLiteFTS5)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

void BM_Build_MariaDBFullText(benchmark::State& state) {
  TTokenBench& b = Bench();
  for (auto _ : state) b.Link.Execute("ALTER TABLE songtext ADD FULLTEXT INDEX ft (artist, title)");
}
BENCHMARK(BM_Build_MariaDBFullText)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

// ---- loading the cache ----

void BM_Load_TokenIndexFromCache(benchmark::State& state) {
  TTokenBench& b = Bench();
  double loadMs = 0;
  for (auto _ : state) {
    b.Z.reset(b.NewModel());  // the built index goes first, so that the sizes are the loaded one's
    malloc_trim(0);
    const double before = AllocatedMiB();
    const TUsage used = TUsage::Now();
    const auto t0 = std::chrono::steady_clock::now();
    if (!b.Z->LoadTokenLists(nullptr)) state.SkipWithError("the cache did not load");
    loadMs = Ms(std::chrono::steady_clock::now() - t0);
    const TUsage after = TUsage::Now();
    state.counters["page_faults"] = after.Faults - used.Faults;
    state.counters["user_s"] = after.UserSeconds - used.UserSeconds;
    state.counters["system_s"] = after.SystemSeconds - used.SystemSeconds;
    // The time is the load alone: freeing the index built before is not part of it.
    state.SetIterationTime(loadMs / 1000.0);
    state.counters["index_MiB"] = AllocatedMiB() - before;
  }
  malloc_trim(0);
  // The whole process: the index, the generated names, the in-memory FTS5 database and the stand-in.
  state.counters["resident_MiB"] = static_cast<double>(ResidentKiB()) / 1024;
  state.counters["rebuild/load"] = b.BuildMs / loadMs;
}
BENCHMARK(BM_Load_TokenIndexFromCache)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);

void BM_Load_BareParallelReadAndLineSplit(benchmark::State& state) {
  const UnicodeString folder = TokenFolder();
  Int64 lines = 0;
  for (auto _ : state) {
    std::atomic<Int64> total{0};
    ForX(0, TokenBucketCount, 1, 1,
         [&](Int64 i) {
           std::FILE* f = std::fopen(StringToUTF8(folder + IntToStr(i) + u".txt").c_str(), "rb");
           if (!f) return;
           std::fseek(f, 0, SEEK_END);
           std::string data(static_cast<size_t>(std::ftell(f)), '\0');
           std::fseek(f, 0, SEEK_SET);
           data.resize(std::fread(data.data(), 1, data.size(), f));
           std::fclose(f);
           std::vector<std::string_view> split;
           std::string_view rest(data);
           while (!rest.empty()) {
             const size_t e = rest.find('\n');
             split.push_back(rest.substr(0, e));
             rest = e == std::string_view::npos ? std::string_view() : rest.substr(e + 1);
           }
           total += static_cast<Int64>(split.size());
         },
         {});
    lines = total.load();
  }
  state.counters["lines"] = static_cast<double>(lines);
}
BENCHMARK(BM_Load_BareParallelReadAndLineSplit)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// ---- queries ----

void QueryTokenIndex(benchmark::State& state, const char* row) {
  TTokenBench& b = Bench();
  std::vector<double> ms, rows(b.Queries.size()), all(b.Queries.size());
  double found = 0;
  const TUsage used = TUsage::Now();
  for (auto _ : state)
    for (int r = 0; r < kRounds; ++r)
      for (size_t i = 0; i < b.Queries.size(); ++i) {
        const UnicodeString text = UTF8ToString(b.Queries[i].Text());
        const auto t0 = std::chrono::steady_clock::now();
        TKSearchResults res = b.Z->TokenSearch(text, false);
        const NativeInt n = std::min<NativeInt>(res.Count, 400);
        ms.push_back(Ms(std::chrono::steady_clock::now() - t0));
        found += static_cast<double>(n);
        rows[i] = static_cast<double>(n);
        all[i] = static_cast<double>(res.Count);
      }
  state.counters["page_faults"] = TUsage::Now().Faults - used.Faults;
  PrintSlowest(row, b.Queries, ms, rows, all);
  Percentiles(state, ms, found / static_cast<double>(ms.size()));
}
void BM_Query_TokenIndex(benchmark::State& state) {
  QueryTokenIndex(state, "BM_Query_TokenIndex");
}
BENCHMARK(BM_Query_TokenIndex)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

void BM_Query_SQLiteFTS5_bm25(benchmark::State& state) {
  TTokenBench& b = Bench();
  if (!b.Lite) {
    state.SkipWithError("no FTS5 index");
    return;
  }
  sqlite3_stmt* st = nullptr;
  sqlite3_prepare_v2(b.Lite, "SELECT rowid FROM songs WHERE songs MATCH ? ORDER BY bm25(songs) LIMIT 400", -1,
                     &st, nullptr);
  std::vector<double> ms, rows(b.Queries.size());
  double found = 0;
  for (auto _ : state)
    for (int r = 0; r < kRounds; ++r)
      for (size_t i = 0; i < b.Queries.size(); ++i) {
        const TQuery& q = b.Queries[i];
        std::string match;
        for (const auto& w : q.Words) match += (match.empty() ? "\"" : " \"") + w + "\"";
        const auto t0 = std::chrono::steady_clock::now();
        sqlite3_bind_text(st, 1, match.data(), static_cast<int>(match.size()), SQLITE_TRANSIENT);
        int n = 0;
        while (sqlite3_step(st) == SQLITE_ROW) ++n;
        sqlite3_reset(st);
        ms.push_back(Ms(std::chrono::steady_clock::now() - t0));
        found += n;
        rows[i] = n;
      }
  sqlite3_finalize(st);
  PrintSlowest("BM_Query_SQLiteFTS5_bm25", b.Queries, ms, rows);
  Percentiles(state, ms, found / static_cast<double>(ms.size()));
}
BENCHMARK(BM_Query_SQLiteFTS5_bm25)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

void BM_Query_MariaDBFullTextBoolean(benchmark::State& state) {
  TTokenBench& b = Bench();
  std::vector<double> ms;
  double found = 0;
  for (auto _ : state)
    for (int r = 0; r < kRounds; ++r)
      for (const TQuery& q : b.Queries) {
        std::string against;
        for (const auto& w : q.Words) against += (against.empty() ? "+" : " +") + w;
        const std::string sql = "SELECT songid FROM songtext WHERE MATCH(artist, title) AGAINST (" +
                                b.Link.Literal(against) + " IN BOOLEAN MODE) LIMIT 400";
        const auto t0 = std::chrono::steady_clock::now();
        const auto rows = b.Link.Query(sql);
        ms.push_back(Ms(std::chrono::steady_clock::now() - t0));
        found += static_cast<double>(rows.Rows.size());
      }
  Percentiles(state, ms, found / static_cast<double>(ms.size()));
}
BENCHMARK(BM_Query_MariaDBFullTextBoolean)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

}  // namespace
}  // namespace zp

int main(int argc, char** argv) {
  return zp::bench::RunMariaDBBenchmarks(argc, argv, [] { zp::gBench.reset(); });
}
