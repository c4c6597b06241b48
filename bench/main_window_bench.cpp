// The main window's costs, each beside its reference:
// - one heartbeat tick (tmGUI) with four loaded decks (deck 0 playing, the others paused on a 60 s
//   tone), mean and p99 against the 64 ms tick (goal: p99 at most 1 ms); beside it the deck
//   controller's jukebox step alone, the part of the tick the window cannot avoid;
// - a full 1920 x 1080 frame of the window drawn by the software renderer, against the 16.7 ms frame
//   and against the toolkit's deck screen without waveforms (the scene of gui_audio_widgets_bench:
//   three empty lanes, six faders, sixteen buttons and a song list of 100 rows); the same frame drawn
//   and presented through the host's OpenGL presenter; and a frame tick of the window when nothing
//   changed, which draws nothing;
// - construction to first activation (built, shown, first activation run), against a bare form with
//   one host shown the same way (goal: at most 300 ms);
// - the deck panels' share of a heartbeat, UpdatePhysics and Draw of the fader bank and the waveform
//   lanes, with four loaded decks of 6-minute tracks and their analyses (three playing), against the
//   64 ms tick (goal: p99 at most 2 ms);
// - a full 1920 x 1080 frame of the window with three lanes playing (the lanes' sync and the software
//   render with its band threads), against the 16.7 ms frame and the toolkit's deck screen with
//   waveforms (BM_DeckScreen_1920x1080_SoftwareFrame of gui_audio_widgets_bench, rebuilt here so both
//   run side by side; goal: p50 at most 16.7 ms and 1.1 x that screen); and the two frames drawn in
//   turn in one loop, whose ratio a drifting machine moves far less;
// - a lane's waveform build for a 6-minute track's turbulence records (the bands from the records,
//   the wave's copy and its meshes), against the scrubber's BuildMeshes of the same bands (goal: at most
//   1.5 x it, within one 16.7 ms frame);
// - loading a 1000-line playlist file into the setlist, against reading the file's lines alone (goal: at
//   most 3 x).
// The GUI runs on SDL's offscreen driver; the decks on a scripted output device whose callback nobody
// calls.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <chrono>
#include <filesystem>
#include <thread>
#include <vector>

#include "audio/decks/deck_controller.h"
#include "audio/effects/fade_gain.h"
#include "foundation/base/utf.h"
#include "foundation/commands/commands_units.h"
#include "foundation/config/app_params.h"
#include "foundation/config/config_units.h"
#include "foundation/objects/orderly_init.h"
#include "foundation/platform/stream.h"
#include "foundation/system/system_units.h"
#include "foundation/threads/threads_units.h"
#include "gui/audio_widgets/accel_buttons.h"
#include "gui/audio_widgets/fader.h"
#include "gui/audio_widgets/frame_list_view.h"
#include "gui/audio_widgets/wave_scrubber.h"
#include "gui/controls/control_classes.h"
#include "gui/controls/karaoke_backdrop.h"
#include "gui/lcl/lcl_units.h"
#include "gui/render/renderer_soft.h"
#include "net/fat_messages.h"
#include "net/lightshow/lightshow_server.h"
#include "player/tool_forms/progress_form.h"
#include "player/ui/deck_faders.h"
#include "player/ui/deck_lanes.h"
#include "player/ui/main_window.h"
#include "support/bench_audio.h"
#include "support/bench_kvnx_units.h"
#include "support/bench_window_units.h"
#include "support/deck_screen_scene.h"

