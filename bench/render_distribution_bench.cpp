// The distribution of output-callback times with the player's heaviest ordinary load: four decks, each a
// file-backed stream (read ahead in the background) through the multi-band and the salt equaliser,
// mixed by the output device's own callback. The benchmark calls the callback itself, back to back and
// paced at the buffer period as a sound card (or the JACK dummy driver) would; the device adds nothing
// to the cost. Every callback's time is kept; the counters give the mean, the 99th and 99.9th
// percentiles and the maximum as fractions of the buffer period (frames / 44,100 s), the callbacks over
// the period and the read-ahead misses. Goals at 512 frames: mean <= 5 %, p99.9 <= 25 %, none over, and
// a first callback no slower than the others: each case runs unprimed (the reference) and primed, with
// the first callback's equaliser blocks made at set-up.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <thread>
#include <vector>

#include "audio/effects/equalisers.h"
#include "audio/sources/read_ahead.h"
#include "audio/sources/stream_oscillator.h"
#include "foundation/base/utf.h"
#include "support/bench_audio.h"
#include "support/bench_units.h"

namespace zp {
namespace {

using bench::NowMs;

void BM_RenderDistribution(benchmark::State& state) {
  static const std::string track = bench::MakeTrack();
  const auto frames = static_cast<unsigned long>(state.range(0));
  const auto callbacks = static_cast<size_t>(state.range(1));
  // Paced: each callback starts one period after the one before, as a sound card asks for them; else
  // back to back (the stream is then consumed many times faster than it plays).
  const bool paced = state.range(2) != 0;
  // Primed: the equaliser blocks of the first callback are made at set-up (the reference is unprimed).
  const bool primed = state.range(3) != 0;
  bench::TBenchBackend pa;
  TOwned<TSoundDevice_PortAudio> dev(New<TSoundDevice_PortAudio>(pa));
  dev->LoopSleepMs = 0;
  std::vector<TOwned<TSoundStreamOscillator>> decks;
  for (int d = 0; d < 4; ++d) {
    TOwned<TSoundStreamOscillator> o(New<TSoundStreamOscillator>());
    o->SetFileName(UTF8ToString(track));
    o->SetLoop(true);
    if (!o->GetStream()->StartReadAhead()) state.SkipWithError("the track cannot be read ahead");
    auto* eq = New<Tmodosc_MultiBandEQ>();
    eq->SetBands(1, 0.5f);
    eq->SetBands(3, 1.5f);
    o->AddModifier(eq, true);
    auto* salt = New<Tmodosc_SaltEQ>();
    salt->salt = 0.5f;
    o->AddModifier(salt, true);
    o->SetStartAt(d * 44100);
    o->SetMasterStream(IPtr<ISoundOscillatorRenderer>(dev.get()));
    o->Start();
    decks.push_back(std::move(o));
  }
  dev->SetBufferSize(static_cast<NativeInt>(frames));
  dev->DeviceStep();
  // Set-up is done when the blocks of every deck's first two hops are in memory: the read-ahead blocks
  // around the deck's start frame (waited for last to first, so that the window ends up starting at the
  // first) and, when primed, the equaliser blocks the first callback needs.
  const Int64 startTime = dev->NextSampleTime;
  for (auto& d : decks) {
    TSoundReadAhead* ra = d->GetStream()->ReadAhead();
    const Int64 at = d->FStartAt;
    for (Int64 b = (at + 8192) / 4096; b >= std::max<Int64>(0, at - 8192) / 4096; --b)
      ra->WaitReady(b, 10000);
    if (primed) {
      d->LatchStart(startTime);
      PrimeBlockEffects(d.get(), startTime);
    }
  }
  std::vector<float> out(frames * 2);
  std::vector<double> ms(callbacks);
  PaStreamCallbackTimeInfo ti{};
  const auto step = std::chrono::nanoseconds(static_cast<Int64>(static_cast<double>(frames) * 1e9 / 44100.0));
  for (auto _ : state) {
    auto next = std::chrono::steady_clock::now();
    for (size_t i = 0; i < callbacks; ++i) {
      if (paced) {
        next += step;
        std::this_thread::sleep_until(next);
      }
      const double t0 = NowMs();
      pa.Callback(nullptr, out.data(), frames, &ti, 0, pa.User);
      ms[i] = NowMs() - t0;
      benchmark::DoNotOptimize(out.data());
    }
  }
  const double period = static_cast<double>(frames) * 1000.0 / 44100.0;
  double total = 0;
  Int64 over = 0;
  for (double m : ms) {
    total += m;
    if (m > period) ++over;
  }
  const double first = ms[0];
  std::sort(ms.begin(), ms.end());
  auto pct = [&](double p) {
    return ms[std::min(ms.size() - 1, static_cast<size_t>(p * static_cast<double>(ms.size())))] / period;
  };
  Int64 misses = 0;
  for (auto& d : decks) misses += d->GetStream()->ReadAhead()->Misses();
  state.counters["period_ms"] = period;
  state.counters["mean"] = total / static_cast<double>(ms.size()) / period;
  state.counters["p99"] = pct(0.99);
  state.counters["p99.9"] = pct(0.999);
  state.counters["max"] = ms.back() / period;
  state.counters["first"] = first / period;
  state.counters["over_period"] = static_cast<double>(over);
  state.counters["misses"] = static_cast<double>(misses);
  for (auto& d : decks) d->SetMasterStream(nullptr);
  decks.clear();
}
BENCHMARK(BM_RenderDistribution)
    ->ArgNames({"frames", "callbacks", "paced", "primed"})
    ->Args({512, 10000, 0, 0})
    ->Args({512, 10000, 0, 1})
    ->Args({4096, 2000, 0, 0})
    ->Args({4096, 2000, 0, 1})
    ->Args({512, 10000, 1, 0})
    ->Args({512, 10000, 1, 1})
    ->Args({4096, 1000, 1, 0})
    ->Args({4096, 1000, 1, 1})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace zp

int main(int argc, char** argv) {
  return zp::bench::RunBenchmarksWithUnits(argc, argv, /*commands=*/false);
}
