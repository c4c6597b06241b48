// SQL literal escaping of a large text against the MariaDB client's escaping, and reading a CSV file into a
// row set against a hand loop over the same bytes, and against fast-cpp-csv-parser storing every field
// (1M rows of 5 fields, about 60 MB).
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <array>
#include <cstdio>
#include <fstream>
#include <random>
#include <string>

#include "data/rowset/csv.h"
#include "data/rowset/sql_literals.h"
#include "foundation/base/utf.h"
#include "support/bench_units.h"

#if __has_include(<libfccp/csv.h>)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wstringop-truncation"
#include <libfccp/csv.h>
#pragma GCC diagnostic pop
#define ZP_HAVE_FCCP 1
#endif

#if __has_include(<mysql.h>)
#include <mysql.h>
#define ZP_HAVE_MARIADB 1
#endif

namespace zp {
namespace {

std::string TextMB(size_t mb) {
  static const char kChars[] = "abcdefghij klmnopqrstuvwxyz'\"\\\n\t0123456789";
  std::mt19937 rng(5);
  std::string s(mb << 20, ' ');
  for (auto& c : s) c = kChars[rng() % (sizeof kChars - 1)];
  return s;
}

void BM_GvsOneMB(benchmark::State& state) {
  const Variant v(U(TextMB(1)));
  for (auto _ : state) benchmark::DoNotOptimize(gvs(v));
  state.SetBytesProcessed(state.iterations() * (1 << 20));
}
BENCHMARK(BM_GvsOneMB)->Unit(benchmark::kMillisecond);

#ifdef ZP_HAVE_MARIADB
void BM_MariaDBEscapeOneMB(benchmark::State& state) {
  const std::string s = TextMB(1);
  std::string out(s.size() * 2 + 1, '\0');
  MYSQL* m = mysql_init(nullptr);
  for (auto _ : state) benchmark::DoNotOptimize(mysql_real_escape_string(m, out.data(), s.data(), s.size()));
  mysql_close(m);
  state.SetBytesProcessed(state.iterations() * (1 << 20));
}
BENCHMARK(BM_MariaDBEscapeOneMB)->Unit(benchmark::kMillisecond);
#endif

constexpr int kCsvRows = 400000;  // about 20 MB

const std::string& CsvFile() {
  static const std::string path = [] {
    const char* tmp = std::getenv("TMPDIR");
    std::string p = std::string(tmp ? tmp : "/tmp") + "/rowset_bench.csv";
    std::ofstream f(p, std::ios::binary);
    f << "id,title,artist,note\n";
    for (int i = 0; i < kCsvRows; ++i)
      f << i << ",\"Song number " << i << ", live\",Artist " << (i % 977) << ",\"a \"\"quoted\"\" note\"\n";
    return p;
  }();
  return path;
}

void BM_CsvToRowSet(benchmark::State& state) {
  const UnicodeString path = U(CsvFile());
  for (auto _ : state) {
    TOwned<TSERowSet> rs(CSVToRowSetO(path, u'"'));
    benchmark::DoNotOptimize(rs->GetRowCount());
  }
  state.SetItemsProcessed(state.iterations() * kCsvRows);
}
BENCHMARK(BM_CsvToRowSet)->Unit(benchmark::kMillisecond);

// Reads the bytes and splits every line into unquoted fields, without a row set.
void BM_CsvHandLoop(benchmark::State& state) {
  for (auto _ : state) {
    std::ifstream f(CsvFile(), std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(f)), {});
    std::vector<std::vector<std::string>> rows;
    std::vector<std::string> row;
    std::string field;
    bool quoted = false;
    for (size_t i = 0; i < bytes.size(); ++i) {
      const char c = bytes[i];
      if (quoted) {
        if (c == '"' && i + 1 < bytes.size() && bytes[i + 1] == '"') {
          field += '"';
          ++i;
        } else if (c == '"') {
          quoted = false;
        } else {
          field += c;
        }
      } else if (c == '"') {
        quoted = true;
      } else if (c == ',') {
        row.push_back(std::move(field));
        field.clear();
      } else if (c == '\n') {
        row.push_back(std::move(field));
        field.clear();
        rows.push_back(std::move(row));
        row.clear();
      } else {
        field += c;
      }
    }
    benchmark::DoNotOptimize(rows.size());
  }
  state.SetItemsProcessed(state.iterations() * kCsvRows);
}
BENCHMARK(BM_CsvHandLoop)->Unit(benchmark::kMillisecond);

constexpr int kCsv5Rows = 1000000;

const std::string& Csv5File() {
  static const std::string path = [] {
    const char* tmp = std::getenv("TMPDIR");
    std::string p = std::string(tmp ? tmp : "/tmp") + "/rowset_bench5.csv";
    std::ofstream f(p, std::ios::binary);
    f << "id,title,artist,year,note\n";
    for (int i = 0; i < kCsv5Rows; ++i)
      f << i << ",\"Song number " << i << ", live\",Artist " << (i % 977) << "," << (1950 + i % 70)
        << ",\"a \"\"quoted\"\" note\"\n";
    return p;
  }();
  return path;
}

// Gives the free heap memory back to the system before each side, so that neither starts on pages that
// the other side (or the file's set-up) touched and freed: run in one process, the side that ran second
// otherwise reused the first side's warm pages.
void ReleaseFreeHeap() {
  malloc_trim(0);
}

void BM_Csv5ToRowSet(benchmark::State& state) {
  const UnicodeString path = U(Csv5File());
  ReleaseFreeHeap();
  for (auto _ : state) {
    TOwned<TSERowSet> rs(CSVToRowSetO(path, u'"'));
    benchmark::DoNotOptimize(rs->GetRowCount());
  }
  state.SetItemsProcessed(state.iterations() * kCsv5Rows);
}
BENCHMARK(BM_Csv5ToRowSet)->Unit(benchmark::kMillisecond)->UseRealTime();

#ifdef ZP_HAVE_FCCP
// fast-cpp-csv-parser reading the same file and keeping every field of every row.
void BM_Csv5Fccp(benchmark::State& state) {
  Csv5File();
  ReleaseFreeHeap();
  for (auto _ : state) {
    io::CSVReader<5, io::trim_chars<' ', '\t'>, io::double_quote_escape<',', '"'>> in(Csv5File());
    in.read_header(io::ignore_no_column, "id", "title", "artist", "year", "note");
    std::vector<std::array<std::string, 5>> rows;
    std::array<std::string, 5> r;
    while (in.read_row(r[0], r[1], r[2], r[3], r[4])) rows.push_back(r);
    benchmark::DoNotOptimize(rows.size());
  }
  state.SetItemsProcessed(state.iterations() * kCsv5Rows);
}
BENCHMARK(BM_Csv5Fccp)->Unit(benchmark::kMillisecond)->UseRealTime();
#endif

}  // namespace
}  // namespace zp

int main(int argc, char** argv) {
  return zp::bench::RunBenchmarksWithUnits(argc, argv);
}
