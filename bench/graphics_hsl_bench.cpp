// RGB -> HSL -> RGB over one 1920 x 1080 frame of colour words: the graphics layer's conversion
// (THSLnativefloatColor::FromColor then ToColor, each step widened to Double and rounded to Single)
// against the same algorithm written in plain float arithmetic, and the layer's frame conversions, which
// split the frame over the global multi-queue's workers. The hue builder converts every pixel of
// a video frame and must keep up with one frame per 33 ms at 30 fps: "budget_share" is the time of one
// frame divided by those 33 ms (below 1 keeps up), "Mpx_per_s" the pixel rate. smooth:0 is a frame of
// noise, smooth:1 a frame of gentle ramps.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <vector>

#include "graphics/color_conversion.h"
#include "support/bench_units.h"

namespace {

using zp::TColor;

constexpr int kWidth = 1920, kHeight = 1080;
constexpr double kFrameBudgetMs = 33.0;

std::vector<TColor> NoiseFrame() {
  std::vector<TColor> f(static_cast<size_t>(kWidth) * kHeight);
  std::uint32_t s = 0x12345678u;
  for (auto& c : f) {
    s = s * 1664525u + 1013904223u;
    c = TColor((s >> 8) & 0xFFFFFFu);
  }
  return f;
}

std::vector<TColor> RampFrame() {
  std::vector<TColor> f(static_cast<size_t>(kWidth) * kHeight);
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x)
      f[static_cast<size_t>(y) * kWidth + static_cast<size_t>(x)] =
          zp::RGBToColor(static_cast<zp::Byte>(x * 255 / kWidth), static_cast<zp::Byte>(y * 255 / kHeight),
                         static_cast<zp::Byte>((x + y) / 12 % 256));
  return f;
}

// Two frames, the same for both forms: 0 is noise (a fixed pseudo-random colour per pixel, the worst case
// for branch prediction), 1 is smooth like most video (red, green and blue ramps across and down).
const std::vector<TColor>& Frame(int kind) {
  static const std::vector<TColor> noise = NoiseFrame(), ramps = RampFrame();
  return kind == 0 ? noise : ramps;
}

// The same conversion in plain float: no widening to Double, no rounding of each stored step.
struct FloatHSL {
  float h, s, l;
};

FloatHSL PlainRGBToHSL(float r, float g, float b) {
  const float mn = std::min({r, g, b}), mx = std::max({r, g, b});
  const float delta = mx - mn;
  const float l = (mx + mn) * 0.5f;
  if (delta == 0) return {0, 0, l};
  float s = l < 1.0f ? delta / (mx + mn) : delta / (2 - delta);
  const float dR = ((mx - r) / 6 + delta / 2) / delta;
  const float dG = ((mx - g) / 6 + delta / 2) / delta;
  const float dB = ((mx - b) / 6 + delta / 2) / delta;
  float h = 0;
  if (r == mx)
    h = dB - dG;
  else if (g == mx)
    h = 1.0f / 3 + dR - dB;
  else
    h = 2.0f / 3 + dG - dR;
  if (h < 0) h += 1;
  if (h > 1) h -= 1;
  if (s > 1) s = 1;
  return {h, s, std::min(l, 1.0f)};
}

float PlainHueToRGB(float p, float q, float h) {
  if (h < 0) h += 1;
  if (h > 1) h -= 1;
  if (6 * h < 1) return p + (q - p) * 6 * h;
  if (2 * h < 1) return q;
  if (3 * h < 2) return p + (q - p) * (2.0f / 3 - h) * 6;
  return p;
}

std::uint32_t PlainRoundTrip(TColor c) {
  const FloatHSL x = PlainRGBToHSL(zp::Red(c) / 255.0f, zp::Green(c) / 255.0f, zp::Blue(c) / 255.0f);
  float r, g, b;
  if (x.s == 0) {
    r = g = b = x.l;
  } else {
    const float q = x.l < 1.0f ? x.l * (1 + x.s) : (x.l + x.s) - x.s * x.l;
    const float p = 2 * x.l - q;
    r = PlainHueToRGB(p, q, x.h + 1.0f / 3);
    g = PlainHueToRGB(p, q, x.h);
    b = PlainHueToRGB(p, q, x.h - 1.0f / 3);
  }
  // Ties-to-even to an integer by adding and taking away 2^23 (the same trick as the graphics layer).
  const auto byte = [](float v) {
    const float shifted = std::clamp(v, 0.0f, 1.0f) * 255.0f + 8388608.0f;
    return static_cast<std::uint32_t>(shifted - 8388608.0f);
  };
  return byte(r) | (byte(g) << 8) | (byte(b) << 16);
}

