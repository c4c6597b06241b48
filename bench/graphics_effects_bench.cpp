// The bitmap effects and their helpers against their budgets:
// - the tiled parallel iteration (IterateExternalSource, 128 x 128 tiles as commands on the background
//   processor) on a 3840 x 2160 frame against the single-threaded canvas Iterate doing the same per-pixel
//   work (an HSL saturation change); "cores" is the machine's processor count, so the speed-up per core
//   is the time ratio divided by it;
// - Effect_MotionDetect per 1920 x 1080 frame against one 30 fps frame period (33 ms): "budget_share"
//   below 1 keeps up; beside it the same motion picture and statistics as a plain per-pixel loop over
//   the canvas on one thread (the reference the tiled version must equal bit for bit);
// - drawing the command bitmap of 200 commands against one 60 fps frame (16 ms).
#include <benchmark/benchmark.h>

#include <cmath>
#include <thread>

#include "support/bench_units.h"
#include "graphics/bitmap_effects.h"
#include "graphics/command_bitmap.h"
#include "graphics/tiled_iteration.h"

namespace {

using namespace zp;

TOwned<TFastBitmap> Frame(LongInt w, LongInt h, LongWord seed) {
  TOwned<TFastBitmap> b(zp::New<TFastBitmap>());
  b->Allocate(w, h);
  LongWord s = seed;
  for (LongInt y = 0; y < h; ++y)
    for (LongInt x = 0; x < w; ++x) {
      s = s * 1664525u + 1013904223u;
      b->Canvas->SetPixels(x, y, TColor(((s >> 8) & 0x3F3F3Fu) + RGBToColor(Byte(x / 16), Byte(y / 9), 96)));
    }
  return b;
}

inline void Saturate(const TFastCanvas* src, TFastCanvas* dest, LongInt x, LongInt y) {
  THSLnativefloatColor h = src->GetHSLPixels(x, y);
  h.s = h.s * 0.5f;
  dest->SetHSLPixels(x, y, h);
}

void BM_TiledIterateExternalSource_4K(benchmark::State& state) {
  auto src = Frame(3840, 2160, 1);
  TOwned<TFastBitmap> dest(zp::New<TFastBitmap>());
  dest->Allocate(3840, 2160);
  for (auto _ : state)
    IterateExternalSource(dest.get(), src.get(), u"bench",
                          [](TFastBitmap* s, TFastBitmap* d, const TPixelRect& r, TProgress&) {
                            for (NativeInt y = r.Top; y < r.Top + r.Height; ++y)
                              for (NativeInt x = r.Left; x < r.Left + r.Width; ++x)
                                Saturate(s->Canvas, d->Canvas, LongInt(x), LongInt(y));
                          });
  state.counters["cores"] = std::thread::hardware_concurrency();
  state.counters["Mpx_per_s"] =
      benchmark::Counter(3840.0 * 2160 / 1e6, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_TiledIterateExternalSource_4K)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);

void BM_SingleThreadedIterate_4K(benchmark::State& state) {
  auto src = Frame(3840, 2160, 1);
  TOwned<TFastBitmap> dest(zp::New<TFastBitmap>());
  dest->Allocate(3840, 2160);
  const TFastCanvas* s = src->Canvas;
  TFastCanvas* d = dest->Canvas;
  for (auto _ : state) d->Iterate([s, d](LongInt x, LongInt y) { Saturate(s, d, x, y); });
  state.counters["Mpx_per_s"] =
      benchmark::Counter(3840.0 * 2160 / 1e6, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_SingleThreadedIterate_4K)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);

void BM_MotionDetect_1080p(benchmark::State& state) {
  auto a = Frame(1920, 1080, 1), b = Frame(1920, 1080, 2);
  TOwned<TFastBitmap> work(zp::New<TFastBitmap>());
  for (auto _ : state) {
    state.PauseTiming();
    work->FromFastBitmap(a.get());
    state.ResumeTiming();
    Effect_MotionDetect(work.get(), b.get());
  }
  state.counters["budget_share"] =
      benchmark::Counter(0.033, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_MotionDetect_1080p)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);

void BM_MotionDetectPlainLoop_1080p(benchmark::State& state) {
  auto a = Frame(1920, 1080, 1), b = Frame(1920, 1080, 2);
  TOwned<TFastBitmap> work(zp::New<TFastBitmap>());
  for (auto _ : state) {
    state.PauseTiming();
    work->FromFastBitmap(a.get());
    state.ResumeTiming();
    TFastCanvas* c = work->Canvas;
    Single mx = 0, sx = 0, sy = 0, sw = 0, sum = 0;
    for (LongInt y = 0; y < 1080; ++y)
      for (LongInt x = 0; x < 1920; ++x) {
        const THSLnativefloatColor p = c->GetHSLPixels(x, y), q = b->Canvas->GetHSLPixels(x, y);
        const double dl = std::fabs(double(p.l) - q.l);
        Single v = Single(dl + dl * std::fabs(double(p.s) - q.s) * std::fabs(double(p.h) - q.h));
        THSLnativefloatColor grey;
        grey.l = v;
        c->SetHSLPixels(x, y, grey);
        if (v > mx) mx = v;
        if (v < 0.15f) v = 0;
        sx = Single(sx + double(x) * v);
        sy = Single(sy + double(y) * v);
        sw = Single(double(sw) + v);
        sum = Single(double(sum) + v);
      }
    benchmark::DoNotOptimize(mx + sx + sy + sw + sum);
  }
  state.counters["budget_share"] =
      benchmark::Counter(0.033, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_MotionDetectPlainLoop_1080p)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);

void BM_CommandBitmap_200Commands(benchmark::State& state) {
  std::vector<TProgressEx> commands(200);
  for (size_t i = 0; i < commands.size(); ++i) {
    commands[i].StepCount = 10;
    commands[i].Step = static_cast<Int64>(i % 11);
    commands[i].Complete = i % 3 == 0;
    commands[i].AssignedToThread = i % 3 == 1;
    commands[i].ExecutingNow = i % 6 == 1;
    commands[i].WaitingForResources = i % 3 == 2;
  }
  TCommandBitmapPainter painter;
  LongWord s = 1;
  painter.Random = [&s](LongInt n) -> LongInt {
    s = s * 1664525u + 1013904223u;
    return n <= 1 ? 0 : static_cast<LongInt>((s >> 8) % static_cast<LongWord>(n));
  };
  TOwned<TFastBitmap> b(zp::New<TFastBitmap>());
  b->SetWidth(640);
  b->SetHeight(480);
  LongWord tick = 0;
  for (auto _ : state) painter.Draw(b.get(), commands, tick += 16);
  state.counters["square"] = TCommandBitmapPainter::GetIdealSquareSize(640, 480, commands.size());
  state.counters["budget_share"] =
      benchmark::Counter(0.016, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_CommandBitmap_200Commands)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);

}  // namespace

int main(int argc, char** argv) {
  return zp::bench::RunBenchmarksWithUnits(argc, argv);
}
