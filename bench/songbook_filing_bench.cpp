// The song book's filing road on the schema the upgrade makes, through the stand-in back end on a
// private MariaDB server, each beside a reference run in the same program:
// - a book of 100,000 raw rows (10 % of them repeats of earlier entries, 5,000 artists) recorded with
//   RecordRawBooks and filed by LockProcessAllPendingRawBookRecords, in rows per second, against the
//   run's own writes (every insert, update and delete it sent, in order) replayed through the `mariadb`
//   client over one connection on the same tables emptied of the run's rows: what the corrections,
//   look-ups and copies add to the writes;
// - RecordRawBooks of 100,000 new entries against the same rows sent as multi-row inserts of 1,000
//   through the client.
// The look-ups run from memory (UseMemoryLookups). ZELTO_BENCH_RAW_ROWS sets another row count.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "data/backend/name_pair_features.h"
#include "data/rowset/sql_literals.h"
#include "foundation/base/tick_count.h"
#include "foundation/base/utf.h"
#include "songbook/ingest/raw_book.h"
#include "support/mariadb_bench_env.h"
#include "support/mariadb_instance.h"
#include "support/songbook_standin.h"

namespace zp {
namespace {

Int64 RowCount() {
  const char* v = std::getenv("ZELTO_BENCH_RAW_ROWS");
  return v && *v ? std::atoll(v) : 100000;
}

struct TFilingBackEnd {
  bench::TSongbookStandIn SB;
  standin::TMariaDBLink Link;
  Int64 MaxSong = 0, MaxArtist = 0;
  std::vector<UnicodeString> Writes;

