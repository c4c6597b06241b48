// The main window's setlist, each figure beside what it is measured against:
// - 1000 adds (QueueShit: the row under its file name, the params file handed to the background read
//   of titles and tags, the pointer rule) against 1000 appends to the list model alone; goal: at most
//   twice as long, and within one 64 ms heartbeat. The two run in alternating rounds of one benchmark,
//   each round straight after the same untimed window pass, and each alone in a benchmark of its own
//   (ours with the window's passes between its rounds, the appends with none); beside them, the GUI
//   thread's share of the read that follows: filling the 1000 rows with their titles and tags;
// - one comb step over 1000 items whose loading item is the last (the whole list is searched), as
//   percentiles against the 16.7 ms frame; goal: p99 at most 1 ms;
// - removing duplicates from 1000 items of which 500 repeat an earlier one; goal: at most 5 ms;
// - loading a 1000-line playlist on the GUI thread against reading its lines alone; goal: at most 3x;
//   beside it, the least a load does: the lines read and one list-model append each.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <vector>

#include "audio/decks/deck_controller.h"
#include "foundation/base/log.h"
#include "foundation/base/utf.h"
#include "foundation/config/name_value_list.h"
#include "foundation/config/app_params.h"
#include "foundation/platform/paths.h"
#include "foundation/strings/string_list.h"
#include "gui/lcl/lcl_units.h"
#include "player/ui/main_window.h"
#include "support/bench_audio.h"
#include "support/bench_window_units.h"

