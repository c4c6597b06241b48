// Stems and pitch on a deck, each beside its reference:
// - pitch shifting: the CPU the stage (render side and worker) spends per second of audio, beside the bare
//   SoundTouch calls on the same audio; and the render thread's own cost per 256-frame callback while
//   shifting, beside the pass-through at pitch 0;
// - the stem mix: one deck with four decoded stems per 256-frame callback, beside the deck alone
//   (5.8 ms is the callback period at 44.1 kHz);
// - loading stems after a cache hit for a 4-minute track, beside decoding the same five files in turn; once
//   as the stem job alone, once on a deck from switching stems on to the stems playing in its mix.
#include <benchmark/benchmark.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>
#include <vector>

#include "audio/decks/deck_hooks.h"
#include "audio/decks/playback_track.h"
#include "audio/media/media_process.h"
#include "audio/sources/pcm_decode.h"
#include "audio/stems/pitch_stage.h"
#include "audio/stems/track_stems.h"
#include "foundation/base/tick_count.h"
#include "foundation/base/utf.h"
#include "foundation/strings/validation.h"
#include "support/bench_units.h"

namespace zp {
namespace {

namespace fs = std::filesystem;
constexpr int kCallback = 256;

class TSine : public TOscillatorObject {
  ZP_CLASS(TSine, TOscillatorObject)
 public:
  void o(ToscMessageType mt, TStereoSoundSample& ss, Int64 t) override {
    if (mt != mtGetSample) return;
    const float v = static_cast<float>(0.5 * std::sin(2 * M_PI * 440.0 * static_cast<double>(t) / 44100.0));
    ss = {v, v};
  }
};

void FFmpeg(const std::vector<std::string>& args) {
  TMediaRun run;
  run.App = u"/usr/bin/ffmpeg";
  run.Args = {u"-hide_banner", u"-loglevel", u"error", u"-y"};
  for (const std::string& a : args) run.Args.push_back(UTF8ToString(a));
  RunMediaProgram(run);
}

fs::path BenchDir() {
  static const fs::path dir = [] {
    fs::path d = fs::temp_directory_path() / "zp_stems_bench";
    fs::create_directories(d);
    return d;
  }();
  return dir;
}

// A music-like test track of the given length (pink noise under a tone), made once.
fs::path Track(int seconds) {
  const fs::path p = BenchDir() / ("track" + std::to_string(seconds) + ".mp3");
  if (!fs::exists(p))
    FFmpeg({"-f", "lavfi", "-i", "anoisesrc=d=" + std::to_string(seconds) + ":c=pink:r=44100:a=0.2", "-f",
            "lavfi", "-i", "sine=frequency=330:sample_rate=44100:duration=" + std::to_string(seconds),
            "-filter_complex", "amix=inputs=2", "-ac", "2", "-b:a", "192k", p.string()});
  return p;
}

// ---- pitch shifting ----

class TStage : public Tmodosc_SoundTouch {
  ZP_CLASS(TStage, Tmodosc_SoundTouch)
 public:
  bool Drained() const { return InputRead.load() == InputWrite.load(); }
};

void WaitDrained(const TStage& s) {
  while (!s.Drained()) Sleep(1);
}

// One second of audio through the stage, with the worker keeping up; measured as the process's CPU time.
void BM_PitchShiftSecond_Ours(benchmark::State& state) {
  TOwned<TSine> sine(New<TSine>());
  TOwned<TStage> stage(New<TStage>());
  sine->AddModifier(stage.get(), false);
  stage->SetPitch(2);
  Int64 t = 0;
  TStereoSoundSample s;
  for (auto _ : state) {
    for (int i = 0; i < 44100; ++i) {
      sine->oo(mtGetSample, s, t++, false);
      if (i % 1024 == 1023) WaitDrained(*stage);
    }
    WaitDrained(*stage);
    benchmark::DoNotOptimize(s);
  }
  sine->RemoveModifier(stage.get());
  state.counters["x_real_time"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

// The same second straight through the library's C interface, in the worker's 1024-frame blocks.
void BM_PitchShiftSecond_SoundTouchBare(benchmark::State& state) {
  const TSoundTouchApi api = SoundTouchApi();
  void* h = api.createInstance();
  api.setSampleRate(h, 44100);
  api.setChannels(h, 2);
  api.setPitchSemiTones(h, 2);
  std::vector<float> in(2048), out(2048);
  Int64 t = 0;
  for (auto _ : state) {
    for (int done = 0; done < 44100; done += 1024) {
      const int n = std::min(1024, 44100 - done);
      for (int i = 0; i < n; ++i) {
        const float v =
            static_cast<float>(0.5 * std::sin(2 * M_PI * 440.0 * static_cast<double>(t++) / 44100.0));
        in[static_cast<size_t>(2 * i)] = in[static_cast<size_t>(2 * i + 1)] = v;
      }
      api.putSamples(h, in.data(), static_cast<unsigned>(n));
      while (api.receiveSamples(h, out.data(), 1024) > 0) {
      }
    }
    benchmark::DoNotOptimize(out.data());
  }
  api.destroyInstance(h);
  state.counters["x_real_time"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

// The render thread's share: one callback of 256 frames while shifting (the worker runs beside it).
void PitchCallback(benchmark::State& state, Single pitch) {
  TOwned<TSine> sine(New<TSine>());
  TOwned<TStage> stage(New<TStage>());
  sine->AddModifier(stage.get(), false);
  stage->SetPitch(pitch);
  Int64 t = 0;
  TStereoSoundSample s;
  for (auto _ : state) {
    for (int i = 0; i < kCallback; ++i) sine->oo(mtGetSample, s, t++, false);
    benchmark::DoNotOptimize(s);
    state.PauseTiming();
    WaitDrained(*stage);
    state.ResumeTiming();
  }
  sine->RemoveModifier(stage.get());
  state.counters["latency_frames"] = static_cast<double>(stage->GetLatency());
}
void BM_PitchCallback256_Shifting(benchmark::State& state) {
  PitchCallback(state, 2);
}
void BM_PitchCallback256_PassThrough(benchmark::State& state) {
  PitchCallback(state, 0);
}

// ---- the stem mix ----

struct TMixedDeck {
  TOwned<TSoundStreamOscillator> deck;
  TStemChannels channels;
  TOwned<Tmodosc_StemMix> mix;
  explicit TMixedDeck(bool stems) {
    const UnicodeString file = UTF8ToString(Track(30).string());
    deck.reset(New<TSoundStreamOscillator>());
    deck->SetFileName(file);
    deck->Start();
    mix.reset(New<Tmodosc_StemMix>());
    deck->AddModifier(mix.get(), false);
    if (!stems) return;
    TStemChannelRefs refs;
    for (auto name : STEM_NAMES) {
      channels.emplace_back(
          TStemChannel::Create(UnicodeString(name), TStemSource::CreateFor(deck.get(), file)));
      refs.push_back(channels.back().get());
    }
    mix->SetChannels(refs);
    mix->Engaged = true;
  }
  ~TMixedDeck() { deck->RemoveModifier(mix.get()); }
};

void MixCallback(benchmark::State& state, bool stems) {
  TMixedDeck d(stems);
  Int64 t = 0;
  TStereoSoundSample s;
  for (auto _ : state) {
    d.deck->oo(mtBeginWindow, s, t, false);
    for (int i = 0; i < kCallback; ++i) d.deck->oo(mtGetSample, s, t++, false);
    d.deck->oo(mtEndWindow, s, t, false);
    benchmark::DoNotOptimize(s);
    if (t > 44100 * 25) t = 0;
  }
}
void BM_DeckCallback256_FourStems(benchmark::State& state) {
  MixCallback(state, true);
}
void BM_DeckCallback256_DeckAlone(benchmark::State& state) {
  MixCallback(state, false);
}

// ---- loading stems after a cache hit ----

struct TCachedTrack {
  fs::path root;
  fs::path track;
  TCachedTrack() {
    track = Track(240);
    root = BenchDir() / "cache";
    const fs::path dir = root / "stems" / StringToUTF8(MD5File(UTF8ToString(track.string())));
    fs::create_directories(dir);
    for (auto name : STEM_NAMES) {
      const fs::path stem = dir / (StringToUTF8(UnicodeString(name)) + ".mp3");
      if (!fs::exists(stem)) fs::copy_file(track, stem);
    }
  }
};

void BM_StemLoad4MinCacheHit_Ours(benchmark::State& state) {
  TCachedTrack c;
  TOwned<TSoundStreamOscillator> deck(New<TSoundStreamOscillator>());
  deck->SetFileName(UTF8ToString(c.track.string()));
  TOwned<TTrackStems> job(New<TTrackStems>());
  for (auto _ : state) {
    job->Reset(UTF8ToString(c.track.string()), UTF8ToString(c.root.string()), deck.get());
    job->Request();
    while (job->State() != stmReady && job->State() != stmFailed) Sleep(1);
    if (job->State() != stmReady) state.SkipWithError("stem load failed");
    job->TakeChannels();
  }
}

// On a deck: from switching stems on (the job starts) to the GUI step that finds the stems engaged in
// the deck's mix.
void BM_DeckStemsOn4MinCacheHit_Ours(benchmark::State& state) {
  TCachedTrack c;
  const UnicodeString track = UTF8ToString(c.track.string());
  const fs::path params = BenchDir() / "deck-stems.params";
  { std::ofstream(params) << "CloudFileID=1\nCloudAudioFile=" << c.track.string() << "\n"; }
  TDeckHooks hooks;
  hooks.CloudCacheRoot = [&c] { return UTF8ToString(c.root.string()); };
  SetDeckHooks(hooks);
  {
    TPlaybackTrack d(2);
    d.ParamsFileName = UTF8ToString(params.string());
    d.LoadParams();
    auto osc = NewChainH<TDeckStreamOscillator>();
    osc->GiveStream(new TSoundStream(track, static_cast<Word>(fmOpenRead | fmShareDenyWrite)));
    TChainH<TSoundModifierOscillator> mix = NewChainH<Tmodosc_StemMix>();
    osc->AddModifier(mix.get(), false);
    {
      std::lock_guard<std::mutex> g(d.ChainLock);
      d.StreamOscillator = osc;
      d.StemMix = mix;
    }
    for (auto _ : state) {
      state.PauseTiming();
      d.ReleaseStems();
      d.SetParam(u"stems_on", false, false);
      d.StartStems();
      state.ResumeTiming();
      d.ToggleStems();
      for (;;) {
        d.SyncStems();
        if (d.StemsEngaged() || d.StemState() == stmFailed) break;
        Sleep(1);
      }
      if (!d.StemsEngaged()) state.SkipWithError("stem load failed");
    }
  }
  SetDeckHooks({});
}

// The bare decodes a load needs (the track and its four stems through ffmpeg), one after the other.
void BM_StemLoad4MinCacheHit_DecodeFiveInTurn(benchmark::State& state) {
  TCachedTrack c;
  for (auto _ : state)
    for (int i = 0; i < 5; ++i)
      std::unique_ptr<TMemoryStream>(DecodeAudioPCM16(UTF8ToString(c.track.string())));
}

BENCHMARK(BM_PitchShiftSecond_Ours)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();
BENCHMARK(BM_PitchShiftSecond_SoundTouchBare)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();
BENCHMARK(BM_PitchCallback256_Shifting)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PitchCallback256_PassThrough)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DeckCallback256_FourStems)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DeckCallback256_DeckAlone)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_StemLoad4MinCacheHit_Ours)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_DeckStemsOn4MinCacheHit_Ours)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_StemLoad4MinCacheHit_DecodeFiveInTurn)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);

}  // namespace
}  // namespace zp

int main(int argc, char** argv) {
  return zp::bench::RunBenchmarksWithUnits(argc, argv);
}
