// The song books' upkeep on the schema the upgrade makes, through the stand-in back end on a private
// MariaDB server, each beside a reference run in the same program:
// - RefileBookFilings at once with 1,000 references (a book of 1,000 filed raw entries, 100 artists, a
//   correction renaming every artist, so each refile files the entries under the other name), against
//   every statement it sent (reads and writes, in order) replayed through the `mariadb` client over one
//   connection;
// - RestoreFromArchive of 100,000 rows (50,000 artists and 50,000 songs the master lacks) from an archive
//   database of the master's name on a host of its own, against INSERT IGNORE ... SELECT of the same rows
//   between the two databases on one connection.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "foundation/base/tick_count.h"
#include "foundation/base/utf.h"
#include "songbook/ingest/book_upkeep.h"
#include "support/mariadb_bench_env.h"
#include "support/mariadb_instance.h"
#include "support/songbook_standin.h"

namespace zp {
namespace {

constexpr Int64 kBook = 9200001, kRefs = 1000, kRestoreHalf = 50000, kFirstArtist = 70000000;

struct TUpkeepBackEnd {
  bench::TSongbookStandIn SB;
  standin::TMariaDBLink Link;
  std::string Archive;
  std::vector<TBookFilingRef> Refs;
  std::vector<UnicodeString> Statements;
  int Round = 0;

