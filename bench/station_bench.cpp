// The station's venue picker per keystroke, on the tests' private MariaDB server with the station tables:
// 10,000 venues (a tenth with one or two books), a signed-in DJ with a guild show and saved shows. Each
// iteration is one keystroke of typing a venue's name ("t", "th", "the", ... "the rose", then "b" ..
// "bar 7"): StationVenuesToPick through the station data object, the SQL middleware and the stand-in back
// end (in this process), against the same statements (captured from the stand-in's request log) sent
// straight with the MariaDB client library, every cell read. Reported: the mean per keystroke and the
// 95th percentile ("p95_ms"; goal under 30 ms, the budget of the song search).
//
// StationBooks with 200 books (the station's book and 199 of the DJ's library; 50 raw files and 30 songs
// each, rights held by 20 DJs): its five reads (books, rights, owners' names, file counts, song counts)
// through the same road, against the same statements sent straight.
#include <benchmark/benchmark.h>
#include <mysql.h>

#include <algorithm>
#include <chrono>
#include <cstring>

#include "data/middleware/backend_environment.h"
#include "foundation/base/utf.h"
#include "kvnx_standin.h"
#include "show/station/station_books.h"
#include "show/station/station_venues.h"
#include "support/mariadb_bench_env.h"
#include "support/mariadb_direct.h"
#include "support/mariadb_instance.h"
#include "support/station_tables.h"

namespace zp {
namespace {

constexpr int Venues = 10000;

const std::vector<UnicodeString>& Keystrokes() {
  static const std::vector<UnicodeString> keys = [] {
    std::vector<UnicodeString> r;
    for (const UnicodeString word : {u"the rose", u"bar 7", u"karaoke lounge"})
      for (size_t n = 1; n <= word.size(); ++n) r.push_back(word.substr(0, n));
    return r;
  }();
  return keys;
}

// The station tables with the venues, their books and user 7's shows.
const std::string& PickerDatabase() {
  static const std::string name = [] {
    auto& server = test::TMariaDBInstance::Shared();
    const std::string db = server.CreateDatabase("station");
    standin::TMariaDBLink link;
    server.Connect(link, db);
    test::ApplySqlFile(link, ZP_STATION_TABLES_SQL);
    link.Execute(
        "INSERT INTO venue (venueid, name, lat, lon) SELECT seq, CONCAT(ELT(1 + seq % 7, 'The ', 'Old ', "
        "'Karaoke ', 'Blue ', 'Red ', 'Corner ', 'Harbour '), ELT(1 + seq % 11, 'Rose', 'Bar', 'Lounge', "
        "'Anchor', 'Crown', 'Tavern', 'Club', 'Pub', 'Stage', 'Room', 'Inn'), ' ', seq), 40 + seq % 20, "
        "-(seq % 30) FROM seq_1_to_" +
        std::to_string(Venues));
    link.Execute("INSERT INTO book (bookid, name) SELECT seq, CONCAT('Book ', seq) FROM seq_1_to_1500");
    link.Execute("INSERT INTO venuebook SELECT seq * 10, seq FROM seq_1_to_1000");
    link.Execute("INSERT INTO venuebook SELECT seq * 20, 1000 + seq FROM seq_1_to_500");
    link.Execute("INSERT INTO user (userid, nickname) VALUES (7, 'Ann')");
    link.Execute("INSERT INTO guild VALUES (1, 'Crew', 'active')");
    link.Execute(
        "INSERT INTO guild_show (guildid, venueid, bookid, assigned_userid, show_name, day_of_week, "
        "start_time) VALUES (1, 140, 14, 7, 'Friday', 5, '21:00:00')");
    link.Execute(
        "INSERT INTO myshows (showid, userid, venueid, bookid) VALUES (1, 7, 77, NULL), (2, 7, 1540, 3)");
    return db;
  }();
  return name;
}

struct TStationSide {
  standin::TKVNXStandIn StandIn;
  TOwned<TzpTarn> T;
  TStationSide() {
    auto& server = test::TMariaDBInstance::Shared();
    GEnvMySQLLive = u"live.db";
    StandIn.MariaDB = {
        server.Socket(), server.User(), server.Password(), {{"live.db/roke2", PickerDatabase()}}};
    StandIn.Start();
    T.reset(New<TzpTarn>());
    T->Settings.Endpoint = IntToStr(StandIn.Port());
    Tarn = T.get();
    KJSess.SetUserID(7);
    KJSess.SetUserNick(u"Ann");
  }
  ~TStationSide() {
    Tarn = nullptr;
    KJSess.Clear();
  }
};

void ReportPercentile(benchmark::State& state, std::vector<double>& ms) {
  if (ms.empty()) return;
  std::sort(ms.begin(), ms.end());
  state.counters["p95_ms"] = ms[std::min(ms.size() - 1, ms.size() * 95 / 100)];
  state.counters["keystrokes"] = static_cast<double>(ms.size());
}

void BM_StationVenuesToPick(benchmark::State& state) {
  TStationSide side;
  bool mine = false;
  StationVenuesToPick(u"the", mine);  // connection and first read untimed
  const auto& keys = Keystrokes();
  std::vector<double> ms;
  size_t k = 0, rows = 0;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    rows += StationVenuesToPick(keys[k++ % keys.size()], mine).size();
    ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
  }
  benchmark::DoNotOptimize(rows);
  ReportPercentile(state, ms);
}
BENCHMARK(BM_StationVenuesToPick)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3);

