// The karaoke song search of the main window's search page, each side by side with its reference in one
// run:
// - the local search from Enter in the search box to the last painted row of the result list (200 rows,
//   the cap, the 100 ms typing delay included) over catalogues of 18,000 and 100,000 generated entries,
//   with the longest slice the paint is cut into and the longest pass of the GUI loop while it ran (one
//   frame is 16.7 ms), against the catalogue's bare KaraokeFileSearch of the same text (goal: the last
//   row at most 150 ms after Enter at 18,000, at most 300 ms at 100,000, no slice of the paint over
//   16.7 ms); the pass is given on the clock and in the GUI thread's own CPU time;
// - the online search of 50 songs with 3 files each from a scripted search model to the painted tree
//   against the catalogue's ResolveOnlineSearch of the same results alone (goal: at most 1.5 times);
//   besides the reference's own benchmark, the reference also runs once before each round, so that
//   each round has a reference taken under the same load (reference_p50_ms, ratio_p50_per_round).
// The GUI runs on SDL's offscreen driver. Run pinned to a few cores, e.g.
// taskset -c 0-3 build/release/bin/bench_karaoke_search_bench.
#include <SDL2/SDL.h>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <iterator>
#include <mutex>
#include <vector>

#include "audio/decks/deck_controller.h"
#include "foundation/base/log.h"
#include "foundation/config/app_params.h"
#include "gui/controls/list_view.h"
#include "gui/controls/tree_view.h"
#include "player/ui/main_window.h"
#include "show/rotation/rotation.h"
#include "show/station/station.h"
#include "support/bench_audio.h"
#include "support/bench_karaoke_catalogue.h"
#include "support/bench_window_units.h"

namespace zp {
namespace {

bool VideoReady() {
  ZDSetVideoDriver("offscreen");
  return ZDVideoStart();
}

struct TBenchWindow {
  bench::TBenchBackend Backend;
  TzpDecks* Ctl = nullptr;
  TOwned<TzpRotation> Rot{New<TzpRotation>()};
  TfrmZUZIzidaVuvid* W = nullptr;
  TBenchWindow() {
    Ctl = New<TzpDecks>(static_cast<IAudioBackend*>(&Backend));
    Decks = Ctl;
    APPut(u"LightShowPort", u"0");
    APPut(u"ui_zoom_pct", u"100");
    W = lcl::CreateForm<TfrmZUZIzidaVuvid>();
    W->RotationOverride = Rot.get();
    W->Show();
    W->tabControlMain->SetActivePage(W->tabKaraoke);
    // The editing pages start hidden (no singer's song is being searched); the search reads a box on
    // the page that shows.
    W->tabPerformerEdit->SetVisible(true);
    W->tabPerformerEdit->SetActivePage(W->tabSearch);
  }
  ~TBenchWindow() {
    W->Free();
    lcl::Application().ProcessMessages();
    Decks = nullptr;
    Ctl->Free();
    SetStationHooks({});
  }
  // Runs the GUI loop until done, as the program's loop runs it: a pass presents a frame only when
  // something was drawn (the window's pending present), and between passes the thread waits for the
  // next event (a background step's hand-off wakes it) or at most 4 ms, so that the window's timers
  // run, instead of spinning on the cores the search needs. The longest pass (the work, its slices and
  // any frame, not the wait) in ms goes to longest, the longest pass that presented to frame;
  // Presents counts the frames. LongestLate is the longest pass since it was last set to 0 (the rows
  // set it at the middle of their rounds): on Mesa's software rasteriser the first frames that use a
  // drawing state new to the process (a scissored clear or copy, a partial frame) have the rasteriser
  // compile its code for it with LLVM inside the GL call on the GUI thread, once per process.
  // LongestCpu is the most CPU time the GUI thread itself spent in one pass since it was last set to 0:
  // a frame's present on Mesa's software rasteriser waits for the rasteriser's own threads, so a pass
  // can take far longer on the clock than on the GUI thread when other threads hold the cores.
  LongInt Presents = 0;
  double LongestLate = 0, LongestCpu = 0;
  static double ThreadCpuMs() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) * 1e-6;
  }
  void RunUntil(const std::function<bool()>& done, double& longest, double& frame) {
    while (!done()) {
      const LongInt before = W->Presents();
      const double t0 = bench::NowMs(), c0 = ThreadCpuMs();
      lcl::Application().ProcessMessages();
      const double pass = bench::NowMs() - t0;
      LongestCpu = std::max(LongestCpu, ThreadCpuMs() - c0);
      longest = std::max(longest, pass);
      LongestLate = std::max(LongestLate, pass);
      if (W->Presents() != before) {
        frame = std::max(frame, pass);
        Presents += W->Presents() - before;
      }
      if (!done()) SDL_WaitEventTimeout(nullptr, 4);
    }
  }
  // The longest pass of the same loop over as long a time with no search: what the window's own timers
  // (the heartbeat, the once-a-second step) cost a pass whatever the search does.
  double IdleLongestPass(double forMs) {
    double longest = 0, frame = 0;
    const double until = bench::NowMs() + forMs;
    RunUntil([&] { return bench::NowMs() >= until; }, longest, frame);
    return longest;
  }
};

