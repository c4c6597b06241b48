// The book importers against plain references, side by side in one run:
// - GoVegas on a generated 100-page, two-column PDF song book served by a loopback peer (download, the
//   whole-file check, pdftotext -layout, cleaning, column unwrapping, the log lines and vegas_fixed.txt)
//   against bare "pdftotext -layout" of the same file (goal: at most 1.3 times);
// - the marker-bounded song-list parse of a 10 MB page (its UTF-8 bytes decoded, then the list built)
//   against libxml2's htmlReadMemory building its tree and freeing it (goal: at most 0.5 times);
// - ImportCSVBook of 1,000,000 rows (their lines loaded beforehand; split in parallel, sorted, the list
//   built) against a plain getline over the same text in memory splitting every line at the commas (goal:
//   at most 2 times); the load of the file's lines is shown on its own.
// Recording into the song-book database is not part of the figures: the importers hand their lists to
// a hook that drops them.
#include <benchmark/benchmark.h>
#include <libxml/HTMLparser.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/base/utf.h"
#include "foundation/config/app_params.h"
#include "foundation/process/tool_finder.h"
#include "foundation/streams/text_files.h"
#include "songbook/ingest/book_import.h"
#include "songbook/ingest/html_song_list_import.h"
#include "songbook/quandrel.h"
#include "support/bench_units.h"
#include "support/http_test_peer.h"
#include "support/song_book_pdf.h"

