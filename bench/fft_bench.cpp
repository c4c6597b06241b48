// 4,096-point complex single-precision transforms: our radix-2 FFT against KissFFT, forward and
// inverse. Plans and tables are made before timing in both cases.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "audio/effects/fft.h"
#include "kiss_fft.h"

namespace {

constexpr int N = 4096;

std::vector<zp::TComplex> Signal() {
  std::mt19937 rng(1);
  std::uniform_real_distribution<float> d(-1, 1);
  std::vector<zp::TComplex> x(N);
  for (auto& c : x) c = {d(rng), d(rng)};
  return x;
}

void BM_Zelto_Forward(benchmark::State& state) {
  auto in = Signal();
  std::vector<zp::TComplex> out(N);
  zp::TFFTplan plan;
  plan.Prepare(N);
  for (auto _ : state) {
    zp::ForwardFFT(plan, in, out, N);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_Zelto_Inverse(benchmark::State& state) {
  auto in = Signal();
  std::vector<zp::TComplex> out(N);
  zp::TFFTplan plan;
  plan.Prepare(N);
  for (auto _ : state) {
    zp::InverseFFT(plan, in, out, N);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(state.iterations());
}

void KissRun(benchmark::State& state, int inverse) {
  auto sig = Signal();
  std::vector<kiss_fft_cpx> in(N), out(N);
  for (int i = 0; i < N; ++i)
    in[static_cast<size_t>(i)] = {sig[static_cast<size_t>(i)].Re, sig[static_cast<size_t>(i)].Im};
  kiss_fft_cfg cfg = kiss_fft_alloc(N, inverse, nullptr, nullptr);
  const float scale = 1.0f / N;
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

void BM_Kiss_Forward(benchmark::State& state) {
  KissRun(state, 0);
}
void BM_Kiss_Inverse(benchmark::State& state) {
  KissRun(state, 1);
}

BENCHMARK(BM_Zelto_Forward);
BENCHMARK(BM_Kiss_Forward);
BENCHMARK(BM_Zelto_Inverse);
BENCHMARK(BM_Kiss_Inverse);

}  // namespace

BENCHMARK_MAIN();