// The paint steps' slices, timed by their log lines: a slice starts at "paint BEGIN" or after the
// previous "paint slice" line and ends at the next "paint slice" or "paint COMPLETE" line.
struct TSliceClock {
  std::mutex Lock;
  double Last = 0, Longest = 0;
  Int64 Id = 0;
  explicit TSliceClock(const char16_t* prefix) {
    Id = AddLogListener([this, prefix](UnicodeStringView text) {
      if (text.find(prefix) == UnicodeStringView::npos) return;
      const double now = bench::NowMs();
      std::lock_guard<std::mutex> g(Lock);
      if (text.find(u"paint BEGIN") != UnicodeStringView::npos) {
        Last = now;
      } else if (text.find(u"paint slice") != UnicodeStringView::npos ||
                 text.find(u"paint COMPLETE") != UnicodeStringView::npos) {
        Longest = std::max(Longest, now - Last);
        Last = now;
      }
    });
  }
  ~TSliceClock() { RemoveLogListener(Id); }
  double Take() {
    std::lock_guard<std::mutex> g(Lock);
    const double l = Longest;
    Longest = 0;
    return l;
  }
};

// Where the time from the start to the last row goes: the milliseconds from the start to each step's log
// line (the work queued, the fetch starting and ending on its thread, the paint starting and ending on the
// GUI thread), kept per round. The local search's lines carry "SEARCH-LOCAL[".
struct TPhaseClock {
  static constexpr size_t Count = 5;
  using TMarks = std::array<const char16_t*, Count>;
  static constexpr TMarks LocalMarks = {u"QUEUE srch=", u"fetch ENTER", u"fetch DONE", u"paint BEGIN",
                                        u"paint COMPLETE"};
  static constexpr TMarks OnlineMarks = {u"setup, clearing tree", u"proc ENTER", u"proc DONE", u"paint BEGIN",
                                         u"paint COMPLETE"};
  const UnicodeString Filter;
  const TMarks Marks;
  std::mutex Lock;
  double Start = 0;
  std::array<double, Count> At{};
  std::array<std::vector<double>, Count> Rounds;
  Int64 Id = 0;
  TPhaseClock(const UnicodeString& filter, const TMarks& marks) : Filter(filter), Marks(marks) {
    Id = AddLogListener([this](UnicodeStringView text) {
      if (text.find(Filter) == UnicodeStringView::npos) return;
      const double now = bench::NowMs();
      std::lock_guard<std::mutex> g(Lock);
      for (size_t i = 0; i < Count; ++i)
        if (text.find(Marks[i]) != UnicodeStringView::npos) At[i] = now - Start;
    });
  }
  ~TPhaseClock() { RemoveLogListener(Id); }
  void Begin(double start) {
    std::lock_guard<std::mutex> g(Lock);
    Start = start;
    At.fill(0);
  }
  void End() {
    std::lock_guard<std::mutex> g(Lock);
    for (size_t i = 0; i < Count; ++i) Rounds[i].push_back(At[i]);
  }
  // The p50 of each mark, as counters named after it.
  void Report(benchmark::State& state) {
    static constexpr const char* Names[] = {"p50_to_queue_ms", "p50_to_fetch_start_ms",
                                            "p50_to_fetch_done_ms", "p50_to_paint_begin_ms",
                                            "p50_to_paint_done_ms"};
    std::lock_guard<std::mutex> g(Lock);
    for (size_t i = 0; i < Count; ++i) {
      std::vector<double>& v = Rounds[i];
      if (v.empty()) continue;
      std::sort(v.begin(), v.end());
      state.counters[Names[i]] = v[v.size() / 2];
    }
  }
};