namespace zp {
namespace {

namespace fs = std::filesystem;

bool VideoReady() {
  ZDSetVideoDriver("offscreen");
  return ZDVideoStart();
}

// The deck controller on the benchmark's sound card, its metadata folder holding n params files
// "song i.mp4.params" (every tenth a cloud track with artist and title, each with tags).
struct TSetlistDecks {
  bench::TBenchBackend Backend;
  TzpDecks* Ctl = nullptr;
  fs::path Meta;
  explicit TSetlistDecks(int n) {
    Ctl = New<TzpDecks>(static_cast<IAudioBackend*>(&Backend));
    const fs::path media = fs::temp_directory_path() / "zelto_setlist_bench_media";
    Meta = media / "vmq_metadata";
    fs::create_directories(Meta);
    Ctl->SetMediaPathBase(UTF8ToString(media.string()));
    Decks = Ctl;
    for (int i = 0; i < n; ++i) {
      const fs::path p = Meta / ("song " + std::to_string(i) + ".mp4.params");
      if (fs::exists(p)) continue;
      std::string text = "In=2\nOut=200\nTags=dance, " + std::to_string(i % 7) + "\n";
      if (i % 10 == 0)
        text += "CloudFileID=" + std::to_string(i + 1) + "\nArtist=Artist\nTitle=Title " + std::to_string(i) +
                "\n";
      FILE* f = std::fopen(p.c_str(), "wb");
      std::fwrite(text.data(), 1, text.size(), f);
      std::fclose(f);
    }
  }
  UnicodeString File(int i) const {
    return UTF8ToString((Meta / ("song " + std::to_string(i) + ".mp4.params")).string());
  }
  ~TSetlistDecks() {
    Decks = nullptr;
    Ctl->Free();
  }
};

TfrmZUZIzidaVuvid* MakeWindow() {
  APPut(u"LightShowPort", u"0");
  APPut(u"ui_zoom_pct", u"100");
  APPut(u"gui_update_ms", u"64");
  auto* w = lcl::CreateForm<TfrmZUZIzidaVuvid>();
  w->Show();
  w->tmCombqueue->SetEnabled(false);
  return w;
}

// Pumps the GUI loop until the background read of titles and tags has filled every row.
void Settle(TfrmZUZIzidaVuvid* w) {
  while (w->SetlistDetailsPending()) lcl::Application().HandleMessage(5);
}

// Empties the setlist between rounds. The adds switch the comb on: it is switched off again before the
// loop runs, so that no probe started by an earlier round shares the pinned cores with the next one.
void Empty(TfrmZUZIzidaVuvid* w) {
  w->tmCombqueue->SetEnabled(false);
  Settle(w);
  w->vlvQueue->Items->Clear();
  w->SyncQueue();
  while (w->CountLaneQueue(u"SavePlaylist") > 0) lcl::Application().HandleMessage(5);
}

// ---- adds ----

void BM_Setlist_QueueShit1000_Ours(benchmark::State& state) {
  if (!VideoReady()) return state.SkipWithError("no SDL video driver");
  TSetlistDecks decks(1000);
  std::vector<UnicodeString> files;
  for (int i = 0; i < 1000; ++i) files.push_back(decks.File(i));
  TfrmZUZIzidaVuvid* w = MakeWindow();
  for (auto _ : state) {
    for (const UnicodeString& f : files) w->QueueShit(f, true);
    state.PauseTiming();
    if (w->vlvQueue->GetItemCount() != 1000)
      state.SkipWithError("the setlist does not hold the 1000 entries");
    Empty(w);
    state.ResumeTiming();
  }
  w->Free();
  lcl::Application().ProcessMessages();
}
BENCHMARK(BM_Setlist_QueueShit1000_Ours)->Unit(benchmark::kMillisecond)->Iterations(20)->UseRealTime();

// The GUI thread's part of the background read: 1000 rows given their titles and tags, then the
// re-bind (the read itself, on another thread, is not timed).
void BM_Setlist_FillDetails1000_Ours(benchmark::State& state) {
  if (!VideoReady()) return state.SkipWithError("no SDL video driver");
  TSetlistDecks decks(1000);
  TfrmZUZIzidaVuvid* w = MakeWindow();
  for (int i = 0; i < 1000; ++i) w->QueueShit(decks.File(i), true);
  w->tmCombqueue->SetEnabled(false);
  Settle(w);
  for (auto _ : state) {
    state.PauseTiming();
    TfrmZUZIzidaVuvid::TSetlistDetailsRead read;
    for (NativeInt i = 0; i < w->vlvQueue->GetItemCount(); ++i) {
      TVirtualListItem* item = w->vlvQueue->GetItem(i);
      read.Wanted.Add(item, TDJSongQueueModel::PlaylistEntry(item));
      item->SetCaption(u"song.mp4.params");
    }
    TfrmZUZIzidaVuvid::ReadSetlistDetails(read);
    state.ResumeTiming();
    w->FillSetlistDetails(read);
    state.PauseTiming();
    if (w->vlvQueue->GetItem(10)->GetCaption() != u"Artist - Title 10")
      state.SkipWithError("the rows were not filled");
    state.ResumeTiming();
  }
  Empty(w);
  w->Free();
  lcl::Application().ProcessMessages();
}
BENCHMARK(BM_Setlist_FillDetails1000_Ours)->Unit(benchmark::kMillisecond)->Iterations(20)->UseRealTime();

void BM_Setlist_ModelAppend1000_Reference(benchmark::State& state) {
  TSetlistDecks decks(1000);
  std::vector<UnicodeString> files, titles;
  for (int i = 0; i < 1000; ++i) {
    files.push_back(decks.File(i));
    titles.push_back(u"song " + IntToStr(i) + u".mp4.params");
  }
  auto* model = New<TDJSongQueueModel>();
  for (auto _ : state) {
    for (size_t i = 0; i < files.size(); ++i) model->AddTrack(files[i], titles[i]);
    state.PauseTiming();
    model->Items->Clear();
    state.ResumeTiming();
  }
  model->Free();
}
BENCHMARK(BM_Setlist_ModelAppend1000_Reference)->Unit(benchmark::kMillisecond)->Iterations(20)->UseRealTime();

// The CPU time the calling thread has used, in milliseconds.
double ThreadCpuMs() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) * 1e-6;
}