// Times convertFrame(frame, out) per frame.
template <class F>
void RunFrameProc(benchmark::State& state, F convertFrame) {
  const std::vector<TColor>& frame = Frame(static_cast<int>(state.range(0)));
  std::vector<std::uint32_t> out(frame.size());
  const auto started = std::chrono::steady_clock::now();
  for (auto _ : state) {
    convertFrame(frame, out);
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  const double ms =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count() /
      static_cast<double>(state.iterations());
  state.counters["frame_ms"] = ms;
  state.counters["budget_share"] = ms / kFrameBudgetMs;
  state.counters["Mpx_per_s"] = static_cast<double>(frame.size()) / (ms * 1000.0);
}

template <class F>
void RunFrames(benchmark::State& state, F convert) {
  RunFrameProc(state, [&](const std::vector<TColor>& frame, std::vector<std::uint32_t>& out) {
    for (size_t i = 0; i < frame.size(); ++i) out[i] = convert(frame[i]);
  });
}

void BM_HSLRoundTrip_Graphics(benchmark::State& state) {
  RunFrames(state, [](TColor c) {
    zp::THSLnativefloatColor hsl;
    hsl.FromColor(c);
    return static_cast<std::uint32_t>(hsl.ToColor());
  });
}

void BM_HSLRoundTrip_PlainFloat(benchmark::State& state) {
  RunFrames(state, PlainRoundTrip);
}

// The graphics layer's frame conversions (the same values as the records' methods), which split the
// frame over the global multi-queue's workers: the hue builder's form.
void BM_HSLRoundTrip_GraphicsFrame(benchmark::State& state) {
  std::vector<zp::THSLnativefloatColor> hsl;
  RunFrameProc(state, [&](const std::vector<TColor>& frame, std::vector<std::uint32_t>& out) {
    const auto n = static_cast<zp::NativeInt>(frame.size());
    hsl.resize(frame.size());
    zp::ColorsToHSL(frame.data(), hsl.data(), n);
    zp::HSLToColors(hsl.data(), reinterpret_cast<TColor*>(out.data()), n);
  });
}

// The same frame conversions handed slices too small to be split: every pixel on the calling thread,
// the cost of the conversion itself.
void BM_HSLRoundTrip_GraphicsFrameOneThread(benchmark::State& state) {
  constexpr size_t kSlice = 32768;
  std::vector<zp::THSLnativefloatColor> hsl(kSlice);
  RunFrameProc(state, [&](const std::vector<TColor>& frame, std::vector<std::uint32_t>& out) {
    for (size_t start = 0; start < frame.size(); start += kSlice) {
      const auto n = static_cast<zp::NativeInt>(std::min(kSlice, frame.size() - start));
      zp::ColorsToHSL(frame.data() + start, hsl.data(), n);
      zp::HSLToColors(hsl.data(), reinterpret_cast<TColor*>(out.data() + start), n);
    }
  });
}

}  // namespace

BENCHMARK(BM_HSLRoundTrip_Graphics)
    ->ArgName("smooth")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(2.0);
BENCHMARK(BM_HSLRoundTrip_PlainFloat)
    ->ArgName("smooth")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(2.0);

BENCHMARK(BM_HSLRoundTrip_GraphicsFrameOneThread)
    ->ArgName("smooth")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(2.0);

BENCHMARK(BM_HSLRoundTrip_GraphicsFrame)
    ->ArgName("smooth")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(2.0);

// The multi-queue the frame conversions use runs only once the command units are started.
int main(int argc, char** argv) {
  return zp::bench::RunBenchmarksWithUnits(argc, argv);
}