const char16_t* const kQuery = u"love";

void BM_LocalSearch_EnterToLastRow(benchmark::State& state) {
  if (!VideoReady()) return state.SkipWithError("no SDL video driver");
  bench::TBenchKaraokeCatalogue cat(size_t(state.range(0)));
  if (cat.KaraokeFileSearch(kQuery) < 200) return state.SkipWithError("fewer than 200 matches");
  TBenchWindow b;
  cat.Install();
  std::vector<double> ms;
  double longest = 0, frame = 0;
  TPhaseClock phases(u"SEARCH-LOCAL[", TPhaseClock::LocalMarks);
  auto search = [&] {
    b.W->lvSongSearch2->Items->Clear();
    b.W->panLocalSearch->SetCaption(u"");
    b.W->edSong2->SetText(kQuery);
    const double t0 = bench::NowMs();
    phases.Begin(t0);
    Word enter = 13;
    b.W->edSong2KeyUp(b.W, enter);
    b.RunUntil([&] { return b.W->panLocalSearch->GetCaption() == u"200 library matches"; }, longest, frame);
    const double took = bench::NowMs() - t0;
    phases.End();
    // Let the online half of Enter (no song books here) finish before the next round.
    b.RunUntil([&] { return b.W->ActiveCommands() == 0; }, longest, frame);
    return took;
  };
  TSliceClock slices(u"SEARCH-LOCAL[");
  // One round first: the window's first frames lay out and load its fonts.
  search();
  longest = frame = 0;
  b.LongestCpu = 0;
  slices.Take();
  phases.Rounds = {};
  for (auto _ : state) {
    // The longest pass of the later half of the rounds.
    if (ms.size() == size_t(state.max_iterations / 2)) b.LongestLate = 0;
    ms.push_back(search());
  }
  phases.Report(state);
  state.counters["longest_paint_slice_ms"] = slices.Take();
  std::sort(ms.begin(), ms.end());
  state.counters["last_row_p50_ms"] = ms[ms.size() / 2];
  state.counters["last_row_max_ms"] = ms.back();
  state.counters["longest_gui_pass_ms"] = longest;
  state.counters["longest_gui_pass_later_half_ms"] = b.LongestLate;
  state.counters["longest_gui_pass_cpu_ms"] = b.LongestCpu;
  state.counters["longest_frame_ms"] = frame;
  state.counters["idle_longest_gui_pass_ms"] = b.IdleLongestPass(ms.back() * double(ms.size()));
  state.counters["rows"] = double(b.W->lvSongSearch2->Items->GetCount());
}
BENCHMARK(BM_LocalSearch_EnterToLastRow)
    ->Arg(18000)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(20);

void BM_KaraokeFileSearch_Reference(benchmark::State& state) {
  bench::TBenchKaraokeCatalogue cat(size_t(state.range(0)));
  size_t n = 0;
  for (auto _ : state) benchmark::DoNotOptimize(n = cat.KaraokeFileSearch(kQuery));
  state.counters["results"] = double(n);
}
BENCHMARK(BM_KaraokeFileSearch_Reference)
    ->Arg(18000)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(20);

