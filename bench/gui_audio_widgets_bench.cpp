// The player widgets against the 16.7 ms frame:
// - a frame list view of 100,000 rows: one wheel step (3 rows: relayout, list build and software
//   render of an 800 x 1080 surface), ours (rows keep their data, only rows coming into view are
//   bound) against a reference that binds every shown row on every step; OnBindRow calls per step and
//   the shown rows are counters;
// - BuildMeshes of a 10-minute track at 50 frames per second (30,000 frames, three bands, all levels
//   of detail), against the floor of writing the same number of vertices into a plain array;
// - three 1920-unit deck lanes of 10-minute tracks: the per-frame list build with the meshes placed
//   on the CPU (the software renderer takes no retained meshes), against the same lanes without
//   waveforms (everything else they paint), and the whole frame with the software render;
// - a whole deck screen (1920 x 1080: the three lanes, six faders with meters, sixteen touch and glow
//   buttons and a song list of 100 rows) drawn by the software renderer per frame while the decks
//   play, against the 16.7 ms frame; and the same screen with the three lanes left empty.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "support/bench_units.h"
#include "support/deck_screen_scene.h"
#include "foundation/base/sysutils.h"
#include "gui/audio_widgets/accel_buttons.h"
#include "gui/audio_widgets/fader.h"
#include "gui/audio_widgets/frame_list_view.h"
#include "gui/audio_widgets/wave_scrubber.h"
#include "gui/controls/surface.h"
#include "gui/render/renderer_soft.h"
#include "gui/text/freetype_font.h"