  TUpkeepBackEnd() {
    SB.Z->UpgradeDB();
    SB.Server.FreshInstall = false;
    SB.Z->UseMemoryLookups = true;
    auto& server = test::TMariaDBInstance::Shared();
    server.Connect(Link, SB.Master);
    Archive = bench::GeneralDatabase("archive");
    for (const char* t : {"artist", "song", "feat", "filings", "booksong", "impstatus"})
      Link.Execute("CREATE TABLE `" + Archive + "`." + t + " LIKE " + t);
    SB.Server.Stop();
    SB.Server.MariaDB.HostMap["archive.db/roke2"] = Archive;
    SB.Server.Start();
    SB.Z->Settings.Endpoint = IntToStr(SB.Server.Port());
    SB.Z->DrainConnectionPools();
    Link.Execute("INSERT IGNORE INTO book (bookid, name, reputation) VALUES (" + std::to_string(kBook) +
                 ", 'Refile bench', 1)");
    // The book's entries, filed once.
    std::string rows;
    for (Int64 i = 0; i < kRefs; ++i) {
      const Int64 impid = 80000000 + i;
      rows += std::string(i ? "," : "") + "(NOW(), 46000, " + std::to_string(kBook) + ", " +
              std::to_string(kBook) + ", 'Rb Artist " + std::to_string(i % 100) + "', 'Rb Song " +
              std::to_string(i) + "', " + std::to_string(impid) + ")";
      Refs.push_back({kBook, impid, u""});
    }
    Link.Execute("INSERT INTO raw_book (chdate, dtf, shard, bookid, artist, song, impid) VALUES " + rows);
    SB.Z->ProcessAllPendingRawBookRecords(kBook, u"");
    // The archive's rows.
    std::string artists, songs;
    for (Int64 i = 0; i < kRestoreHalf; ++i) {
      const std::string a = std::to_string(kFirstArtist + i);
      artists += std::string(i ? "," : "") + "(NOW(), 46000.5, " + a + ", " + a + ", 'Ar Artist " + a +
                 "', 'ar artist " + a + "', 1)";
      songs += std::string(i ? "," : "") + "(NOW(), 46000.5, " + a + ", " +
               std::to_string(kFirstArtist * 2 + i) + ", 'Ar Song " + a + "', " + a + ", 1)";
    }
    Link.Execute("INSERT INTO `" + Archive +
                 "`.artist (chdate, dtf, shard, artistid, name, altname, verified) "
                 "VALUES " +
                 artists);
    Link.Execute("INSERT INTO `" + Archive +
                 "`.song (chdate, dtf, shard, songid, name, artistid, verified) VALUES " + songs);
  }
  // Every other round a correction turns each artist of the book into its other spelling, so that each
  // refile moves the entries.
  void NextCorrection() {
    Link.Execute("DELETE FROM correction WHERE fixin LIKE 'Rb Artist %'");
    if (Round++ % 2) return;
    std::string rows;
    for (int i = 0; i < 100; ++i)
      rows += std::string(i ? "," : "") + "(NOW(), 46000, 0, " + std::to_string(90000000 + Round * 100 + i) +
              ", 'artist', 'Rb Artist " + std::to_string(i) + "', 'Rc Artist " + std::to_string(i) +
              "', 1, NULL, 0, 0, 0, 0.5)";
    Link.Execute("INSERT INTO correction VALUES " + rows);
  }
  void EmptyRestored() {
    Link.Execute("DELETE FROM song WHERE songid >= " + std::to_string(kFirstArtist * 2));
    Link.Execute("DELETE FROM artist WHERE artistid >= " + std::to_string(kFirstArtist) + " AND artistid < " +
                 std::to_string(kFirstArtist + kRestoreHalf));
  }
  // The statements in a file, sent by the client over one connection; its wall time in seconds.
  double RunClient(const std::vector<UnicodeString>& statements) {
    const std::filesystem::path file = std::filesystem::temp_directory_path() / "zelto_refile_bench.sql";
    {
      std::ofstream out(file);
      for (const UnicodeString& s : statements) out << StringToUTF8(s) << ";\n";
    }
    auto& server = test::TMariaDBInstance::Shared();
    // The password in an option file of the owner's only, never on the command line.
    const std::filesystem::path options = std::filesystem::temp_directory_path() / "zelto_refile_bench.cnf";
    {
      std::ofstream out(options);
      std::filesystem::permissions(options,
                                   std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
      out << "[client]\nuser=" << server.User() << "\npassword=" << server.Password()
          << "\nsocket=" << server.Socket() << "\n";
    }
    // --force: a write the run made (a new artist's or song's insert) fails here on its key and the replay
    // goes on, as the run would have.
    const std::string cmd = "mariadb --defaults-extra-file=" + options.string() + " --force " + SB.Master +
                            " < " + file.string() + " > /dev/null 2>&1";
    const Int64 t0 = GetTicker();
    const int rc = std::system(cmd.c_str());
    const double seconds = static_cast<double>(GetTicker() - t0) / 1000.0;
    std::filesystem::remove(file);
    std::filesystem::remove(options);
    (void)rc;
    return seconds;
  }
};

std::unique_ptr<TUpkeepBackEnd> gBackEnd;

TUpkeepBackEnd& BackEnd() {
  if (!gBackEnd) gBackEnd = std::make_unique<TUpkeepBackEnd>();
  return *gBackEnd;
}

void BM_RefileImmediate(benchmark::State& state) {
  TUpkeepBackEnd& b = BackEnd();
  for (auto _ : state) {
    state.PauseTiming();
    b.NextCorrection();
    b.SB.Server.ClearRequests();
    b.SB.Server.RecordRequests = true;
    state.ResumeTiming();
    const LongInt n = b.SB.Z->RefileBookFilings(b.Refs, true);
    state.PauseTiming();
    if (n != kRefs) state.SkipWithError("not every reference was refiled");
    b.SB.Server.RecordRequests = false;
    b.Statements.clear();
    for (const auto& q : b.SB.Server.Requests())
      if ((q.Function == 0x1113 || q.Function == 0x1114 || q.Function == 0x1111) && !q.Values.empty())
        b.Statements.push_back(q.Values[0].AsString());
    b.SB.Server.ClearRequests();
    state.ResumeTiming();
  }
  state.counters["statements"] = static_cast<double>(b.Statements.size());
}
BENCHMARK(BM_RefileImmediate)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(4);

void BM_RefileStatementsThroughClient(benchmark::State& state) {
  TUpkeepBackEnd& b = BackEnd();
  if (b.Statements.empty()) {
    state.SkipWithError("run BM_RefileImmediate first");
    return;
  }
  for (auto _ : state) {
    state.SetIterationTime(b.RunClient(b.Statements));
  }
  state.counters["statements"] = static_cast<double>(b.Statements.size());
}
BENCHMARK(BM_RefileStatementsThroughClient)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(4);

void BM_RestoreFromArchive(benchmark::State& state) {
  TUpkeepBackEnd& b = BackEnd();
  for (auto _ : state) {
    state.PauseTiming();
    b.EmptyRestored();
    state.ResumeTiming();
    b.SB.Z->RestoreFromArchive(u"archive.db");
  }
  state.counters["rows_per_s"] =
      benchmark::Counter(static_cast<double>(2 * kRestoreHalf), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_RestoreFromArchive)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_InsertIgnoreSelectBetweenDatabases(benchmark::State& state) {
  TUpkeepBackEnd& b = BackEnd();
  for (auto _ : state) {
    state.PauseTiming();
    b.EmptyRestored();
    state.ResumeTiming();
    for (const char* t : {"artist", "song", "feat", "filings", "booksong", "impstatus"})
      b.Link.Execute(std::string("INSERT IGNORE INTO ") + t + " SELECT * FROM `" + b.Archive + "`." + t);
  }
  state.counters["rows_per_s"] =
      benchmark::Counter(static_cast<double>(2 * kRestoreHalf), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_InsertIgnoreSelectBetweenDatabases)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace
}  // namespace zp

int main(int argc, char** argv) {
  return zp::bench::RunMariaDBBenchmarks(argc, argv, [] { zp::gBackEnd.reset(); });
}