void BM_OnlineSearch_ModelToPaintedTree(benchmark::State& state) {
  if (!VideoReady()) return state.SkipWithError("no SDL video driver");
  bench::TBenchKaraokeCatalogue cat(18000);
  const TBookSearchResults results = cat.OnlineResults(50, 3);
  TBenchWindow b;
  cat.Install();
  TStationHooks h;
  h.SearchIsReady = [] { return true; };
  h.SearchKJ = [&results](const std::vector<Int64>&, const UnicodeString&,
                          const std::function<UnicodeString(Int64)>&) { return results; };
  SetStationHooks(h);
  double longest = 0, frame = 0;
  std::vector<double> ms, refs, ratios;
  TPhaseClock phases(u"", TPhaseClock::OnlineMarks);
  // The reference as its own benchmark times it (the copy of the results and the resolve), then one
  // pass of the loop for the timers that fell due meanwhile.
  auto reference = [&] {
    const double t0 = bench::NowMs();
    TBookSearchResults r = results;
    cat.ResolveOnlineSearch(r);
    benchmark::DoNotOptimize(r.Entries.size());
    const double took = bench::NowMs() - t0;
    const LongInt before = b.W->Presents();
    lcl::Application().ProcessMessages();
    b.Presents += b.W->Presents() - before;
    return took;
  };
  auto search = [&] {
    b.W->edSong2->SetText(u"song");
    b.W->panCloudSearch->SetCaption(u"");
    const double t0 = bench::NowMs();
    phases.Begin(t0);
    b.W->GUI_DoOnlineSearch();
    b.RunUntil([&] { return b.W->panCloudSearch->GetCaption() == u"50 online matches in your libraries"; },
               longest, frame);
    const double took = bench::NowMs() - t0;
    phases.End();
    return took;
  };
  TSliceClock slices(u"SEARCH-ONLINE[");
  search();
  longest = frame = 0;
  b.LongestCpu = 0;
  slices.Take();
  phases.Rounds = {};
  b.Presents = 0;
  // The frames drawn in part (only the rectangles that changed) among them.
  const LongInt partialBefore = b.W->Host()->GetSurface()->PartialFrames;
  for (auto _ : state) {
    if (ms.size() == size_t(state.max_iterations / 2)) b.LongestLate = 0;
    state.PauseTiming();
    refs.push_back(reference());
    state.ResumeTiming();
    ms.push_back(search());
    ratios.push_back(ms.back() / refs.back());
  }
  const double longestLate = b.LongestLate;
  const double longestCpu = b.LongestCpu;
  std::sort(refs.begin(), refs.end());
  std::sort(ratios.begin(), ratios.end());
  state.counters["reference_p50_ms"] = refs[refs.size() / 2];
  state.counters["ratio_p50_per_round"] = ratios[ratios.size() / 2];
  state.counters["frames_per_round"] = double(b.Presents) / double(ms.size());
  state.counters["partial_frames_per_round"] =
      double(b.W->Host()->GetSurface()->PartialFrames - partialBefore) / double(ms.size());
  phases.Report(state);
  state.counters["longest_paint_slice_ms"] = slices.Take();
  std::sort(ms.begin(), ms.end());
  state.counters["painted_p50_ms"] = ms[ms.size() / 2];
  state.counters["idle_longest_gui_pass_ms"] = b.IdleLongestPass(ms.back() * double(ms.size()));
  state.counters["longest_frame_ms"] = frame;
  state.counters["songs"] = double(b.W->tvOnlineSearch->Items->GetCount());
  state.counters["nodes"] = double(b.W->tvOnlineSearch->Items->TotalCount());
  state.counters["longest_gui_pass_ms"] = longest;
  state.counters["longest_gui_pass_later_half_ms"] = longestLate;
  state.counters["longest_gui_pass_cpu_ms"] = longestCpu;
}
BENCHMARK(BM_OnlineSearch_ModelToPaintedTree)->Unit(benchmark::kMillisecond)->Iterations(30);

void BM_ResolveOnlineSearch_Reference(benchmark::State& state) {
  bench::TBenchKaraokeCatalogue cat(18000);
  const TBookSearchResults results = cat.OnlineResults(50, 3);
  size_t n = 0;
  for (auto _ : state) {
    TBookSearchResults r = results;
    cat.ResolveOnlineSearch(r);
    benchmark::DoNotOptimize(n = r.Entries.size());
  }
  state.counters["songs"] = double(n);
}
BENCHMARK(BM_ResolveOnlineSearch_Reference)->Unit(benchmark::kMillisecond)->Iterations(30);

}  // namespace
}  // namespace zp

int main(int argc, char** argv) {
  return zp::bench::RunWindowBenchmarks(argc, argv);
}