namespace zp {
namespace {

std::filesystem::path BenchFolder() {
  static const std::filesystem::path p = [] {
    auto f = std::filesystem::temp_directory_path() / "songbook_import_bench";
    std::filesystem::create_directories(f);
    return f;
  }();
  return p;
}

std::string ReadAll(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// ---- the PDF song book ----

const std::filesystem::path& BookPDF() {
  static const std::filesystem::path p = [] {
    auto file = BenchFolder() / "book100.pdf";
    if (!test::WriteSongBookPDF(file.string(), test::MakeSongBookPages(100, 55))) std::abort();
    return file;
  }();
  return p;
}

test::THttpPeer& BookPeer() {
  static test::THttpPeer* peer = [] {
    auto* p = new test::THttpPeer();
    const std::string body = ReadAll(BookPDF());
    p->S().Get("/book.pdf", [body](const httplib::Request&, httplib::Response& r) {
      r.set_content(body, "application/pdf");
    });
    p->Start();
    return p;
  }();
  return *peer;
}

void BM_GoVegas(benchmark::State& state) {
  APPut(u"vegas_pdf_url", BookPeer().URL("/book.pdf"));
  Int64 lines = 0;
  SetTransListRecorder([&](TStringList* list, Int64) { lines = list->GetCount(); });
  auto* z = New<TzpQuandrel>();
  for (auto _ : state) z->GoVegas();
  z->Free();
  SetTransListRecorder(nullptr);
  state.counters["lines"] = static_cast<double>(lines);
}
BENCHMARK(BM_GoVegas)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PdftotextLayout(benchmark::State& state) {
  const std::string tool = StringToUTF8(FindTool(u"pdftotext"));
  const std::string pdf = BookPDF().string();
  for (auto _ : state) {
    const pid_t pid = ::fork();
    if (pid == 0) {
      ::execl(tool.c_str(), tool.c_str(), "-layout", pdf.c_str(), static_cast<char*>(nullptr));
      ::_exit(127);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) state.SkipWithError("pdftotext failed");
  }
}
BENCHMARK(BM_PdftotextLayout)->Unit(benchmark::kMillisecond)->UseRealTime();

// ---- the HTML song list ----

const TSongListMarkers kMarkers = {u"What Song Do You Want Tovra to Sing",
                                   u"</article>",
                                   u"<span style=\"color:#fce0ae;\" class=\"has-inline-color\"><strong>",
                                   u"</strong>",
                                   u"><strong>",
                                   u"</strong>"};

const std::string& Page() {
  static const std::string page = [] {
    std::string s =
        "<!DOCTYPE html><html><head><title>Songs</title></head><body><main>"
        "<p>What Song Do You Want Tovra to Sing</p><article>\n";
    for (int a = 0; s.size() < (10u << 20); ++a) {
      s += "<p class=\"artist\"><span style=\"color:#fce0ae;\" class=\"has-inline-color\"><strong>Artist " +
           std::to_string(a) + "</strong></span></p>\n";
      for (int k = 0; k < 1 + a % 9; ++k)
        s += "<p class=\"has-text-align-left\"><strong>Song number " + std::to_string(k) + " of artist " +
             std::to_string(a) + "</strong> <em>(duet)</em></p>\n";
    }
    return s + "</article></main></body></html>";
  }();
  return page;
}

void BM_SongListParse(benchmark::State& state) {
  const std::string& page = Page();
  Int64 lines = 0;
  for (auto _ : state) {
    const UnicodeString text = SourceBytesToText(page, u"page", nullptr);
    auto list = GenericHTMLToTransList(text, kMarkers);
    lines = list->o()->GetCount();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * page.size()));
  state.counters["lines"] = static_cast<double>(lines);
}
BENCHMARK(BM_SongListParse)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Libxml2HtmlReadMemory(benchmark::State& state) {
  const std::string& page = Page();
  for (auto _ : state) {
    htmlDocPtr doc = htmlReadMemory(page.data(), static_cast<int>(page.size()), nullptr, "UTF-8",
                                    HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING | HTML_PARSE_NONET);
    benchmark::DoNotOptimize(doc);
    xmlFreeDoc(doc);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * page.size()));
}
BENCHMARK(BM_Libxml2HtmlReadMemory)->Unit(benchmark::kMillisecond)->UseRealTime();

// ---- the CSV book ----

const std::filesystem::path& CSVFile() {
  static const std::filesystem::path p = [] {
    auto file = BenchFolder() / "book.csv";
    std::ofstream out(file, std::ios::binary);
    out << "Id,Title,Artist,Year\n";
    // The products are taken in 64 bits: in int they overflow (undefined), and the loop ran without end.
    for (long long i = 0; i < 1000000; ++i)
      out << i << ",\"Song " << (Int64(i) * 7919) % 1000003 << " part " << i % 3 << "\",Artist "
          << (Int64(i) * 31) % 40009 << "," << 1960 + i % 60 << "\n";
    return file;
  }();
  return p;
}

const IPtr<IHolder<TStringList>>& CSVLines() {
  static const IPtr<IHolder<TStringList>> lines = LoadFileAsStringListH(UTF8ToString(CSVFile().string()));
  return lines;
}

// The importer on the file's lines as the loader gives them.
void BM_ImportCSVBook(benchmark::State& state) {
  const auto& lines = CSVLines();
  Int64 count = 0;
  SetTransListRecorder([&](TStringList* list, Int64) { count = list->GetCount(); });
  auto* z = New<TzpQuandrel>();
  for (auto _ : state) z->ImportCSVBook(lines, 69, u"Artist", u"Title", u',');
  z->Free();
  SetTransListRecorder(nullptr);
  state.counters["lines"] = static_cast<double>(count);
}
BENCHMARK(BM_ImportCSVBook)->Unit(benchmark::kMillisecond)->UseRealTime();

// The reference on the same text in memory: getline and a split at every comma, keeping the artist and
// the song of every row.
void BM_GetlineAndSplit(benchmark::State& state) {
  const std::string text = ReadAll(CSVFile());
  for (auto _ : state) {
    std::istringstream in(text);
    std::vector<std::pair<std::string, std::string>> rows;
    std::string line;
    std::vector<std::string> fields;
    std::getline(in, line);
    while (std::getline(in, line)) {
      fields.clear();
      size_t from = 0;
      for (size_t at; (at = line.find(',', from)) != std::string::npos; from = at + 1)
        fields.emplace_back(line, from, at - from);
      fields.emplace_back(line, from);
      if (fields.size() > 2) rows.emplace_back(std::move(fields[2]), std::move(fields[1]));
    }
    benchmark::DoNotOptimize(rows.data());
  }
}
BENCHMARK(BM_GetlineAndSplit)->Unit(benchmark::kMillisecond)->UseRealTime();

// Not a goal: what reading the file into lines costs the importer before it starts.
void BM_LoadCSVLines(benchmark::State& state) {
  const UnicodeString file = UTF8ToString(CSVFile().string());
  for (auto _ : state) benchmark::DoNotOptimize(LoadFileAsStringListH(file));
}
BENCHMARK(BM_LoadCSVLines)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace zp
int main(int argc, char** argv) {
  return zp::bench::RunBenchmarksWithUnits(argc, argv);
}