namespace zp {
namespace {

TOwned<TZDSurface> MakeSurface(LongInt w, LongInt h) {
  TZDFontCache::DefaultFontClass = &TZDCoreTextFont::StaticClass();
  auto surface = NewOwned<TZDSurface>();
  surface->Resize(w, h);
  surface->SetRenderer(New<TZDRendererSoft>(1, 1));
  return surface;
}

void FrameListWheelStep(benchmark::State& state, bool rebindEveryRow) {
  auto surface = MakeSurface(800, 1080);
  auto* list = NewControl<TZDFrameListView>(surface->Root);
  list->SetAlign(zalClient);
  list->SmoothScrollMs = 0;
  Int64 binds = 0;
  list->SetOnBindRow([&](TZDListRow* row, LongInt index) {
    ++binds;
    row->Text = u"Song title number " + IntToStr(index) + u" - Artist " + IntToStr(index % 977);
  });
  list->SetRowCount(100000);
  surface->Render();
  binds = 0;
  Int64 steps = 0;
  LongInt delta = 120;  // flipped to a downward step before the first one
  for (auto _ : state) {
    if (steps % 2000 == 0) delta = -delta;  // down for a while, then back up
    surface->MouseWheel(delta, 400, 500, {});
    if (rebindEveryRow) list->RebindRows();
    surface->Render();
    ++steps;
  }
  LongInt shown = 0;
  for (LongInt i = 0; i < list->PoolCount(); ++i) shown += list->SlotRow(i)->Visible ? 1 : 0;
  state.counters["binds_per_step"] = Double(binds) / Double(std::max<Int64>(1, steps));
  state.counters["shown_rows"] = Double(shown);
  state.counters["VisibleRows"] = Double(list->VisibleRows());
}

void BM_FrameList100k_WheelStep_Ours(benchmark::State& state) {
  FrameListWheelStep(state, false);
}
BENCHMARK(BM_FrameList100k_WheelStep_Ours)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_FrameList100k_WheelStep_RebindAllReference(benchmark::State& state) {
  FrameListWheelStep(state, true);
}
BENCHMARK(BM_FrameList100k_WheelStep_RebindAllReference)->Unit(benchmark::kMillisecond)->UseRealTime();

std::vector<Single> Envelope(LongInt n, Double phase) {
  std::vector<Single> v(static_cast<size_t>(n));
  for (LongInt i = 0; i < n; ++i)
    v[size_t(i)] = Single(0.5 + 0.45 * std::sin(Double(i) * 0.013 + phase) * std::cos(Double(i) * 0.0007));
  return v;
}

constexpr LongInt kTenMinutes = 30000;  // frames at 50 per second

void BM_BuildMeshes_10min_Ours(benchmark::State& state) {
  TOwned<TZDWaveScrubber> s(New<TZDWaveScrubber>());
  const std::vector<Single> lo = Envelope(kTenMinutes, 0), mid = Envelope(kTenMinutes, 1),
                            hi = Envelope(kTenMinutes, 2);
  s->SetWaveform(lo, mid, hi, 50);
  for (auto _ : state) {
    s->BuildMeshes();
    benchmark::DoNotOptimize(s->LODLevels());
  }
  state.counters["levels"] = Double(s->LODLevels());
  state.counters["triangles"] = Double(s->MeshTriangles());
}
BENCHMARK(BM_BuildMeshes_10min_Ours)->Unit(benchmark::kMillisecond);

// A lane that never held a track: the meshes' memory is faulted in for the first time.
void BM_BuildMeshes_10min_FirstTrack(benchmark::State& state) {
  const std::vector<Single> lo = Envelope(kTenMinutes, 0), mid = Envelope(kTenMinutes, 1),
                            hi = Envelope(kTenMinutes, 2);
  for (auto _ : state) {
    TOwned<TZDWaveScrubber> s(New<TZDWaveScrubber>());
    s->SetWaveform(lo, mid, hi, 50);
    benchmark::DoNotOptimize(s->LODLevels());
  }
}
BENCHMARK(BM_BuildMeshes_10min_FirstTrack)->Unit(benchmark::kMillisecond);

// The floor: the same number of vertices (every level) written into one preallocated array.
void BM_BuildMeshes_10min_VertexFillReference(benchmark::State& state) {
  TOwned<TZDWaveScrubber> s(New<TZDWaveScrubber>());
  const std::vector<Single> lo = Envelope(kTenMinutes, 0);
  s->SetWaveform(lo, lo, lo, 50);
  const size_t count = size_t(s->MeshTriangles()) * 3;
  std::vector<TZDVertex> verts(count);
  for (auto _ : state) {
    for (size_t i = 0; i < count; ++i) {
      const Single v = lo[(i / 36) % lo.size()];
      verts[i] = {Single(i) * 0.02f, (i & 1) ? v : -v, 0, 0xFF1E5BFFu, 0, 0};
    }
    benchmark::DoNotOptimize(verts.data());
  }
  state.counters["triangles"] = Double(count / 3);
}
BENCHMARK(BM_BuildMeshes_10min_VertexFillReference)->Unit(benchmark::kMillisecond);

// Three deck lanes, 1920 wide and 120 high, each with markers and (optionally) a 10-minute track.
struct TThreeLanes {
  explicit TThreeLanes(bool waveforms) : Surface(MakeSurface(1920, 400)) {
    for (LongInt i = 0; i < 3; ++i) {
      auto* lane = NewControl<TZDWaveScrubber>(Surface->Root);
      lane->SetBounds(0, Single(i) * 130, 1920, 120);
      lane->SetCaption(u"Deck " + IntToStr(i + 1));
      if (waveforms) {
        const std::vector<Single> lo = Envelope(kTenMinutes, Double(i)),
                                  mid = Envelope(kTenMinutes, Double(i) + 1),
                                  hi = Envelope(kTenMinutes, Double(i) + 2);
        lane->SetWaveform(lo, mid, hi, 50);
      } else {
        lane->AutoMeter = false;
      }
      for (LongInt m = 0; m < 12; ++m)
        lane->GetMarkers()->Add(Double(m) * 45 + 5, TZDWaveMarkerKind(m % 4), m % 3, m % 10);
      lane->SetVisibleSeconds(30);
      lane->SetPosition(100 + 50 * Double(i));
      Lanes.push_back(lane);
    }
    Surface->Render();
  }
  void Advance() {
    for (TZDWaveScrubber* lane : Lanes) lane->SetPosition(lane->GetPosition() + 0.02);
  }
  TOwned<TZDSurface> Surface;
  std::vector<TZDWaveScrubber*> Lanes;
};

void BM_ThreeLanes_1920_ListBuild_Ours(benchmark::State& state) {
  TThreeLanes scene(true);
  for (auto _ : state) {
    scene.Advance();
    scene.Surface->BuildLists();
  }
  state.counters["vertices"] = Double(scene.Surface->BaseList->VertexCount);
  state.counters["level"] = Double(scene.Lanes[0]->LevelInUse());
}
BENCHMARK(BM_ThreeLanes_1920_ListBuild_Ours)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ThreeLanes_1920_ListBuild_NoWaveReference(benchmark::State& state) {
  TThreeLanes scene(false);
  for (auto _ : state) {
    scene.Advance();
    scene.Surface->BuildLists();
  }
  state.counters["vertices"] = Double(scene.Surface->BaseList->VertexCount);
}
BENCHMARK(BM_ThreeLanes_1920_ListBuild_NoWaveReference)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ThreeLanes_1920_FullSoftwareFrame(benchmark::State& state) {
  TThreeLanes scene(true);
  for (auto _ : state) {
    scene.Advance();
    scene.Surface->Invalidate();
    scene.Surface->Render();
  }
}
BENCHMARK(BM_ThreeLanes_1920_FullSoftwareFrame)->Unit(benchmark::kMillisecond)->UseRealTime();

// A deck screen: the three lanes across the top, faders and buttons below them, a song list on the right.
struct TDeckScreen {
  explicit TDeckScreen(bool waveforms) : Lanes(waveforms) {
    TZDSurface* s = Lanes.Surface.get();
    s->Resize(1920, 1080);
    Faders = bench::AddDeckScreenControls(s->Root);
    s->Render();
  }
  void Advance() {
    Lanes.Advance();
    ++Step;
    for (size_t i = 0; i < Faders.size(); ++i)
      Faders[i]->SetLevel(Single(0.5 + 0.45 * std::sin(Double(Step) * 0.1 + Double(i))));
  }
  TThreeLanes Lanes;
  std::vector<TZDFader*> Faders;
  Int64 Step = 0;
};

void DeckScreenFrame(benchmark::State& state, bool waveforms) {
  TDeckScreen deck(waveforms);
  // The threads the renderer draws a frame's bands with, the calling one included.
  dynamic_cast<TZDRendererSoft*>(deck.Lanes.Surface->Renderer)->BandThreads = LongInt(state.range(0));
  for (auto _ : state) {
    deck.Advance();
    deck.Lanes.Surface->Invalidate();
    deck.Lanes.Surface->Render();
  }
  state.counters["vertices"] = Double(deck.Lanes.Surface->BaseList->VertexCount);
}

void BM_DeckScreen_1920x1080_SoftwareFrame(benchmark::State& state) {
  DeckScreenFrame(state, true);
}
BENCHMARK(BM_DeckScreen_1920x1080_SoftwareFrame)
    ->ArgName("threads")
    ->Arg(1)
    ->Arg(2)
    ->Arg(4)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_DeckScreen_1920x1080_NoWaveReference(benchmark::State& state) {
  DeckScreenFrame(state, false);
}
BENCHMARK(BM_DeckScreen_1920x1080_NoWaveReference)
    ->ArgName("threads")
    ->Arg(1)
    ->Arg(2)
    ->Arg(4)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
}  // namespace zp

// The master pool runs: with threads:N the software renderer shares a frame with N - 1 of its threads.
int main(int argc, char** argv) {
  return zp::bench::RunBenchmarksWithUnits(argc, argv, false);
}