  TFilingBackEnd() {
    SB.Z->UpgradeDB();
    SB.Server.FreshInstall = false;
    // The batch's look-ups from the in-memory catalogue and name statistics.
    SB.Z->UseMemoryLookups = true;
    test::TMariaDBInstance::Shared().Connect(Link, SB.Master);
    Link.Execute(
        "INSERT IGNORE INTO book (bookid, name, reputation) VALUES (9100001, 'Filing bench', 1), "
        "(9100002, 'Recording bench', 0)");
    MaxSong = Max("song", "songid");
    MaxArtist = Max("artist", "artistid");
  }
  Int64 Max(const std::string& table, const std::string& column) {
    const auto r = Link.Query("SELECT IFNULL(MAX(" + column + "), 0) FROM " + table);
    return std::stoll(r.Rows.at(0)[0].value_or("0"));
  }
  // The book's rows and whatever the filing added, gone again.
  void Empty(Int64 book) {
    const std::string b = std::to_string(book);
    Link.Execute("DELETE i FROM impstatus i JOIN raw_book r ON r.impid = i.impid WHERE r.bookid = " + b);
    for (const char* t : {"filings", "booksong", "raw_book"})
      Link.Execute(std::string("DELETE FROM ") + t + " WHERE bookid = " + b);
    Link.Execute("DELETE FROM feat WHERE songid > " + std::to_string(MaxSong));
    Link.Execute("DELETE FROM song WHERE songid > " + std::to_string(MaxSong));
    Link.Execute("DELETE FROM artist WHERE artistid > " + std::to_string(MaxArtist));
    Link.Execute("DELETE FROM locklease");
  }
  // The statements in a file, sent by the client over one connection; its wall time in seconds.
  double RunClient(const std::vector<UnicodeString>& statements, bool force) {
    const std::filesystem::path file = std::filesystem::temp_directory_path() / "zelto_filing_bench.sql";
    {
      std::ofstream out(file);
      for (const UnicodeString& s : statements) out << StringToUTF8(s) << ";\n";
    }
    auto& server = test::TMariaDBInstance::Shared();
    // The password in an option file of the owner's only, never on the command line.
    const std::filesystem::path options = std::filesystem::temp_directory_path() / "zelto_filing_bench.cnf";
    {
      std::ofstream out(options);
      std::filesystem::permissions(options,
                                   std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
      out << "[client]\nuser=" << server.User() << "\npassword=" << server.Password()
          << "\nsocket=" << server.Socket() << "\n";
    }
    // --force: a statement that failed in the run (a lease taken by its insert's duplicate key, then
    // renewed) fails here too, and the replay goes on as the run did.
    const std::string cmd = "mariadb --defaults-extra-file=" + options.string() +
                            (force ? " --force " : " ") + SB.Master + " < " + file.string() + " 2>/dev/null";
    const Int64 t0 = GetTicker();
    const int rc = std::system(cmd.c_str());
    const double seconds = static_cast<double>(GetTicker() - t0) / 1000.0;
    std::filesystem::remove(file);
    std::filesystem::remove(options);
    return rc == 0 || force ? seconds : -1;
  }
};

std::unique_ptr<TFilingBackEnd> gBackEnd;

TFilingBackEnd& BackEnd() {
  if (!gBackEnd) gBackEnd = std::make_unique<TFilingBackEnd>();
  return *gBackEnd;
}

// n rows: 90 % distinct entries of 5,000 artists, then 10 % repeats of earlier ones, by artist.
std::vector<TArtAndSong> BookEntries(Int64 n, const UnicodeString& prefix) {
  const Int64 distinct = n - n / 10;
  std::vector<TArtAndSong> out;
  out.reserve(static_cast<size_t>(n));
  for (Int64 i = 0; i < n; ++i) {
    const Int64 k = i < distinct ? i : (i - distinct) * 9 % distinct;
    TArtAndSong e;
    e.Artist = prefix + u" Artist " + IntToStr(k % 5000);
    e.Song = u"Song " + IntToStr(k);
    out.push_back(std::move(e));
  }
  std::stable_sort(out.begin(), out.end(),
                   [](const TArtAndSong& a, const TArtAndSong& b) { return a.Artist < b.Artist; });
  return out;
}

bool IsWrite(const UnicodeString& s) {
  const UnicodeString w = LowerCase(s.substr(0, 7));
  return w.starts_with(u"insert") || w.starts_with(u"update") || w.starts_with(u"delete");
}

void BM_RecordAndFileBook(benchmark::State& state) {
  TFilingBackEnd& b = BackEnd();
  const std::vector<TArtAndSong> entries = BookEntries(RowCount(), u"Fb");
  Int64 reads = 0;
  for (auto _ : state) {
    state.PauseTiming();
    b.Empty(9100001);
    b.SB.Server.ClearRequests();
    b.SB.Server.RecordRequests = true;
    state.ResumeTiming();
    if (!b.SB.Z->RecordRawBooks(9100001, entries)) state.SkipWithError("recording failed");
    b.SB.Z->LockProcessAllPendingRawBookRecords();
    state.PauseTiming();
    b.SB.Server.RecordRequests = false;
    b.Writes.clear();
    reads = 0;
    for (const auto& q : b.SB.Server.Requests())
      if ((q.Function == 0x1113 || q.Function == 0x1114 || q.Function == 0x1111) && !q.Values.empty()) {
        const UnicodeString s = q.Values[0].AsString();
        if (IsWrite(s))
          b.Writes.push_back(s);
        else
          ++reads;
      }
    b.SB.Server.ClearRequests();
    state.ResumeTiming();
  }
  state.counters["rows_per_s"] =
      benchmark::Counter(static_cast<double>(RowCount()), benchmark::Counter::kIsRate);
  state.counters["writes"] = static_cast<double>(b.Writes.size());
  // The statements the run sent that are not writes (the replay has none of them).
  state.counters["reads"] = static_cast<double>(reads);
  state.counters["filed"] = static_cast<double>(std::stoll(
      b.Link.Query("SELECT COUNT(*) FROM filings WHERE bookid = 9100001").Rows.at(0)[0].value_or("0")));
}
BENCHMARK(BM_RecordAndFileBook)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

void BM_ReplayFilingWritesThroughClient(benchmark::State& state) {
  TFilingBackEnd& b = BackEnd();
  if (b.Writes.empty()) {
    state.SkipWithError("run BM_RecordAndFileBook first");
    return;
  }
  for (auto _ : state) {
    state.PauseTiming();
    b.Empty(9100001);
    state.ResumeTiming();
    const double s = b.RunClient(b.Writes, true);
    state.SetIterationTime(s);
  }
  state.counters["rows_per_s"] =
      benchmark::Counter(static_cast<double>(RowCount()), benchmark::Counter::kIsRate);
  state.counters["writes"] = static_cast<double>(b.Writes.size());
}
BENCHMARK(BM_ReplayFilingWritesThroughClient)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);

void BM_RecordRawBooksNew(benchmark::State& state) {
  TFilingBackEnd& b = BackEnd();
  std::vector<TArtAndSong> entries(static_cast<size_t>(RowCount()));
  for (size_t i = 0; i < entries.size(); ++i) {
    entries[i].Artist = u"Rb Artist " + IntToStr(static_cast<Int64>(i % 5000));
    entries[i].Song = u"New Song " + IntToStr(static_cast<Int64>(i));
  }
  for (auto _ : state) {
    state.PauseTiming();
    b.Empty(9100002);
    state.ResumeTiming();
    if (!b.SB.Z->RecordRawBooks(9100002, entries)) state.SkipWithError("recording failed");
  }
  state.counters["rows_per_s"] =
      benchmark::Counter(static_cast<double>(RowCount()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_RecordRawBooksNew)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// The part of the recording that asks which entries are known (none of them, here).
void BM_ResolveImpStatsNew(benchmark::State& state) {
  TFilingBackEnd& b = BackEnd();
  std::vector<TArtAndSong> entries(static_cast<size_t>(RowCount()));
  for (size_t i = 0; i < entries.size(); ++i) {
    entries[i].Artist = u"Rs Artist " + IntToStr(static_cast<Int64>(i % 5000));
    entries[i].Song = u"Unknown Song " + IntToStr(static_cast<Int64>(i));
  }
  std::vector<Int64> statuses;
  for (auto _ : state) b.SB.Z->ResolveImpStats(9100002, statuses, entries);
  state.counters["rows_per_s"] =
      benchmark::Counter(static_cast<double>(RowCount()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ResolveImpStatsNew)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_MultiRowInsertsThroughClient(benchmark::State& state) {
  TFilingBackEnd& b = BackEnd();
  std::vector<UnicodeString> inserts;
  UnicodeString q;
  const UnicodeString dtf = gss(varDouble, Variant(46000.5));
  for (Int64 i = 0; i < RowCount(); ++i) {
    if (q.empty())
      q = u"insert into raw_book values ";
    else
      q += u",";
    q += u"(now()," + dtf + u",9100002,9100002," + gvs(Variant(u"Rb Artist " + IntToStr(i % 5000))) + u"," +
         gvs(Variant(u"New Song " + IntToStr(i))) + u",'',''," + IntToStr(50000000 + i) + u")";
    if ((i + 1) % 1000 == 0) {
      inserts.push_back(q);
      q.clear();
    }
  }
  if (!q.empty()) inserts.push_back(q);
  for (auto _ : state) {
    state.PauseTiming();
    b.Empty(9100002);
    state.ResumeTiming();
    const double s = b.RunClient(inserts, false);
    if (s < 0) {
      state.SkipWithError("the mariadb client failed");
      break;
    }
    state.SetIterationTime(s);
  }
  state.counters["rows_per_s"] =
      benchmark::Counter(static_cast<double>(RowCount()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_MultiRowInsertsThroughClient)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

}  // namespace
}  // namespace zp

int main(int argc, char** argv) {
  return zp::bench::RunMariaDBBenchmarks(argc, argv, [] { zp::gBackEnd.reset(); });
}
