// The main window's library side against plain references, side by side in one run:
// - BuildParamsFileList over 20,000 stub params files against a bare listing, read and name=value parse
//   of the same files (std::filesystem and std::ifstream), with `find <dir> -name '*.params' | sort -f`
//   for scale;
// - the GUI thread's share of one comb tick (collecting 64 waiting rows of a 20,000-row model from the
//   cursor and applying 64 read results) against the 16.7 ms frame; the counter "comb_20000_rows_s"
//   gives the time until every row has its details at 64 rows per 100 ms tick;
// - a 50 MB direct link from a loopback cpp-httplib server through the project's HTTP client into a
//   file, against `curl -s -o`.
#include <httplib.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "foundation/base/utf.h"
#include "foundation/commands/anon_command.h"
#include "foundation/platform/stream.h"
#include "foundation/process/run_exe.h"
#include "gui/lcl/list_helpers_virtual.h"
#include "net/http/stateful_browser.h"
#include "player/ui/main_window.h"
#include "player/ui/virtual_list_models.h"
#include <benchmark/benchmark.h>

#include "foundation/commands/commands_units.h"
#include "foundation/objects/orderly_init.h"
#include "foundation/threads/threads_units.h"

namespace zp {
// The system unit's registration (its header's shift-state names clash with the toolkit's, which the
// main window's header brings).
void RegisterUnit_systemx();

namespace {
namespace fs = std::filesystem;

constexpr int kFiles = 20000;
constexpr size_t kLink = 50u * 1024 * 1024;

fs::path GDir;
fs::path GOut;

void MakeStubs() {
  GDir = fs::temp_directory_path() / "zp_library_side_bench" / "vmq_metadata";
  fs::remove_all(GDir.parent_path());
  fs::create_directories(GDir);
  char name[64];
  for (int i = 0; i < kFiles; ++i) {
    std::snprintf(name, sizeof name, "Song %05d.mp4.params", i);
    std::ofstream(GDir / name, std::ios::binary) << "FileName=Song " << i << ".mp4\r\nSet=10\r\n";
  }
}

void BM_BuildParamsFileList_Ours(benchmark::State& state) {
  const UnicodeString folder = UTF8ToString(GDir.string());
  for (auto _ : state) {
    TFileInfoList files;
    std::vector<UnicodeString> names;
    TfrmZUZIzidaVuvid::BuildParamsFileList(folder, files, names);
    if (files.size() != size_t(kFiles)) state.SkipWithError("wrong row count");
  }
  state.SetItemsProcessed(state.iterations() * kFiles);
}

// The reference: list, read every file whole and split its lines at the first "=".
void BM_BareListReadParse_Reference(benchmark::State& state) {
  for (auto _ : state) {
    size_t pairs = 0;
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(GDir)) {
      if (e.path().extension() != ".params") continue;
      std::ifstream in(e.path(), std::ios::binary);
      const std::string text((std::istreambuf_iterator<char>(in)), {});
      size_t at = 0;
      while (at < text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        const size_t eq = text.find('=', at);
        if (eq != std::string::npos && eq < end) ++pairs;
        at = end + 1;
      }
      names.push_back(e.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    benchmark::DoNotOptimize(pairs);
    if (names.size() != size_t(kFiles)) state.SkipWithError("wrong file count");
  }
  state.SetItemsProcessed(state.iterations() * kFiles);
}

void BM_FindSort_Program(benchmark::State& state) {
  const UnicodeString params =
      u"-c \"find " + UTF8ToString(GDir.string()) + u" -name '*.params' | sort -f >/dev/null\"";
  for (auto _ : state) RunExeAndCapture(u"/bin/sh", params);
  state.SetItemsProcessed(state.iterations() * kFiles);
}

// The GUI thread's share of one comb tick: from the cursor, the next 64 rows waiting for details are
// collected, and 64 read results are applied (only changed cells are written).
void BM_CombTick_GUIThread(benchmark::State& state) {
  TOwned<TVirtualListView> model(New<TVirtualListView>());
  lcl::SyncListView(model.get(), kFiles, 8);
  for (NativeInt i = 0; i < kFiles; ++i) {
    TStringList* s = model->GetItem(i)->GetSubItems();
    s->SetStrings(0, u"--");
    s->SetStrings(6, UTF8ToString((GDir / ("Song " + std::to_string(i) + ".mp4.params")).string()));
  }
  TfrmZUZIzidaVuvid::TTrackRowData row{u"", u"local", u"0", u"0.00", u"0.00", u"10", u""};
  NativeInt cursor = 0;
  for (auto _ : state) {
    if (cursor >= kFiles) {
      state.PauseTiming();
      for (NativeInt i = 0; i < kFiles; ++i) model->GetItem(i)->GetSubItems()->SetStrings(0, u"--");
      cursor = 0;
      state.ResumeTiming();
    }
    std::vector<NativeInt> rows;
    std::vector<UnicodeString> paths;
    while (cursor < kFiles && rows.size() < 64) {
      const TVirtualListItem* item = model->GetItem(cursor);
      const UnicodeString s0 = item->GetSubItems()->GetStrings(0);
      if (s0 == u"--" || s0 == u"---") {
        rows.push_back(cursor);
        paths.push_back(item->GetSubItems()->GetStrings(6));
      }
      ++cursor;
    }
    for (size_t i = 0; i < rows.size(); ++i) {
      TVirtualListItem* item = model->GetItem(rows[i]);
      if (item->GetSubItems()->GetStrings(6) != paths[i]) continue;
      TfrmZUZIzidaVuvid::ApplyTrackRow(item, row);
      item->Changed = true;
    }
  }
  state.counters["frame_ms"] = 16.7;
  state.counters["comb_20000_rows_s"] = double((kFiles + 63) / 64) * 0.1;
}

// ---- the 50 MB link ----

httplib::Server* GServer = nullptr;
int GPort = 0;
std::string GBody;
IPtr<IHolder<TAnonymousCommand<bool>>> GServe;

// Serves on a command of the background processor (started with the units, so on first use).
void EnsureServer() {
  if (GServe) return;
  GServe = InlineProcH([] { GServer->listen_after_bind(); });
  while (!GServer->is_running()) Sleep(1);
}

std::string LinkURL() {
  return "http://127.0.0.1:" + std::to_string(GPort) + "/video.mp4";
}

void BM_Link50MB_Ours(benchmark::State& state) {
  EnsureServer();
  const UnicodeString url = UTF8ToString(LinkURL());
  const UnicodeString out = UTF8ToString(GOut.string());
  for (auto _ : state) {
    THTTPResults r;
    {
      auto file = MakeHolder<TStream>(new TFileStream(out, fmCreate));
      HttpsGetEx(r, url, file, 8000, 300000);
    }
    if (fs::file_size(GOut) != kLink) state.SkipWithError("short file");
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kLink));
}

void BM_Link50MB_CurlProgram(benchmark::State& state) {
  EnsureServer();
  const UnicodeString params = u"-s -o " + UTF8ToString(GOut.string()) + u" " + UTF8ToString(LinkURL());
  for (auto _ : state) RunExeAndCapture(u"/usr/bin/curl", params);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kLink));
}

BENCHMARK(BM_BuildParamsFileList_Ours)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);
BENCHMARK(BM_BareListReadParse_Reference)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);
BENCHMARK(BM_FindSort_Program)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CombTick_GUIThread)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Link50MB_Ours)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Link50MB_CurlProgram)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace zp

int main(int argc, char** argv) {
  using namespace zp;
  MakeStubs();
  GOut = GDir.parent_path() / "link.mp4";
  GBody.assign(kLink, 'v');
  GServer = new httplib::Server();
  GServer->Get("/video.mp4",
               [](const httplib::Request&, httplib::Response& res) { res.set_content(GBody, "video/mp4"); });
  GPort = GServer->bind_to_any_port("127.0.0.1");
  RegisterUnit_systemx();
  RegisterUnit_ManagedThread();
  RegisterUnit_BackgroundThreads();
  RegisterUnits_Commands();
  CheckAllMetFatal();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  GServer->stop();
  if (GServe) GServe->o()->WaitFor();
  GServe = nullptr;
  InitShutdown();
  const int rc = 0;
  delete GServer;
  fs::remove_all(GDir.parent_path());
  return rc;
}
