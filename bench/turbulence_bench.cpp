// Turbulence analysis time: per minute of audio (a one-minute track, all three bands through the
// band filter) and for a 60-minute file. The tracks are raw-PCM files written to a temporary folder
// before timing; the sidecar is rebuilt on every run. The analysis runs as the deck runs it: a command
// started on the background processor and waited for. Besides the wall time, the process' CPU time per
// analysis and the real-time factor it gives are reported. The reference beside it reads the same file
// three times with fread and keeps each record's span, without filtering: the floor of any analysis.
#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "audio/analysis/turbulence.h"
#include "audio/graph/sound_format.h"
#include "foundation/commands/commands_units.h"
#include "foundation/base/utf.h"
#include "foundation/objects/orderly_init.h"
#include "foundation/system/systemx.h"
#include "foundation/threads/threads_units.h"
#include "support/bench_units.h"

namespace zp {
namespace {

namespace fs = std::filesystem;

// A beat-like track: a decaying 80 Hz thump every half second over a quiet 3 kHz tone.
std::string MakeTrack(int minutes) {
  const fs::path dir = fs::temp_directory_path() / ("zelto-turb-bench-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  const fs::path file = dir / ("track" + std::to_string(minutes) + ".oku");
  if (fs::exists(file)) return file.string();
  const Int64 frames = Int64{minutes} * 60 * 44100;
  TBWaveHeader h;
  h.Init();
  h.DataLength = frames * 4;
  const auto head = h.ToBytes();
  FILE* f = std::fopen(file.c_str(), "wb");
  std::fwrite(head.data(), 1, head.size(), f);
  std::vector<std::int16_t> chunk;
  for (Int64 i = 0; i < frames;) {
    chunk.clear();
    for (int k = 0; k < 44100 && i < frames; ++k, ++i) {
      const double t = static_cast<double>(i) / 44100.0;
      const double beat = std::fmod(t, 0.5);
      const double v =
          0.6 * std::exp(-beat * 12) * std::sin(2 * M_PI * 80 * t) + 0.05 * std::sin(2 * M_PI * 3000 * t);
      const auto s = static_cast<std::int16_t>(v * 32767);
      chunk.push_back(s);
      chunk.push_back(s);
    }
    std::fwrite(chunk.data(), 2, chunk.size(), f);
  }
  std::fclose(f);
  return file.string();
}

// CPU seconds the whole process has used: the analysis runs on a processor thread, and on a loaded
// machine its wall time says more about the other work than about it.
double ProcessCpuSeconds() {
  rusage u{};
  ::getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) * 1e-6;
}

void Analyse(benchmark::State& state, int minutes) {
  const std::string file = MakeTrack(minutes);
  NativeInt records = 0;
  const double cpuStart = ProcessCpuSeconds();
  for (auto _ : state) {
    auto* cmd = New<Tcmd_GenerateTurbulenceData>();
    cmd->FileName = UTF8ToString(file);
    cmd->ForceRebuild = true;
    cmd->Start();
    cmd->WaitFor(-1);
    records = cmd->GetCount();
    cmd->Free();
  }
  const double cpu = (ProcessCpuSeconds() - cpuStart) / static_cast<double>(state.iterations());
  state.counters["cpu_s"] = cpu;
  // Real-time factor on one core: seconds of audio analysed per CPU second.
  state.counters["x_realtime"] = cpu > 0 ? minutes * 60.0 / cpu : 0;
  state.counters["records"] = static_cast<double>(records);
  state.counters["minutes"] = minutes;
  fs::remove(fs::path(file).replace_extension(".turb"));
  fs::remove(fs::path(file).replace_extension(".turb.native-eq-v2"));
}

// The reference: what any analysis of the track has to do at least, done plainly. Three passes (one a
// band, as the analysis makes) of reading the file with fread, converting the 16-bit frames to floats and
// keeping each record's smallest and largest values; no filtering.
void ReadAndSpan(benchmark::State& state, int minutes) {
  const std::string file = MakeTrack(minutes);
  const Int64 frames = Int64{minutes} * 60 * 44100;
  const Int64 records = static_cast<Int64>(std::lround(static_cast<double>(frames) / 44100.0 * 45 + 1));
  std::vector<std::int16_t> chunk(2 * 4096);
  std::vector<float> spans(static_cast<size_t>(records) * 4);
  const double cpuStart = ProcessCpuSeconds();
  for (auto _ : state) {
    for (int band = 0; band < 3; ++band) {
      FILE* f = std::fopen(file.c_str(), "rb");
      std::fseek(f, static_cast<long>(TBWaveHeader::SIZE), SEEK_SET);
      Int64 frame = 0;
      size_t got;
      while ((got = std::fread(chunk.data(), 4, 4096, f)) > 0) {
        for (size_t i = 0; i < got; ++i, ++frame) {
          const auto r = static_cast<size_t>(frame * records / frames) * 4;
          const float l = static_cast<float>(chunk[2 * i] / 32767.0),
                      rt = static_cast<float>(chunk[2 * i + 1] / 32767.0);
          spans[r] = std::min(spans[r], l);
          spans[r + 1] = std::max(spans[r + 1], l);
          spans[r + 2] = std::min(spans[r + 2], rt);
          spans[r + 3] = std::max(spans[r + 3], rt);
        }
      }
      std::fclose(f);
    }
    benchmark::DoNotOptimize(spans.data());
  }
  const double cpu = (ProcessCpuSeconds() - cpuStart) / static_cast<double>(state.iterations());
  state.counters["cpu_s"] = cpu;
  state.counters["x_realtime"] = cpu > 0 ? minutes * 60.0 / cpu : 0;
}

void BM_Reference_ReadAndSpan_OneMinute(benchmark::State& state) {
  ReadAndSpan(state, 1);
}

void BM_Turbulence_OneMinute(benchmark::State& state) {
  Analyse(state, 1);
}
void BM_Turbulence_SixtyMinutes(benchmark::State& state) {
  Analyse(state, 60);
  fs::remove_all(fs::path(MakeTrack(60)).parent_path());
}

BENCHMARK(BM_Reference_ReadAndSpan_OneMinute)->Iterations(3)->Unit(benchmark::kSecond);
BENCHMARK(BM_Turbulence_OneMinute)->Iterations(3)->Unit(benchmark::kSecond);
BENCHMARK(BM_Turbulence_SixtyMinutes)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
}  // namespace zp

int main(int argc, char** argv) {
  return zp::bench::RunBenchmarksWithUnits(argc, argv);
}
