// Local tables: SaveToFile and LoadFromFile of 1M rows (id, title, score) against writing and reading the
// same bytes with plain streams from a plain vector of records (formatting and splitting by hand).
// SaveToFile also flushes the file to the disk and renames it into place (atomic replace); the plain
// stream does neither, BM_PlainStreamWriteSynced does both (the fair reference for BM_SaveToFile).
// BM_SaveToFileIndexed adds the ".idx" file of one field.
// With a real-number field (id, title, score): SaveToFile against a CSV of the same rows written with
// std::to_chars (synced and renamed alike), LoadFromFile against fast-cpp-csv-parser reading that CSV.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <malloc.h>
#include <unistd.h>

#include <charconv>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "data/rowset/row_set.h"
#include "foundation/base/utf.h"
#include "support/bench_units.h"

#if __has_include(<libfccp/csv.h>)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wstringop-truncation"
#include <libfccp/csv.h>
#pragma GCC diagnostic pop
#define ZP_HAVE_FCCP 1
#endif

namespace zp {
namespace {

constexpr int kRows = 1000000;

struct TRecord {
  Int64 id;
  std::u16string title;
  Int64 plays;
};

const std::vector<TRecord>& Records() {
  static const std::vector<TRecord> records = [] {
    std::vector<TRecord> r;
    r.reserve(kRows);
    for (int i = 0; i < kRows; ++i)
      r.push_back({i, u"Song number " + U(std::to_string(i)) + u" live", Int64(i) * 7 % 100003});
    return r;
  }();
  return records;
}

std::string Folder() {
  const char* tmp = std::getenv("TMPDIR");
  return std::string(tmp ? tmp : "/tmp");
}

TOwned<TSERowSet> MakeSet() {
  TOwned<TSERowSet> rs(New<TSERowSet>());
  rs->AddField()->Name = u"id";
  rs->AddField()->Name = u"title";
  rs->AddField()->Name = u"plays";
  rs->GetFieldDef(0)->FieldType = ftLargeint;
  rs->GetFieldDef(1)->FieldType = ftString;
  rs->GetFieldDef(2)->FieldType = ftLargeint;
  for (const auto& r : Records()) {
    rs->AddRow();
    rs->SetCurRecordFieldsByIdx(0, Variant(r.id));
    rs->SetCurRecordFieldsByIdx(1, Variant(UnicodeStringView(r.title)));
    rs->SetCurRecordFieldsByIdx(2, Variant(r.plays));
  }
  return rs;
}

// Gives the free heap memory the setup left (the million rows of MakeSet) back to the system, so that
// ours and the plain reference both start from the same heap: without it the reference reuses pages the
// setup already touched and the load does not, depending only on what the setup left behind.
void ReleaseFreeHeap() {
  malloc_trim(0);
}

void AppendInt(std::u16string& out, Int64 v) {
  char buf[24];
  const auto end = std::to_chars(buf, buf + sizeof buf, v).ptr;
  for (const char* p = buf; p < end; ++p) out += static_cast<char16_t>(*p);
}

void BM_SaveToFile(benchmark::State& state) {
  auto rs = MakeSet();
  const UnicodeString file = U(Folder() + "/local_table_bench.tbl");
  for (auto _ : state) rs->SaveToFile(file, false);
  state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_SaveToFile)->Unit(benchmark::kMillisecond);

void BM_PlainStreamWrite(benchmark::State& state) {
  const std::string file = Folder() + "/local_table_bench_plain.tbl";
  for (auto _ : state) {
    std::u16string text = u"id,25,title,1,plays,25\n";
    for (const auto& r : Records()) {
      text += u'\x01';
      AppendInt(text, r.id);
      text += u'\x01';
      text += r.title;
      text += u'\x01';
      AppendInt(text, r.plays);
      text += u'\n';
    }
    std::ofstream f(file, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(text.data()), static_cast<std::streamsize>(text.size() * 2));
  }
  state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_PlainStreamWrite)->Unit(benchmark::kMillisecond);

// The same text written to a temporary file, flushed to the disk and renamed over the file, as SaveToFile
// does.
void BM_PlainStreamWriteSynced(benchmark::State& state) {
  const std::string file = Folder() + "/local_table_bench_plain.tbl";
  const std::string tmp = file + ".tmp";
  for (auto _ : state) {
    std::u16string text = u"id,25,title,1,plays,25\n";
    for (const auto& r : Records()) {
      text += u'\x01';
      AppendInt(text, r.id);
      text += u'\x01';
      text += r.title;
      text += u'\x01';
      AppendInt(text, r.plays);
      text += u'\n';
    }
    const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const auto* p = reinterpret_cast<const char*>(text.data());
    size_t left = text.size() * 2;
    while (fd >= 0 && left > 0) {
      const ssize_t n = ::write(fd, p, left);
      if (n <= 0) break;
      p += n;
      left -= static_cast<size_t>(n);
    }
    if (fd < 0 || left != 0 || ::fsync(fd) != 0 || ::close(fd) != 0 ||
        std::rename(tmp.c_str(), file.c_str()) != 0) {
      state.SkipWithError("plain synced write failed");
      break;
    }
  }
  state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_PlainStreamWriteSynced)->Unit(benchmark::kMillisecond);

// The same save with an index kept on id: the table and its ".idx" file (16 bytes a row) are both
// replaced atomically. No plain reference; it shows what the index adds. It runs after the plain
// references so that its larger files do not weigh on them.
void BM_SaveToFileIndexed(benchmark::State& state) {
  auto rs = MakeSet();
  rs->Maintain(u"id");
  const UnicodeString file = U(Folder() + "/local_table_bench_indexed.tbl");
  for (auto _ : state) rs->SaveToFile(file, false);
  state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_SaveToFileIndexed)->Unit(benchmark::kMillisecond);

// Saves the set once into the bench folder under name, then reads it back per iteration.
template <class TMake>
void LoadSavedSet(benchmark::State& state, const char* name, TMake make) {
  const UnicodeString file = U(Folder() + "/" + name);
  make()->SaveToFile(file, false);
  ReleaseFreeHeap();
  for (auto _ : state) {
    TOwned<TSERowSet> rs(New<TSERowSet>());
    rs->LoadFromFile(file);
    benchmark::DoNotOptimize(rs->GetRowCount());
  }
  state.SetItemsProcessed(state.iterations() * kRows);
}

void BM_LoadFromFile(benchmark::State& state) {
  LoadSavedSet(state, "local_table_bench.tbl", [] { return MakeSet(); });
}
BENCHMARK(BM_LoadFromFile)->Unit(benchmark::kMillisecond);

Int64 ParseInt(std::u16string_view s) {
  Int64 v = 0;
  for (char16_t c : s) v = v * 10 + (c - u'0');
  return v;
}

void BM_PlainStreamRead(benchmark::State& state) {
  const UnicodeString file = U(Folder() + "/local_table_bench.tbl");
  MakeSet()->SaveToFile(file, false);
  ReleaseFreeHeap();
  for (auto _ : state) {
    std::ifstream f(U8(file), std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(f)), {});
    std::u16string text(bytes.size() / 2, u'\0');
    std::memcpy(text.data(), bytes.data(), text.size() * 2);
    std::vector<TRecord> rows;
    size_t at = text.find(u'\n') + 1;
    while (at < text.size()) {
      const size_t end = text.find(u'\n', at);
      const std::u16string_view line(text.data() + at + 1, end - at - 1);
      const size_t a = line.find(u'\x01'), b = line.find(u'\x01', a + 1);
      rows.push_back({ParseInt(line.substr(0, a)), std::u16string(line.substr(a + 1, b - a - 1)),
                      ParseInt(line.substr(b + 1))});
      at = end + 1;
    }
    benchmark::DoNotOptimize(rows.size());
  }
  state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_PlainStreamRead)->Unit(benchmark::kMillisecond);

double Score(int i) {
  return static_cast<double>(i % 100003) / 7.0 + static_cast<double>(i % 13) * 1e-3;
}

TOwned<TSERowSet> MakeFloatSet() {
  TOwned<TSERowSet> rs(New<TSERowSet>());
  rs->AddField()->Name = u"id";
  rs->AddField()->Name = u"title";
  rs->AddField()->Name = u"score";
  rs->GetFieldDef(0)->FieldType = ftLargeint;
  rs->GetFieldDef(1)->FieldType = ftString;
  rs->GetFieldDef(2)->FieldType = ftFloat;
  int i = 0;
  for (const auto& r : Records()) {
    rs->AddRow();
    rs->SetCurRecordFieldsByIdx(0, Variant(r.id));
    rs->SetCurRecordFieldsByIdx(1, Variant(UnicodeStringView(r.title)));
    rs->SetCurRecordFieldsByIdx(2, Variant(Score(i++)));
  }
  return rs;
}

void BM_SaveFloatsToFile(benchmark::State& state) {
  auto rs = MakeFloatSet();
  const UnicodeString file = U(Folder() + "/local_table_bench_floats.tbl");
  for (auto _ : state) rs->SaveToFile(file, false);
  state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_SaveFloatsToFile)->Unit(benchmark::kMillisecond);

std::string CsvFloatsPath() {
  return Folder() + "/local_table_bench_floats.csv";
}

// The rows as CSV (numbers through std::to_chars), written to a temporary file, synced and renamed.
bool WriteCsvFloats() {
  const std::string file = CsvFloatsPath(), tmp = file + ".tmp";
  std::string text = "id,title,score\n";
  char buf[64];
  int i = 0;
  for (const auto& r : Records()) {
    text.append(buf, std::to_chars(buf, buf + sizeof buf, r.id).ptr);
    text += ',';
    text += U8(r.title);
    text += ',';
    text.append(buf, std::to_chars(buf, buf + sizeof buf, Score(i++)).ptr);
    text += '\n';
  }
  const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  const char* p = text.data();
  size_t left = text.size();
  while (fd >= 0 && left > 0) {
    const ssize_t n = ::write(fd, p, left);
    if (n <= 0) break;
    p += n;
    left -= static_cast<size_t>(n);
  }
  return fd >= 0 && left == 0 && ::fsync(fd) == 0 && ::close(fd) == 0 &&
         std::rename(tmp.c_str(), file.c_str()) == 0;
}

void BM_CsvToCharsWriteSynced(benchmark::State& state) {
  Records();
  for (auto _ : state)
    if (!WriteCsvFloats()) {
      state.SkipWithError("CSV write failed");
      break;
    }
  state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_CsvToCharsWriteSynced)->Unit(benchmark::kMillisecond);

void BM_LoadFloatsFromFile(benchmark::State& state) {
  LoadSavedSet(state, "local_table_bench_floats.tbl", [] { return MakeFloatSet(); });
}
BENCHMARK(BM_LoadFloatsFromFile)->Unit(benchmark::kMillisecond);

#ifdef ZP_HAVE_FCCP
struct TFloatRecord {
  Int64 id;
  std::string title;
  double score;
};

void BM_CsvFloatsFccp(benchmark::State& state) {
  if (!WriteCsvFloats()) state.SkipWithError("CSV write failed");
  ReleaseFreeHeap();
  for (auto _ : state) {
    io::CSVReader<3> in(CsvFloatsPath());
    in.read_header(io::ignore_no_column, "id", "title", "score");
    std::vector<TFloatRecord> rows;
    TFloatRecord r;
    while (in.read_row(r.id, r.title, r.score)) rows.push_back(r);
    benchmark::DoNotOptimize(rows.size());
  }
  state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_CsvFloatsFccp)->Unit(benchmark::kMillisecond);
#endif

}  // namespace
}  // namespace zp

int main(int argc, char** argv) {
  return zp::bench::RunBenchmarksWithUnits(argc, argv);
}
