// The remaster stage on the audio thread: the cost per callback of one deck at 256 and 512 frames,
// wet (convolver, limiter, delay line), as a share of the buffer period, beside a direct time-domain
// convolution of the same two 4096-tap filters (the straightforward alternative) and beside the stage
// in bypass.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "audio/mastering/remaster_stage.h"

namespace zp {
namespace {

using namespace mastering;

// Drives a remaster stage one sample at a time from a two-sine source, and pushes the same two
// sines through a plain FIR loop for comparison. StageCallbacks links source to stage, submits the
// profile, runs the stage in untimed, then times it; the enabled flag is the one difference
// between its two rows. Stage and FIR loop both get their filters from Profile and report
// share_of_period, so the rows compare directly. Left and right use different frequencies, so the
// side signal (l - r) / 2 does not vanish.
class TNoiseOsc : public TOscillatorObject {
  ZP_CLASS(TNoiseOsc, TOscillatorObject)
 public:
  void o(ToscMessageType mt, TStereoSoundSample& ss, Int64 t) override {
    if (mt != mtGetSample) return;
    ss = {static_cast<Single>(0.3 * std::sin(double(t) * 0.031)),
          static_cast<Single>(0.3 * std::sin(double(t) * 0.017))};
  }
};

// Both filters are bell curves centred on tap 2048. The sum of exp(-x * x) over the taps is about
// 40 * sqrt(pi) = 70.9, so dividing by 70 gives the mid filter a DC gain near 1.01 and dividing by
// 90 gives the side filter about 0.79.
TMatchProfile Profile() {
  TMatchProfile p;
  p.MidFIR.assign(FIR_TAPS, 0.0);
  p.SideFIR.assign(FIR_TAPS, 0.0);
  for (int i = 0; i < FIR_TAPS; i++) {
    const double x = (i - 2048) / 40.0;
    p.MidFIR[size_t(i)] = std::exp(-x * x) / 70.0;
    p.SideFIR[size_t(i)] = std::exp(-x * x) / 90.0;
  }
  p.LevelGain = 1.2;
  p.Correction = 1;
  p.ReferenceScale = 1;
  return p;
}

void StageCallbacks(benchmark::State& state, bool enabled) {
  const int frames = static_cast<int>(state.range(0));
  // Declared before the stage, which receives it as a raw pointer, so it is destroyed after the
  // stage.
  TOwned<TNoiseOsc> src(New<TNoiseOsc>());
  TOwned<Tmodosc_Remaster> stage(New<Tmodosc_Remaster>());
  stage->SetSource(src.get());
  stage->SubmitProfile(Profile());
  stage->Enabled = enabled;
  Int64 t = 0;
  TStereoSoundSample s;
  // 5000 samples exceed the 4096 taps, so the filter history holds real signal before timing
  // starts. t carries on into the timed loop, so the sines do not jump.
  for (int i = 0; i < 5000; i++) stage->o(mtGetSample, s, t++);  // primed and wet
  for (auto _ : state) {
    for (int i = 0; i < frames; i++) {
      stage->o(mtGetSample, s, t++);
      benchmark::DoNotOptimize(s);
    }
  }
  // Rate plus invert yields measured time divided by audio time. 256 frames last 5.8 ms at 44100
  // Hz, so a callback taking 58 us reports about 0.01.
  state.counters["share_of_period"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * frames / 44100.0,
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_RemasterStageWet(benchmark::State& state) {
  StageCallbacks(state, true);
}
void BM_RemasterStageBypass(benchmark::State& state) {
  StageCallbacks(state, false);
}

// Mid/side split and two direct 4096-tap convolutions per frame.
void BM_DirectConvolutionReference(benchmark::State& state) {
  const int frames = static_cast<int>(state.range(0));
  const TMatchProfile p = Profile();
  // Each sample is stored twice, FIR_TAPS apart, so the latest 4096 are contiguous without
  // wrapping inside the inner loop. At pos 4095 the writes go to 4095 and 8191, and the window is
  // 4096 to 8191, the end of the buffer.
  std::vector<double> histMid(2 * FIR_TAPS, 0.0), histSide(2 * FIR_TAPS, 0.0);
  size_t pos = 0;
  Int64 t = 0;
  for (auto _ : state) {
    for (int i = 0; i < frames; i++, t++) {
      const double l = 0.3 * std::sin(double(t) * 0.031), r = 0.3 * std::sin(double(t) * 0.017);
      histMid[pos] = histMid[pos + FIR_TAPS] = (l + r) / 2;
      histSide[pos] = histSide[pos + FIR_TAPS] = (l - r) / 2;
      double m = 0, s = 0;
      const double* hm = &histMid[pos + 1];
      const double* hs = &histSide[pos + 1];
      for (int k = 0; k < FIR_TAPS; k++) {
        // The window runs from oldest to newest, so tap 0 meets the newest sample at index
        // FIR_TAPS - 1.
        m += p.MidFIR[size_t(k)] * hm[FIR_TAPS - 1 - k];
        s += p.SideFIR[size_t(k)] * hs[FIR_TAPS - 1 - k];
      }
      pos = (pos + 1) % FIR_TAPS;
      benchmark::DoNotOptimize(m + s);
    }
  }
  state.counters["share_of_period"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * frames / 44100.0,
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

BENCHMARK(BM_RemasterStageWet)->Arg(256)->Arg(512)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RemasterStageBypass)->Arg(256)->Arg(512)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DirectConvolutionReference)->Arg(256)->Arg(512)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace zp

BENCHMARK_MAIN();