// The statements of one keystroke each, as the station sent them.
std::vector<std::vector<std::string>> CapturedStatements() {
  TStationSide side;
  std::vector<std::vector<std::string>> r;
  bool mine = false;
  for (const UnicodeString& key : Keystrokes()) {
    side.StandIn.ClearRequests();
    StationVenuesToPick(key, mine);
    std::vector<std::string> one;
    for (const auto& q : side.StandIn.Requests())
      if (!q.Values.empty() && q.Values[0].IsText()) {
        const std::string s = StringToUTF8(q.Values[0].AsString());
        if (s.rfind("SELECT", 0) == 0) one.push_back(s);
      }
    r.push_back(std::move(one));
  }
  return r;
}

void BM_VenuePickerSelectsDirect(benchmark::State& state) {
  const auto statements = CapturedStatements();
  MYSQL* m = bench::ConnectDirect(state, PickerDatabase());
  if (!m) return;
  std::vector<double> ms;
  size_t k = 0, bytes = 0;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    for (const std::string& q : statements[k++ % statements.size()]) {
      if (!bench::ReadAllDirect(state, m, q, bytes)) break;
    }
    ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
  }
  benchmark::DoNotOptimize(bytes);
  mysql_close(m);
  ReportPercentile(state, ms);
}
BENCHMARK(BM_VenuePickerSelectsDirect)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3);

constexpr int Books = 200;

const std::string& BooksDatabase() {
  static const std::string name = [] {
    auto& server = test::TMariaDBInstance::Shared();
    const std::string db = server.CreateDatabase("books");
    standin::TMariaDBLink link;
    server.Connect(link, db);
    test::ApplySqlFile(link, ZP_STATION_TABLES_SQL);
    const std::string n = std::to_string(Books);
    link.Execute(
        "INSERT INTO book (bookid, name, hidden) SELECT seq, CONCAT('Book ', seq), seq % 50 = 7 FROM "
        "seq_1_to_" +
        n);
    link.Execute("INSERT INTO bookrights SELECT seq, seq, 100 + seq % 20 FROM seq_1_to_" + n);
    link.Execute("INSERT INTO user (userid, nickname) SELECT 100 + seq, CONCAT('DJ ', seq) FROM seq_0_to_19");
    link.Execute(
        "INSERT INTO raw_book_file (bookid, filename, impid, paramfileid) SELECT 1 + seq DIV 50, CONCAT('f', "
        "seq), "
        "CAST(seq % 3 AS SIGNED) - 1, seq FROM seq_0_to_" +
        std::to_string(Books * 50 - 1));
    link.Execute("INSERT INTO booksong (bookid, songid) SELECT 1 + seq DIV 30, seq FROM seq_0_to_" +
                 std::to_string(Books * 30 - 1));
    return db;
  }();
  return name;
}

struct TBooksSide {
  standin::TKVNXStandIn StandIn;
  TOwned<TzpTarn> T;
  TBooksSide() {
    auto& server = test::TMariaDBInstance::Shared();
    GEnvMySQLLive = u"live.db";
    GEnvMySQLPre = u"pre.db";
    StandIn.MariaDB = {server.Socket(),
                       server.User(),
                       server.Password(),
                       {{"live.db/roke2", BooksDatabase()}, {"pre.db/roke2", BooksDatabase()}}};
    StandIn.Start();
    T.reset(New<TzpTarn>());
    T->Settings.Endpoint = IntToStr(StandIn.Port());
    Tarn = T.get();
    KJSess.SetBookID(1);
    std::vector<Int64> ids;
    for (Int64 i = 2; i <= Books; ++i) ids.push_back(i);
    KJSess.SetLibraryBookIDs(ids);
  }
  ~TBooksSide() {
    Tarn = nullptr;
    KJSess.Clear();
  }
};

void BM_StationBooks(benchmark::State& state) {
  TBooksSide side;
  size_t n = StationBooks().size();  // connections and first reads untimed
  for (auto _ : state) n += StationBooks().size();
  benchmark::DoNotOptimize(n);
}
BENCHMARK(BM_StationBooks)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3);

void BM_StationBooksSelectsDirect(benchmark::State& state) {
  std::vector<std::string> statements;
  {
    TBooksSide side;
    side.StandIn.ClearRequests();
    StationBooks();
    for (const auto& q : side.StandIn.Requests())
      if (!q.Values.empty() && q.Values[0].IsText()) {
        const std::string s = StringToUTF8(q.Values[0].AsString());
        if (s.rfind("select", 0) == 0) statements.push_back(s);
      }
  }
  state.counters["statements"] = static_cast<double>(statements.size());
  MYSQL* m = bench::ConnectDirect(state, BooksDatabase());
  if (!m) return;
  size_t bytes = 0;
  for (auto _ : state)
    for (const std::string& q : statements) {
      if (!bench::ReadAllDirect(state, m, q, bytes)) break;
    }
  benchmark::DoNotOptimize(bytes);
  mysql_close(m);
}
BENCHMARK(BM_StationBooksSelectsDirect)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3);

}  // namespace
}  // namespace zp

int main(int argc, char** argv) {
  return zp::bench::RunMariaDBBenchmarks(argc, argv);
}