namespace zp {
namespace {

bool VideoReady() {
  ZDSetVideoDriver("offscreen");
  return ZDVideoStart();
}

// Four loaded decks: a stream oscillator and a fade stage on a 60 s tone each, deck 0 playing at 10 s.
// A stereo sine of the given length as a raw-PCM file (made once per length).
std::string MakeLongTrack(int seconds) {
  const auto path = std::filesystem::temp_directory_path() /
                    ("zelto_main_window_bench_" + std::to_string(seconds) + ".oku");
  const Int64 frames = Int64(44100) * seconds;
  if (std::filesystem::exists(path) && std::filesystem::file_size(path) > uintmax_t(frames) * 4)
    return path.string();
  TBWaveHeader h;
  h.Init();
  h.DataLength = frames * 4;
  const auto hb = h.ToBytes();
  FILE* f = std::fopen(path.c_str(), "wb");
  std::fwrite(hb.data(), 1, hb.size(), f);
  std::vector<std::int16_t> buf(2 * 4410);
  for (Int64 i = 0; i < frames; i += 4410) {
    for (int j = 0; j < 4410; ++j) {
      const auto v = static_cast<std::int16_t>(12000 * std::sin(2 * M_PI * 440 * double(i + j) / 44100.0));
      buf[size_t(2 * j)] = v;
      buf[size_t(2 * j + 1)] = v;
    }
    std::fwrite(buf.data(), 2, buf.size(), f);
  }
  std::fclose(f);
  return path.string();
}

// A finished turbulence analysis of a track of seconds (45 records a second) whose band levels swell
// and fall like music.
TTurbHolder BenchAnalysis(double seconds) {
  auto* t = New<Tcmd_GenerateTurbulenceData>();
  const NativeInt n = NativeInt(seconds * 45);
  t->SetRecordCount(n);
  t->AllocateRecords();
  for (NativeInt i = 0; i < n; ++i)
    for (int b = 0; b < 3; ++b)
      t->GetRecord(LongInt(i))->Collections[b].Summaries[0].Level =
          Single(0.5 + 0.45 * std::sin(double(i) * 0.013 + b) * std::cos(double(i) * 0.0007));
  t->SetIsComplete(true);
  return MakeHolder(t);
}

struct TBenchDecks {
  bench::TBenchBackend Backend;
  TzpDecks* Ctl = nullptr;
  // seconds = 0: the 60 s tone and no analyses (the shell's benchmarks); otherwise tracks of that
  // length with analyses, cues and marks, decks 0 to 2 playing.
  explicit TBenchDecks(int seconds = 0) {
    Ctl = New<TzpDecks>(static_cast<IAudioBackend*>(&Backend));
    const auto media = std::filesystem::temp_directory_path() / "zelto_main_window_bench_media";
    std::filesystem::create_directories(media);
    const UnicodeString mediaPath = UTF8ToString(media.string()) + u"/";
    Ctl->MediaPath = mediaPath;
    Decks = Ctl;
    const UnicodeString tone = UTF8ToString(seconds > 0 ? MakeLongTrack(seconds) : bench::MakeTrack());
    const UnicodeString names[4] = {u"a.mp4.params", u"b.mp4.params", u"k.kar.params", u"tech.mp4.params"};
    Ctl->TechDifficultiesFile = names[3];
    Ctl->Alternate = true;
    Ctl->ActiveIndex = 0;
    Ctl->InactiveIndex = 1;
    for (size_t i = 0; i < 4; ++i) {
      TPlaybackTrack& d = *Ctl->Tracks[i];
      d.MediaPathBase = mediaPath;
      auto osc = NewChainH<TDeckStreamOscillator>();
      osc->GiveStream(new TSoundStream(tone, static_cast<Word>(fmOpenRead | fmShareDenyWrite)));
      auto fade = NewChainH<Tmodosc_Fade>();
      osc->AddModifier(fade.get(), false);
      {
        std::lock_guard<std::mutex> g(d.ChainLock);
        d.StreamOscillator = osc;
        d.Fade = fade;
      }
      d.SetPrepared(true);
      d.Loaded = true;
      d.WantedFile = names[i];
      d.ParamsFileName = names[i];
      d.TrackState = tsPaused;
    }
    TPlaybackTrack& active = *Ctl->Tracks[0];
    active.GetOsc()->SetPositionInSeconds(10);
    active.GetOsc()->Start();
    active.TrackState = tsPlaying;
    if (seconds <= 0) return;
    for (size_t i = 0; i < 4; ++i) {
      TPlaybackTrack& d = *Ctl->Tracks[i];
      d.SetTurb(BenchAnalysis(seconds));
      d.Cues.Cues[0] = {4, double(seconds) - 30};
      d.Cues.Cues[1] = {8, double(seconds) - 60};
      d.Cues.Cues[2] = {2, double(seconds) - 20};
      d.Cues.Marks[0] = 60;
      d.Cues.Marks[1] = 90;
      if (i > 0 && i < 3) {
        d.GetOsc()->SetPositionInSeconds(Single(40 * i));
        d.GetOsc()->Start();
        d.TrackState = tsPlaying;
      }
    }
  }
  // The decks move on as if a frame of the output had played.
  void Advance(double seconds) {
    for (size_t i = 0; i < 3; ++i) {
      const auto osc = Ctl->Tracks[i]->GetOsc();
      osc->SetPositionInSeconds(Single(osc->GetPositionInSeconds() + seconds));
    }
  }
  ~TBenchDecks() {
    Decks = nullptr;
    Ctl->Free();
  }
};

TfrmZUZIzidaVuvid* MakeWindow() {
  APPut(u"LightShowPort", u"0");
  APPut(u"ui_zoom_pct", u"100");
  APPut(u"gui_update_ms", u"64");
  auto* w = lcl::CreateForm<TfrmZUZIzidaVuvid>();
  return w;
}

void Percentiles(benchmark::State& state, std::vector<double>& us, double budgetUs) {
  if (us.empty()) return;
  std::sort(us.begin(), us.end());
  double sum = 0;
  for (double v : us) sum += v;
  const double mean = sum / double(us.size());
  const double p99 = us[std::min(us.size() - 1, size_t(double(us.size()) * 0.99))];
  state.counters["mean_us"] = mean;
  state.counters["p50_us"] = us[us.size() / 2];
  state.counters["p99_us"] = p99;
  state.counters["p99_of_budget_pct"] = 100.0 * p99 / budgetUs;
}

void BM_Heartbeat_FourLoadedDecks(benchmark::State& state) {
  if (!VideoReady()) return state.SkipWithError("no SDL video driver");
  TBenchDecks decks;
  TfrmZUZIzidaVuvid* w = MakeWindow();
  w->Show();
  std::vector<double> us;
  for (auto _ : state) {
    const double t0 = bench::NowMs();
    w->tmGUITimer(w);
    us.push_back((bench::NowMs() - t0) * 1000.0);
  }
  if (decks.Ctl->Tracks[0]->TrackState.load() != tsPlaying) state.SkipWithError("deck 0 stopped playing");
  Percentiles(state, us, 64000.0);
  w->Free();
}
BENCHMARK(BM_Heartbeat_FourLoadedDecks)->Unit(benchmark::kMicrosecond)->Iterations(3000);

void BM_Heartbeat_JukeboxStepAloneReference(benchmark::State& state) {
  TBenchDecks decks;
  decks.Ctl->getNextItemForJukeBox = [](bool) { return UnicodeString(); };
  decks.Ctl->getNextItemForJukeBoxKaraoke = [](bool) { return UnicodeString(); };
  std::vector<double> us;
  for (auto _ : state) {
    const double t0 = bench::NowMs();
    decks.Ctl->ProcessJukebox();
    us.push_back((bench::NowMs() - t0) * 1000.0);
  }
  Percentiles(state, us, 64000.0);
}
BENCHMARK(BM_Heartbeat_JukeboxStepAloneReference)->Unit(benchmark::kMicrosecond)->Iterations(3000);

// The window at 1920 x 1080 with the software renderer, its tabs and panels drawn once.
TfrmZUZIzidaVuvid* MakeSoftWindow(LongInt threads) {
  TfrmZUZIzidaVuvid* w = MakeWindow();
  w->Host()->SetRendererKind(zrkSoftware);
  w->SetBounds(0, 0, 1920, 1080);
  w->Show();
  w->Host()->RenderNow();
  // The karaoke backdrop under the lanes draws one of the theme pictures beside the program, chosen at
  // random, through its lens: the first is taken every run, and the frames are timed once it is
  // decoded and shown, so every run draws the same scene.
  if (TKaraokeBackdrop* backdrop = w->KaraokeBackdrop) {
    backdrop->RandomIndex = [](LongInt) { return LongInt(0); };
    backdrop->Reload();
    while (backdrop->Decoder() && !backdrop->Decoder()->Done())
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    w->Host()->RenderNow();
  }
  if (auto* soft = dynamic_cast<TZDRendererSoft*>(w->Host()->GetSurface()->Renderer))
    soft->BandThreads = threads;
  return w;
}

// Whether the window's karaoke backdrop shows a picture (a program run away from its theme pictures
// shows none, and its frame is the cheaper for it).
Double BackdropShown(TfrmZUZIzidaVuvid* w) {
  return w->KaraokeBackdrop && w->KaraokeBackdrop->PictureTexture() ? 1 : 0;
}

// The frame as the software renderer draws it (the part the reference scene measures too).
void BM_MainWindow_1920x1080_SoftwareFrame(benchmark::State& state) {
  if (!VideoReady()) return state.SkipWithError("no SDL video driver");
  TfrmZUZIzidaVuvid* w = MakeSoftWindow(LongInt(state.range(0)));
  TZDSurface* surface = w->Host()->GetSurface();
  std::vector<double> us;
  for (auto _ : state) {
    const double t0 = bench::NowMs();
    surface->Invalidate();
    surface->Render();
    us.push_back((bench::NowMs() - t0) * 1000.0);
  }
  Percentiles(state, us, 16700.0);
  state.counters["device_w"] = w->Host()->DeviceWidth();
  state.counters["device_h"] = w->Host()->DeviceHeight();
  w->Free();
}
BENCHMARK(BM_MainWindow_1920x1080_SoftwareFrame)
    ->ArgName("threads")
    ->Arg(1)
    ->Arg(2)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The same frame drawn and shown: the host uploads the software frame and presents it through the
// OpenGL presenter (Mesa's llvmpipe here).
void BM_MainWindow_1920x1080_SoftwareFrameAndPresent(benchmark::State& state) {
  if (!VideoReady()) return state.SkipWithError("no SDL video driver");
  TfrmZUZIzidaVuvid* w = MakeSoftWindow(LongInt(state.range(0)));
  std::vector<double> us;
  for (auto _ : state) {
    const double t0 = bench::NowMs();
    w->Root()->Invalidate();
    w->Host()->RenderNow();
    us.push_back((bench::NowMs() - t0) * 1000.0);
  }
  Percentiles(state, us, 16700.0);
  w->Free();
}
BENCHMARK(BM_MainWindow_1920x1080_SoftwareFrameAndPresent)
    ->ArgName("threads")
    ->Arg(2)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The window's frame timer when nothing changed: no frame is drawn.
void BM_MainWindow_UnchangedFrameTick(benchmark::State& state) {
  if (!VideoReady()) return state.SkipWithError("no SDL video driver");
  TfrmZUZIzidaVuvid* w = MakeSoftWindow(2);
  const LongInt before = w->Host()->FramesRendered();
  for (auto _ : state) w->Host()->TimerTick();
  state.counters["frames_drawn"] = double(w->Host()->FramesRendered() - before);
  w->Free();
}
BENCHMARK(BM_MainWindow_UnchangedFrameTick)->Unit(benchmark::kMicrosecond);

std::vector<Single> Envelope(LongInt n, Double phase) {
  std::vector<Single> v(static_cast<size_t>(n));
  for (LongInt i = 0; i < n; ++i)
    v[size_t(i)] = Single(0.5 + 0.45 * std::sin(Double(i) * 0.013 + phase) * std::cos(Double(i) * 0.0007));
  return v;
}

// The toolkit's deck screen of gui_audio_widgets_bench (BM_DeckScreen_1920x1080_SoftwareFrame), the
// same scene: three lanes with markers (with 10-minute waveforms when waves is set), six faders with
// meters, sixteen touch and glow buttons and a song list of 100 rows, moved on and drawn per frame.
// The lanes ask for 30 seconds, which they reach by a glide that only the surface's animation runs:
// without settled the frames are drawn before it (the lanes show 12 seconds, their first zoom, as in the
// toolkit's benchmark); with settled the glide is run to its end first, so the lanes show the 30
// seconds the window's lanes show.
struct TDeckScreen {
  TOwned<TZDSurface> S{New<TZDSurface>()};
  std::vector<TZDWaveScrubber*> Lanes;
  std::vector<TZDFader*> Faders;
  Int64 Step = 0;

