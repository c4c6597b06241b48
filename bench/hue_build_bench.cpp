// The hue-file build of a 4-minute 1080p video (generated once with ffmpeg's test source, 30 frames a
// second, with its ".mp3" beside) side by side with the bare ffmpeg extraction of the same pictures (the
// same arguments into a folder of its own) and with real time: the build is the extraction plus the
// histograms of the pictures on the private processor and the ordered writing.
#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>

#include "audio/decks/hue_render.h"
#include "audio/media/ffmpeg_command.h"
#include "audio/media/media_process.h"
#include "foundation/base/utf.h"
#include "foundation/platform/media_scheduling.h"
#include "support/bench_units.h"

namespace zp {
namespace {

namespace fs = std::filesystem;

constexpr int kSeconds = 240;

UnicodeString P(const fs::path& p) {
  return UTF8ToString(p.string());
}

const fs::path& Video() {
  static const fs::path video = [] {
    const fs::path dir = fs::temp_directory_path() / "hue_build_bench";
    fs::create_directories(dir);
    const fs::path v = dir / "clip1080.mp4";
    if (!fs::exists(v)) {
      TMediaRun run;
      run.App = u"/usr/bin/ffmpeg";
      run.Args = {u"-hide_banner",
                  u"-loglevel",
                  u"error",
                  u"-y",
                  u"-f",
                  u"lavfi",
                  u"-i",
                  u"testsrc2=size=1920x1080:rate=30",
                  u"-f",
                  u"lavfi",
                  u"-i",
                  u"sine=frequency=440",
                  u"-t",
                  IntToStr(kSeconds),
                  u"-pix_fmt",
                  u"yuv420p",
                  u"-c:v",
                  u"libx264",
                  u"-preset",
                  u"ultrafast",
                  u"-c:a",
                  u"aac",
                  P(v)};
      RunMediaProgram(run);
      TMediaRun audio;
      audio.App = u"/usr/bin/ffmpeg";
      audio.Args = {u"-hide_banner", u"-loglevel",       u"error", u"-y",
                    u"-f",           u"lavfi",           u"-i",    u"sine=frequency=440",
                    u"-t",           IntToStr(kSeconds), u"-c:a",  u"libmp3lame",
                    P(v) + u".mp3"};
      RunMediaProgram(audio);
    }
    return v;
  }();
  return video;
}

// One hue build into out.hue (its frames below the frames folder); the hue file's size.
std::uintmax_t HueBuildOnce(const fs::path& v, const fs::path& frames) {
  TOwned<Tcmd_RenderHuestogram_FromDir> cmd(New<Tcmd_RenderHuestogram_FromDir>());
  cmd->SetFileName(P(v));
  cmd->FramesRoot = P(frames);
  cmd->HueBase = P(v.parent_path() / "out");
  cmd->Start();
  cmd->WaitFor();
  return fs::file_size(v.parent_path() / "out.hue");
}

void BM_HueBuild(benchmark::State& state) {
  const fs::path& v = Video();
  const fs::path frames = v.parent_path() / "frames";
  fs::create_directories(frames);
  std::uintmax_t bytes = 0;
  for (auto _ : state) bytes = HueBuildOnce(v, frames);
  state.counters["records"] = static_cast<double>(bytes / 116);
  state.counters["video_s"] = kSeconds;
}
BENCHMARK(BM_HueBuild)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// ffmpeg alone, extracting the same pictures with the build's arguments into out (emptied first).
size_t BareExtractionOnce(const fs::path& v, const fs::path& out) {
  fs::remove_all(out);
  fs::create_directories(out);
  TMediaRun run;
  run.App = ffmpeg();
  run.Args = {u"-y",
              u"-threads",
              IntToStr(FFmpegCPUBudget()),
              u"-i",
              P(v),
              u"-y",
              u"-r",
              u"30",
              u"-f",
              u"image2",
              u"-q:a",
              u"0",
              u"-q:v",
              u"0",
              u"-b",
              u"100000",
              u"-s",
              u"72x48",
              P(out / "working.%15d.jpg")};
  RunMediaProgram(run);
  return static_cast<size_t>(std::distance(fs::directory_iterator(out), fs::directory_iterator()));
}

// Both converters run at nice 19 (every ffmpeg run does), so on a shared machine their times follow the
// other users' load far more than their own work: two benchmarks run one after the other meet
// different loads. Here each iteration runs the bare extraction and the build back to back, and the
// ratio is taken over the same stretch of time.
void BM_HueBuildAgainstBareExtraction(benchmark::State& state) {
  const fs::path& v = Video();
  const fs::path frames = v.parent_path() / "frames";
  const fs::path out = v.parent_path() / "bare";
  fs::create_directories(frames);
  double hueMs = 0, bareMs = 0;
  std::uintmax_t bytes = 0;
  size_t pictures = 0;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    pictures = BareExtractionOnce(v, out);
    const auto t1 = std::chrono::steady_clock::now();
    bytes = HueBuildOnce(v, frames);
    const auto t2 = std::chrono::steady_clock::now();
    bareMs += std::chrono::duration<double, std::milli>(t1 - t0).count();
    hueMs += std::chrono::duration<double, std::milli>(t2 - t1).count();
  }
  fs::remove_all(out);
  const double n = static_cast<double>(state.iterations());
  state.counters["hue_ms"] = hueMs / n;
  state.counters["bare_ms"] = bareMs / n;
  state.counters["hue_over_bare"] = bareMs > 0 ? hueMs / bareMs : 0;
  state.counters["real_time_share"] = hueMs / n / (kSeconds * 1000.0);
  state.counters["records"] = static_cast<double>(bytes / 116);
  state.counters["pictures"] = static_cast<double>(pictures);
}
BENCHMARK(BM_HueBuildAgainstBareExtraction)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// The reference: ffmpeg alone, extracting the same pictures with the build's arguments.
void BM_BareExtraction(benchmark::State& state) {
  const fs::path& v = Video();
  const fs::path out = v.parent_path() / "bare";
  size_t pictures = 0;
  for (auto _ : state) {
    pictures = BareExtractionOnce(v, out);
  }
  fs::remove_all(out);
  state.counters["pictures"] = static_cast<double>(pictures);
}
BENCHMARK(BM_BareExtraction)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace
}  // namespace zp

int main(int argc, char** argv) {
  return zp::bench::RunBenchmarksWithUnits(argc, argv);
}