double Median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// Ours and the reference in alternating rounds of one run, under the same conditions: each timed round
// (1000 adds to the window's setlist, or 1000 appends to a list model alone) follows straight on the
// same untimed pass of the window, 1000 adds and the setlist emptied after them (the read of titles and
// tags, the re-bind, the painting, the save), so both meet the heap and the caches that pass leaves. For
// ours the adds of that pass are the previous round's, timed; the reference's round is followed by the
// model emptied and the pass made untimed. The counters are the rounds' medians of the GUI thread's CPU
// time (ours_ms, ref_ms and their ratio) and of ours' wall time against the 64 ms heartbeat; the
// benchmark's own time is both rounds together.
void BM_Setlist_QueueShit1000_PairedWithModelAppend(benchmark::State& state) {
  if (!VideoReady()) return state.SkipWithError("no SDL video driver");
  TSetlistDecks decks(1000);
  std::vector<UnicodeString> files, titles;
  for (int i = 0; i < 1000; ++i) {
    files.push_back(decks.File(i));
    titles.push_back(u"song " + IntToStr(i) + u".mp4.params");
  }
  TfrmZUZIzidaVuvid* w = MakeWindow();
  auto* model = New<TDJSongQueueModel>();
  std::vector<double> ours, ref, oursReal;
  for (const UnicodeString& f : files) w->QueueShit(f, true);
  Empty(w);
  for (auto _ : state) {
    const double c0 = ThreadCpuMs();
    const auto t0 = std::chrono::steady_clock::now();
    for (const UnicodeString& f : files) w->QueueShit(f, true);
    oursReal.push_back(
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
    ours.push_back(ThreadCpuMs() - c0);
    state.PauseTiming();
    if (w->vlvQueue->GetItemCount() != 1000)
      state.SkipWithError("the setlist does not hold the 1000 entries");
    Empty(w);
    state.ResumeTiming();
    const double c1 = ThreadCpuMs();
    for (size_t i = 0; i < files.size(); ++i) model->AddTrack(files[i], titles[i]);
    ref.push_back(ThreadCpuMs() - c1);
    state.PauseTiming();
    model->Items->Clear();
    for (const UnicodeString& f : files) w->QueueShit(f, true);
    Empty(w);
    state.ResumeTiming();
  }
  const double o = Median(ours), r = Median(ref);
  state.counters["ours_ms"] = o;
  state.counters["ref_ms"] = r;
  state.counters["ratio"] = r > 0 ? o / r : 0;
  state.counters["ours_real_ms"] = Median(oursReal);
  state.counters["tick_ms"] = 64;
  model->Free();
  w->Free();
  lcl::Application().ProcessMessages();
}
BENCHMARK(BM_Setlist_QueueShit1000_PairedWithModelAppend)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(20)
    ->UseRealTime();

// The parts of an add, each alone: the log line of an add, and the read of a params file.
void BM_Setlist_AddLogLine1000_Part(benchmark::State& state) {
  TSetlistDecks decks(1000);
  std::vector<UnicodeString> files;
  for (int i = 0; i < 1000; ++i) files.push_back(decks.File(i));
  for (auto _ : state)
    for (const UnicodeString& f : files)
      Log(u"[QUEUE] add title=song.mp4.params source=" + f + u" cloud_file=0");
}
BENCHMARK(BM_Setlist_AddLogLine1000_Part)->Unit(benchmark::kMillisecond)->Iterations(20)->UseRealTime();

void BM_Setlist_ParamsRead1000_Part(benchmark::State& state) {
  TSetlistDecks decks(1000);
  std::vector<UnicodeString> files;
  for (int i = 0; i < 1000; ++i) files.push_back(decks.File(i));
  for (auto _ : state)
    for (const UnicodeString& f : files) {
      TOwned<TNameValuePairList> nv(New<TNameValuePairList>());
      nv->LoadFromFile(f);
      benchmark::DoNotOptimize(nv->GetItemEx(u"Tags", u""));
    }
}
BENCHMARK(BM_Setlist_ParamsRead1000_Part)->Unit(benchmark::kMillisecond)->Iterations(20)->UseRealTime();

// ---- one comb step ----

void BM_Setlist_CombStep1000_Ours(benchmark::State& state) {
  if (!VideoReady()) return state.SkipWithError("no SDL video driver");
  TSetlistDecks decks(1000);
  TfrmZUZIzidaVuvid* w = MakeWindow();
  for (int i = 0; i < 1000; ++i) w->QueueShit(decks.File(i), true);
  // Every item is prepared but the last, whose probe runs (a probe that is never started here, so the
  // step searches the whole list and finds that probe again on every step).
  for (NativeInt i = 0; i < 999; ++i)
    for (NativeInt s = 0; s < 4; ++s)
      w->vlvQueue->GetItem(i)->GetSubItems()->SetStrings(s, s < 2 ? u"0:03:18" : u"198");
  auto* probe = New<Tcmd_GetTrackInfo>();
  probe->SetFileName(decks.File(999));
  w->QueueLoadCommands.push_back(probe);
  decks.Ctl->SetQueuePointer(0);
  std::vector<double> us;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    w->CombQueue();
    us.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count());
  }
  std::sort(us.begin(), us.end());
  state.counters["p50_us"] = us[us.size() / 2];
  state.counters["p99_us"] = us[std::min(us.size() - 1, us.size() * 99 / 100)];
  state.counters["frame_us"] = 16700;
  w->QueueLoadCommands.clear();
  probe->Free();
  w->Free();
  lcl::Application().ProcessMessages();
}
BENCHMARK(BM_Setlist_CombStep1000_Ours)->Unit(benchmark::kMicrosecond)->Iterations(2000)->UseRealTime();