  TDeckScreen(bool waves, bool settled, LongInt threads) {
    S->Renderer = New<TZDRendererSoft>();
    S->Resize(1920, 1080);
    for (LongInt i = 0; i < 3; ++i) {
      auto* lane = NewControl<TZDWaveScrubber>(S->Root);
      lane->SetBounds(0, Single(i) * 130, 1920, 120);
      lane->SetCaption(u"Deck " + IntToStr(i + 1));
      if (waves) {
        const std::vector<Single> lo = Envelope(30000, Double(i)), mid = Envelope(30000, Double(i) + 1),
                                  hi = Envelope(30000, Double(i) + 2);
        lane->SetWaveform(lo, mid, hi, 50);
      }
      for (LongInt m = 0; m < 12; ++m)
        lane->GetMarkers()->Add(Double(m) * 45 + 5, TZDWaveMarkerKind(m % 4), m % 3, m % 10);
      lane->SetVisibleSeconds(30);
      lane->SetPosition(100 + 50 * Double(i));
      Lanes.push_back(lane);
    }
    Faders = bench::AddDeckScreenControls(S->Root);
    S->Render();
    if (settled)
      for (int i = 0; i < 100 && Lanes[0]->VisibleSecondsNow() != 30; ++i) S->Update(100);
    dynamic_cast<TZDRendererSoft*>(S->Renderer)->BandThreads = threads;
  }
  // The lanes and faders move on, then the whole screen is drawn.
  void Frame() {
    for (TZDWaveScrubber* lane : Lanes) lane->SetPosition(lane->GetPosition() + 0.02);
    ++Step;
    for (size_t i = 0; i < Faders.size(); ++i)
      Faders[i]->SetLevel(Single(0.5 + 0.45 * std::sin(Double(Step) * 0.1 + Double(i))));
    S->Invalidate();
    S->Render();
  }
};

void RunDeckScreen(benchmark::State& state, bool waves, bool settled = false) {
  TDeckScreen screen(waves, settled, LongInt(state.range(0)));
  state.counters["lane_seconds"] = screen.Lanes[0]->VisibleSecondsNow();
  std::vector<double> us;
  for (auto _ : state) {
    const double t0 = bench::NowMs();
    screen.Frame();
    us.push_back((bench::NowMs() - t0) * 1000.0);
  }
  Percentiles(state, us, 16700.0);
  state.counters["vertices"] = Double(screen.S->BaseList->VertexCount);
}

// Without waveforms.
void BM_DeckScreen_1920x1080_NoWaveReference(benchmark::State& state) {
  RunDeckScreen(state, false);
}
BENCHMARK(BM_DeckScreen_1920x1080_NoWaveReference)
    ->ArgName("threads")
    ->Arg(1)
    ->Arg(2)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// ---- the deck panels ----

// The deck panels' part of every heartbeat: the lanes' and the fader bank's UpdatePhysics and Draw.
void BM_DeckPanels_PhysicsAndDraw_FourLoadedDecks(benchmark::State& state) {
  if (!VideoReady()) return state.SkipWithError("no SDL video driver");
  TBenchDecks decks(360);
  TfrmZUZIzidaVuvid* w = MakeWindow();
  w->Show();
  if (!w->LanesTick || !w->FadersTick) return state.SkipWithError("the deck panels are not bound");
  // The waveforms are built by the first ticks (once per track), not per heartbeat.
  for (int i = 0; i < 3; ++i) w->tmGUITimer(w);
  std::vector<double> us;
  for (auto _ : state) {
    state.PauseTiming();
    decks.Advance(0.064);
    state.ResumeTiming();
    const double t0 = bench::NowMs();
    w->LanesTick();
    w->FadersTick();
    us.push_back((bench::NowMs() - t0) * 1000.0);
  }
  if (w->dxScrubber->Lanes[0].Wave->FrameCount() == 0) state.SkipWithError("lane 0 has no waveform");
  Percentiles(state, us, 64000.0);
  state.counters["lane0_markers"] = double(w->dxScrubber->Lanes[0].Wave->GetMarkers()->Count());
  w->Free();
}
BENCHMARK(BM_DeckPanels_PhysicsAndDraw_FourLoadedDecks)->Unit(benchmark::kMicrosecond)->Iterations(3000);

// Moves the decks on by a 60 Hz frame (untimed), then times one frame of the window while its lanes
// play: the lanes and faders follow their decks, then the whole window is drawn. In microseconds.
double TimePlayingFrame(benchmark::State& state, TBenchDecks& decks, TfrmZUZIzidaVuvid* w,
                        TZDSurface* surface) {
  state.PauseTiming();
  decks.Advance(1.0 / 60);
  state.ResumeTiming();
  const double t0 = bench::NowMs();
  w->LanesTick();
  w->FadersTick();
  surface->Invalidate();
  surface->Render();
  return (bench::NowMs() - t0) * 1000.0;
}

// A frame of the window while three lanes play: the lanes and faders follow their decks, then the
// software renderer draws the whole 1920 x 1080 window.
void BM_MainWindow_1920x1080_ThreeLanesPlaying_SoftwareFrame(benchmark::State& state) {
  if (!VideoReady()) return state.SkipWithError("no SDL video driver");
  TBenchDecks decks(360);
  TfrmZUZIzidaVuvid* w = MakeSoftWindow(LongInt(state.range(0)));
  for (int i = 0; i < 3; ++i) w->tmGUITimer(w);
  // Where the time goes: hidden = 1 leaves out the right-hand column (fader bank and advanced
  // controls), hidden = 2 the tab pages under the lanes.
  if (state.range(1) == 1) w->Panel25->SetVisible(false);
  if (state.range(1) == 2) w->tabControlMain->SetVisible(false);
  TZDSurface* surface = w->Host()->GetSurface();
  std::vector<double> us;
  for (auto _ : state) us.push_back(TimePlayingFrame(state, decks, w, surface));
  LongInt waves = 0;
  for (const TZDDeckLane& l : w->dxScrubber->Lanes) waves += l.Wave->FrameCount() > 0 && l.Wave->IsShowing();
  state.counters["lane_width"] = Double(w->dxScrubber->Lanes[0].Wave->Width);
  state.counters["backdrop_picture"] = BackdropShown(w);
  state.counters["lane_seconds"] = w->dxScrubber->Lanes[0].Wave->VisibleSecondsNow();
  if (waves != 3) state.SkipWithError("three lanes should show their waveforms");
  Percentiles(state, us, 16700.0);
  state.counters["vertices"] = Double(surface->BaseList->VertexCount);
  w->Free();
}
BENCHMARK(BM_MainWindow_1920x1080_ThreeLanesPlaying_SoftwareFrame)
    ->ArgNames({"threads", "hidden"})
    ->Args({1, 0})
    ->Args({2, 0})
    ->Args({2, 1})
    ->Args({2, 2})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_DeckScreen_1920x1080_SoftwareFrame(benchmark::State& state) {
  RunDeckScreen(state, true);
}
BENCHMARK(BM_DeckScreen_1920x1080_SoftwareFrame)
    ->ArgName("threads")
    ->Arg(1)
    ->Arg(2)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The same screen with its lanes at the 30 seconds they ask for (the window's lanes' zoom).
void BM_DeckScreen_1920x1080_SoftwareFrame_ThirtySecondLanes(benchmark::State& state) {
  RunDeckScreen(state, true, true);
}
BENCHMARK(BM_DeckScreen_1920x1080_SoftwareFrame_ThirtySecondLanes)
    ->ArgName("threads")
    ->Arg(1)
    ->Arg(2)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The window's frame with three lanes playing and the deck screen's frame, drawn in turn in one loop:
// each pair of frames meets the same state of the machine (its load, its processors' clocks, a
// processor that has to be woken), so their ratio holds steady where two rows run one after the other
// drift apart. Counters: each frame's median and the ratio of the medians.
void BM_MainWindow_vs_DeckScreen_1920x1080_AlternateFrames(benchmark::State& state) {
  if (!VideoReady()) return state.SkipWithError("no SDL video driver");
  TBenchDecks decks(360);
  TfrmZUZIzidaVuvid* w = MakeSoftWindow(LongInt(state.range(0)));
  for (int i = 0; i < 3; ++i) w->tmGUITimer(w);
  TZDSurface* surface = w->Host()->GetSurface();
  TDeckScreen screen(true, false, LongInt(state.range(0)));
  std::vector<double> windowUs, deckUs;
  for (auto _ : state) {
    windowUs.push_back(TimePlayingFrame(state, decks, w, surface));
    const double t0 = bench::NowMs();
    screen.Frame();
    deckUs.push_back((bench::NowMs() - t0) * 1000.0);
  }
  std::sort(windowUs.begin(), windowUs.end());
  std::sort(deckUs.begin(), deckUs.end());
  if (!windowUs.empty()) {
    const double window = windowUs[windowUs.size() / 2], deck = deckUs[deckUs.size() / 2];
    state.counters["window_p50_us"] = window;
    state.counters["deck_p50_us"] = deck;
    state.counters["ratio_p50"] = window / deck;
  }
  state.counters["backdrop_picture"] = BackdropShown(w);
  w->Free();
}
BENCHMARK(BM_MainWindow_vs_DeckScreen_1920x1080_AlternateFrames)
    ->ArgName("threads")
    ->Arg(1)
    ->Arg(2)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// One lane bound to a deck with a 6-minute track and its analysis (16,200 records). The analysis
// keeps its levels beside the records, as one built or loaded from a sidecar does, unless
// `recordsOnly` (records written by hand, read in place).
struct TBenchLane {
  TBenchDecks Decks{360};
  TOwned<TZDPanel> Root{New<TZDPanel>()};
  TZDDeckScrubber* Scrubber = nullptr;
  explicit TBenchLane(bool recordsOnly = false) {
    Root->SetBounds(0, 0, 1920, 400);
    BuildDeckLaneDesign(Root.get(), 1);
    Scrubber = NewComponent<TZDDeckScrubber>(nullptr);
    Scrubber->Setup(Root.get(), nullptr, nullptr, nullptr);
    TPlaybackTrack* t = Decks.Ctl->Tracks[0].get();
    if (!recordsOnly) t->TurbH()->o()->RecordsChanged();
    Scrubber->Lanes[0].SetPT(t);
  }
  ~TBenchLane() { Scrubber->Free(); }
};

// Times the lane's build of its waveform: the three bands, written into the wave's own storage (no
// copy) and kept to 0..1 there, and its meshes of every level of detail.
void TimeLaneBuild(benchmark::State& state, TBenchLane& lane) {
  TZDDeckLane& l = lane.Scrubber->Lanes[0];
  for (auto _ : state) {
    l.WaveKey.clear();
    lane.Scrubber->SyncLane(0);
    benchmark::DoNotOptimize(l.Wave->FrameCount());
  }
  if (l.Wave->FrameCount() != 360 * 45) state.SkipWithError("the lane did not build the waveform");
  state.counters["frames"] = Double(l.Wave->FrameCount());
  state.counters["levels"] = Double(l.Wave->LODLevels());
}

// The bands from the levels the analysis keeps beside its records.
void BM_LaneWaveform_6min_Build_Ours(benchmark::State& state) {
  TBenchLane lane;
  if (lane.Decks.Ctl->Tracks[0]->TurbH()->o()->Levels().size() != 360 * 45)
    state.SkipWithError("the analysis keeps no levels");
  TimeLaneBuild(state, lane);
}
BENCHMARK(BM_LaneWaveform_6min_Build_Ours)->Unit(benchmark::kMillisecond);

// The same from an analysis without its levels: the bands read from the records in place.
void BM_LaneWaveform_6min_Build_Ours_FromRecords(benchmark::State& state) {
  TBenchLane lane(true);
  if (!lane.Decks.Ctl->Tracks[0]->TurbH()->o()->Levels().empty()) state.SkipWithError("levels kept");
  TimeLaneBuild(state, lane);
}
BENCHMARK(BM_LaneWaveform_6min_Build_Ours_FromRecords)->Unit(benchmark::kMillisecond);

// The scrubber's BuildMeshes of the same bands.
void BM_LaneWaveform_6min_BuildMeshesReference(benchmark::State& state) {
  TBenchLane lane;
  TZDDeckLane& l = lane.Scrubber->Lanes[0];
  lane.Scrubber->SyncLane(0);
  for (auto _ : state) {
    l.Wave->BuildMeshes();
    benchmark::DoNotOptimize(l.Wave->LODLevels());
  }
  state.counters["frames"] = Double(l.Wave->FrameCount());
}
BENCHMARK(BM_LaneWaveform_6min_BuildMeshesReference)->Unit(benchmark::kMillisecond);

void BM_MainWindow_ConstructionToFirstActivation(benchmark::State& state) {
  if (!VideoReady()) return state.SkipWithError("no SDL video driver");
  TBenchDecks decks;
  for (auto _ : state) {
    TfrmZUZIzidaVuvid* w = MakeWindow();
    w->Show();
    if (!w->StateLoaded()) state.SkipWithError("first activation did not run");
    state.PauseTiming();
    w->Free();
    lcl::Application().ProcessMessages();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_MainWindow_ConstructionToFirstActivation)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(10)
    ->UseRealTime();

void BM_BareFormOneHost_ShownReference(benchmark::State& state) {
  if (!VideoReady()) return state.SkipWithError("no SDL video driver");
  for (auto _ : state) {
    auto* f = lcl::CreateForm<lcl::TfrmBase>();
    f->SetBounds(0, 0, 2174, 1408);
    f->Show();
    state.PauseTiming();
    f->Free();
    lcl::Application().ProcessMessages();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_BareFormOneHost_ShownReference)->Unit(benchmark::kMillisecond)->Iterations(10)->UseRealTime();

// ---- playlist files: loading a 1000-line playlist against reading its lines alone ----
// The load runs on the GUI thread (each line becomes a setlist entry through the setlist's add, the
// last one re-binds the list and starts the background save); the reference reads the same file's
// lines into a string list. Goal: at most 3 x the reference.
std::string MakePlaylist(int lines) {
  const auto path = std::filesystem::temp_directory_path() /
                    ("zelto_main_window_bench_" + std::to_string(lines) + ".radizuzudev");
  std::string text;
  for (int i = 0; i < lines; ++i)
    text += "/tmp/zelto_main_window_bench_media/vmq_metadata/song " + std::to_string(i) + ".mp4.params\n";
  FILE* f = std::fopen(path.c_str(), "wb");
  std::fwrite(text.data(), 1, text.size(), f);
  std::fclose(f);
  return path.string();
}

void BM_Playlist_Load_Ours(benchmark::State& state) {
  if (!VideoReady()) return state.SkipWithError("no SDL video driver");
  TBenchDecks decks;
  const int n = int(state.range(0));
  const UnicodeString file = UTF8ToString(MakePlaylist(n));
  TfrmZUZIzidaVuvid* w = MakeWindow();
  w->Show();
  for (auto _ : state) {
    w->LoadPlaylist(file);
    state.PauseTiming();
    if (w->vlvQueue->GetItemCount() != 1000)
      state.SkipWithError("the setlist does not hold the 1000 entries");
    w->vlvQueue->Items->Clear();
    w->SyncQueue();
    while (w->CountLaneQueue(u"SavePlaylist") > 0) lcl::Application().HandleMessage(5);
    state.ResumeTiming();
  }
  w->Free();
  lcl::Application().ProcessMessages();
}
BENCHMARK(BM_Playlist_Load_Ours)->Arg(1000)->Unit(benchmark::kMillisecond)->Iterations(20)->UseRealTime();

// The progress window's part of a load: opened and closed once, as every load does.
void BM_Playlist_ProgressWindowOpenClose(benchmark::State& state) {
  if (!VideoReady()) return state.SkipWithError("no SDL video driver");
  for (auto _ : state) {
    lcl::BeginProgress();
    lcl::ShowProgress(0, 1000);
    lcl::EndProgress();
  }
}
BENCHMARK(BM_Playlist_ProgressWindowOpenClose)->Unit(benchmark::kMillisecond)->Iterations(20)->UseRealTime();

void BM_Playlist_ReadLines1000_Reference(benchmark::State& state) {
  const UnicodeString file = UTF8ToString(MakePlaylist(1000));
  for (auto _ : state) {
    TStringList* lines = New<TStringList>();
    lines->LoadFromFile(file);
    NativeInt n = 0;
    for (NativeInt i = 0; i < lines->GetCount(); ++i) n += lines->Item(i).empty() ? 0 : 1;
    benchmark::DoNotOptimize(n);
    lines->Free();
  }
}
BENCHMARK(BM_Playlist_ReadLines1000_Reference)->Unit(benchmark::kMillisecond)->Iterations(20)->UseRealTime();
// ---- end of playlist files ----

}  // namespace
}  // namespace zp

int main(int argc, char** argv) {
  return zp::bench::RunWindowBenchmarks(argc, argv);
}
