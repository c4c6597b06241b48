// The worst output-callback time with four decks, each carrying the multi-band and the salt
// equaliser, at buffers of 512, 4,096 and 16,384 frames, against the buffer's time budget
// (frames / 44,100 s). Every iteration renders one callback: every frame of every deck.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <vector>

#include "audio/effects/equalisers.h"
#include "audio/graph/oscillator.h"

namespace zp {
namespace {

class TDeckSource : public TOscillatorObject {
  ZP_CLASS(TDeckSource, TOscillatorObject)
 public:
  void o(ToscMessageType mt, TStereoSoundSample& ss, Int64 t) override {
    if (mt != mtGetSample) return;
    const double x = static_cast<double>(t) / 44100.0;
    const float v =
        static_cast<float>(0.3 * std::sin(2 * M_PI * 110 * x) + 0.2 * std::sin(2 * M_PI * 2750 * x + Phase));
    ss = {v, v};
  }
  double Phase = 0;
};

void BM_FourDecksEQ(benchmark::State& state) {
  const Int64 frames = state.range(0);
  std::vector<TDeckSource*> decks;
  for (int d = 0; d < 4; ++d) {
    auto* src = New<TDeckSource>();
    src->Phase = d;
    auto* eq = New<Tmodosc_MultiBandEQ>();
    eq->SetBands(1, 0.5f);
    eq->SetBands(3, 1.5f);
    src->AddModifier(eq, true);
    auto* salt = New<Tmodosc_SaltEQ>();
    salt->salt = 0.5f;
    src->AddModifier(salt, true);
    decks.push_back(src);
  }
  Int64 t = 0;
  double worst = 0, total = 0, first = 0, worstWarm = 0;
  Int64 callbacks = 0;
  TStereoSoundSample s, mix;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    for (Int64 i = 0; i < frames; ++i, ++t) {
      mix.Init();
      for (auto* d : decks) {
        d->oo(mtGetSample, s, t, false);
        mix = mix + s;
      }
      benchmark::DoNotOptimize(mix);
    }
    const double ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    worst = std::max(worst, ms);
    if (callbacks == 0)
      first = ms;
    else
      worstWarm = std::max(worstWarm, ms);
    total += ms;
    ++callbacks;
  }
  const double budget = static_cast<double>(frames) * 1000.0 / 44100.0;
  state.counters["budget_ms"] = budget;
  state.counters["worst_ms"] = worst;
  state.counters["mean_ms"] = callbacks ? total / static_cast<double>(callbacks) : 0;
  state.counters["worst_of_budget"] = worst / budget;
  // The first callback fills every equaliser's first blocks and touches their pools for the first time.
  state.counters["first_ms"] = first;
  state.counters["worst_warm_ms"] = worstWarm;
  state.counters["frames_rendered"] = static_cast<double>(t);
  for (auto* d : decks) d->Free();
}

// Enough callbacks to cross many block boundaries (a new block every 2,048 frames per equaliser).
BENCHMARK(BM_FourDecksEQ)->Arg(512)->Iterations(800)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FourDecksEQ)->Arg(4096)->Iterations(100)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FourDecksEQ)->Arg(16384)->Iterations(30)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace zp

BENCHMARK_MAIN();