// ---- remove duplicates ----

void BM_Setlist_RemoveDuplicates1000_Ours(benchmark::State& state) {
  if (!VideoReady()) return state.SkipWithError("no SDL video driver");
  TSetlistDecks decks(500);
  TfrmZUZIzidaVuvid* w = MakeWindow();
  for (auto _ : state) {
    state.PauseTiming();
    Empty(w);
    for (int i = 0; i < 1000; ++i) w->QueueShit(decks.File(i % 500), true);
    state.ResumeTiming();
    w->RemoveDuplicates1Click(nullptr);
    state.PauseTiming();
    if (w->vlvQueue->GetItemCount() != 500) state.SkipWithError("500 items should be left");
    state.ResumeTiming();
  }
  w->Free();
  lcl::Application().ProcessMessages();
}
BENCHMARK(BM_Setlist_RemoveDuplicates1000_Ours)->Unit(benchmark::kMillisecond)->Iterations(20)->UseRealTime();

// ---- loading a playlist ----

UnicodeString MakePlaylist(const TSetlistDecks& decks, int lines) {
  const fs::path path =
      fs::temp_directory_path() / ("zelto_setlist_bench_" + std::to_string(lines) + ".radizuzudev");
  std::string text;
  for (int i = 0; i < lines; ++i) text += StringToUTF8(decks.File(i)) + "\n";
  FILE* f = std::fopen(path.c_str(), "wb");
  std::fwrite(text.data(), 1, text.size(), f);
  std::fclose(f);
  return UTF8ToString(path.string());
}

void BM_Setlist_LoadPlaylist1000_Ours(benchmark::State& state) {
  if (!VideoReady()) return state.SkipWithError("no SDL video driver");
  TSetlistDecks decks(1000);
  const UnicodeString file = MakePlaylist(decks, 1000);
  TfrmZUZIzidaVuvid* w = MakeWindow();
  // One load before the timed ones: the list's first rows on screen are made once in a window's life
  // (each later load binds them again), and the reference's loop runs warm as well.
  w->LoadPlaylist(file);
  Empty(w);
  for (auto _ : state) {
    w->LoadPlaylist(file);
    state.PauseTiming();
    if (w->vlvQueue->GetItemCount() != 1000)
      state.SkipWithError("the setlist does not hold the 1000 entries");
    Empty(w);
    state.ResumeTiming();
  }
  w->Free();
  lcl::Application().ProcessMessages();
}
BENCHMARK(BM_Setlist_LoadPlaylist1000_Ours)->Unit(benchmark::kMillisecond)->Iterations(20)->UseRealTime();

void BM_Setlist_ReadPlaylistLines1000_Reference(benchmark::State& state) {
  TSetlistDecks decks(1000);
  const UnicodeString file = MakePlaylist(decks, 1000);
  for (auto _ : state) {
    TStringList* lines = New<TStringList>();
    lines->LoadFromFile(file);
    NativeInt n = 0;
    for (NativeInt i = 0; i < lines->GetCount(); ++i) n += lines->Item(i).empty() ? 0 : 1;
    benchmark::DoNotOptimize(n);
    lines->Free();
  }
}
BENCHMARK(BM_Setlist_ReadPlaylistLines1000_Reference)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(20)
    ->UseRealTime();

// What any load has to do at the least, beside the two: its lines read and one list-model append each
// (no window, no params file, no save, no re-bind).
void BM_Setlist_ReadLinesAndAppend1000_Part(benchmark::State& state) {
  TSetlistDecks decks(1000);
  const UnicodeString file = MakePlaylist(decks, 1000);
  auto* model = New<TDJSongQueueModel>();
  for (auto _ : state) {
    TStringList* lines = New<TStringList>();
    lines->LoadFromFile(file);
    for (NativeInt i = 0; i < lines->GetCount(); ++i)
      if (!lines->Item(i).empty()) model->AddTrack(lines->Item(i), ExtractFileName(lines->Item(i)));
    lines->Free();
    state.PauseTiming();
    model->Items->Clear();
    state.ResumeTiming();
  }
  model->Free();
}
BENCHMARK(BM_Setlist_ReadLinesAndAppend1000_Part)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(20)
    ->UseRealTime();

}  // namespace
}  // namespace zp

int main(int argc, char** argv) {
  return zp::bench::RunWindowBenchmarks(argc, argv);
}
