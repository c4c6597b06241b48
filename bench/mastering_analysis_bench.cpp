// Reference mastering off the audio thread. (1) Measuring a 4-minute MP3 (decode through ffmpeg plus
// the streaming analysis), reported as a multiple of real time, beside decoding and reading the same
// frames without the analysis (wall-clock time: ffmpeg decodes in a child process). (2) The re-design after a
// pitch change (shifted target plus the match), beside designing the two filters alone.
#include <benchmark/benchmark.h>

#include <cmath>
#include <filesystem>
#include <random>

#include "audio/mastering/reference_profiles.h"
#include "audio/sources/stream_oscillator.h"
#include "foundation/base/tick_count.h"
#include "foundation/base/utf.h"
#include "foundation/platform/process.h"
#include "support/bench_units.h"

namespace zp {
namespace {

using namespace mastering;

// Has to match duration=240 in the ffmpeg arguments below, since both x_realtime counters are
// worked out from it: three passes that take 6 s together report 3 * 240 / 6 = 120.
constexpr double TRACK_SECONDS = 240;

// The static makes the track at most once per process, and a file left in the temp folder by an
// earlier run is reused on its name alone. After a change to the ffmpeg arguments the old file
// must be deleted or the name changed, or the old audio is still measured.
const UnicodeString& TrackPath() {
  static const UnicodeString path = [] {
    const auto file = std::filesystem::temp_directory_path() / "zelto_mastering_bench_240s.mp3";
    if (!std::filesystem::exists(file)) {
      TProcess p;
      p.Executable = "ffmpeg";
      p.Arguments = {
          "-nostdin",   "-v",    "error", "-y",
          "-f",         "lavfi", "-i",    "anoisesrc=color=pink:duration=240:sample_rate=44100:amplitude=0.3",
          "-ac",        "2",     "-b:a",  "192k",
          file.string()};
      p.UsePipes = true;
      p.Start();
      char buf[4096];
      // Reading goes on until the child has exited and the pipe is empty; a child with a full pipe
      // would block on its write and never exit. The sleep keeps an idle wait from spinning.
      while (p.IsRunning() || p.BytesAvailable() > 0)
        if (p.ReadOutput(buf, sizeof buf) == 0) Sleep(2);
      p.WaitForExit();
    }
    return UTF8ToString(file.string());
  }();
  return path;
}

void BM_AnalyzeTarget(benchmark::State& state) {
  // Fetched before the loop, so that encoding the track is not timed.
  const UnicodeString path = TrackPath();
  for (auto _ : state) {
    TSideAnalysis side;
    benchmark::DoNotOptimize(AnalyzeRemasterTarget(path, u"", side));
  }
  state.counters["x_realtime"] = benchmark::Counter(TRACK_SECONDS * static_cast<double>(state.iterations()),
                                                    benchmark::Counter::kIsRate);
}

// The same decode and the same frame reads, without the analysis.
void BM_DecodeAndReadOnly(benchmark::State& state) {
  const UnicodeString path = TrackPath();
  for (auto _ : state) {
    // Built anew inside the timed loop, so opening the file and starting the stream count in each
    // pass.
    TOwned<TSoundStreamOscillator> osc(New<TSoundStreamOscillator>());
    osc->SetFileName(path);
    osc->SetStartAt(0);
    osc->Start();
    const Int64 n = osc->GetStream()->GetSampleCount();
    // The sum uses each sample read, which keeps the compiler from dropping the reads.
    double sum = 0;
    TStereoSoundSample s;
    for (Int64 i = 0; i < n; i++) {
      osc->o(mtGetSample, s, i);
      sum += s.Left;
    }
    benchmark::DoNotOptimize(sum);
  }
  state.counters["x_realtime"] = benchmark::Counter(TRACK_SECONDS * static_cast<double>(state.iterations()),
                                                    benchmark::Counter::kIsRate);
}

// Bin k falls off as 1 / (k + 1)^tilt, so a tilt of 0.5 halves bin 3. With zero pieces the three
// per-piece lists stay empty.
TSideAnalysis Synthetic(double tilt, int pieces) {
  TSideAnalysis s;
  s.Scale = 1;
  s.RMS = 0.2;
  s.PieceCount = s.LoudPieces = pieces;
  // The fixed seed gives every call the same noise, so it cancels between two results: tilts 0.4
  // and 0.5 differ by a smooth (k + 1)^0.1, about 1.41 at k = 31.
  std::mt19937 rng(4);
  std::uniform_real_distribution<double> d(0.8, 1.2);
  for (int k = 0; k < SPECTRUM_BINS; k++) {
    s.MidSpectrum.push_back(100 * d(rng) / std::pow(k + 1, tilt));
    s.SideSpectrum.push_back(30 * d(rng) / std::pow(k + 1, tilt));
  }
  for (int j = 0; j < pieces; j++) {
    TDoubleArray a(FIR_TAPS);
    for (int i = 0; i < FIR_TAPS; i++) a[size_t(i)] = 1000 * std::exp(-i / 50.0);
    s.PieceAutocorrelation.push_back(a);
    s.PieceRMS.push_back(0.2);
    s.PieceFrames.push_back(661500);
  }
  return s;
}

void BM_RedesignAfterPitchChange(benchmark::State& state) {
  // Only the target is pitch-shifted, so only it gets pieces.
  const TSideAnalysis target = Synthetic(0.5, 16), reference = Synthetic(0.4, 0);
  for (auto _ : state) {
    TMatchProfile p = ComputeMatch(PitchShiftedTarget(target, 1.0), reference);
    benchmark::DoNotOptimize(p.Correction);
  }
}

void BM_DesignTwoFiltersOnly(benchmark::State& state) {
  // The piece count does not touch the random draws, so these spectra equal those of the redesign
  // benchmark before its shift.
  const TSideAnalysis target = Synthetic(0.5, 0), reference = Synthetic(0.4, 0);
  for (auto _ : state) {
    TDoubleArray mid, side;
    DesignMatchingFIR(mid, target.MidSpectrum, reference.MidSpectrum);
    DesignMatchingFIR(side, target.SideSpectrum, reference.SideSpectrum);
    benchmark::DoNotOptimize(mid.data());
  }
}

BENCHMARK(BM_AnalyzeTarget)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_DecodeAndReadOnly)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_RedesignAfterPitchChange)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DesignTwoFiltersOnly)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace zp

int main(int argc, char** argv) {
  return zp::bench::RunBenchmarksWithUnits(argc, argv);
}
