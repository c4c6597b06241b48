// Complex single-precision transforms, ours against KissFFT, forward and inverse, for a power of two
// (4,096, our radix-2 path) and for a second at 44.1 kHz (44,100 = 7 x 7 x 3 x 3 x 10 x 10, our
// mixed-radix path). Plans and tables are made before timing in both cases.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "audio/effects/fft.h"
#include "kiss_fft.h"

namespace {

std::vector<zp::TComplex> Signal(int n) {
  std::mt19937 rng(1);
  std::uniform_real_distribution<float> d(-1, 1);
  std::vector<zp::TComplex> x(static_cast<size_t>(n));
  for (auto& c : x) c = {d(rng), d(rng)};
  return x;
}

void ZeltoRun(benchmark::State& state, bool inverse) {
  const int n = static_cast<int>(state.range(0));
  auto in = Signal(n);
  std::vector<zp::TComplex> out(static_cast<size_t>(n));
  zp::TFFTplan plan;
  plan.Prepare(n);
  for (auto _ : state) {
    if (inverse)
      zp::InverseFFT(plan, in, out, n);
    else
      zp::ForwardFFT(plan, in, out, n);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(state.iterations());
}

void KissRun(benchmark::State& state, int inverse) {
  const int n = static_cast<int>(state.range(0));
  auto sig = Signal(n);
  std::vector<kiss_fft_cpx> in(static_cast<size_t>(n)), out(static_cast<size_t>(n));
  for (size_t i = 0; i < sig.size(); ++i) in[i] = {sig[i].Re, sig[i].Im};
  kiss_fft_cfg cfg = kiss_fft_alloc(n, inverse, nullptr, nullptr);
  const float scale = 1.0f / static_cast<float>(n);
  for (auto _ : state) {
    kiss_fft(cfg, in.data(), out.data());
    // KissFFT leaves the inverse unscaled; scaling keeps the work equal to ours.
    if (inverse)
      for (auto& c : out) {
        c.r *= scale;
        c.i *= scale;
      }
    benchmark::DoNotOptimize(out.data());
  }
  kiss_fft_free(cfg);
  state.SetItemsProcessed(state.iterations());
}

void BM_Zelto_Forward(benchmark::State& state) {
  ZeltoRun(state, false);
}
void BM_Zelto_Inverse(benchmark::State& state) {
  ZeltoRun(state, true);
}
void BM_Kiss_Forward(benchmark::State& state) {
  KissRun(state, 0);
}
void BM_Kiss_Inverse(benchmark::State& state) {
  KissRun(state, 1);
}

BENCHMARK(BM_Zelto_Forward)->Arg(4096)->Arg(44100);
BENCHMARK(BM_Kiss_Forward)->Arg(4096)->Arg(44100);
BENCHMARK(BM_Zelto_Inverse)->Arg(4096)->Arg(44100);
BENCHMARK(BM_Kiss_Inverse)->Arg(4096)->Arg(44100);

}  // namespace

BENCHMARK_MAIN();
