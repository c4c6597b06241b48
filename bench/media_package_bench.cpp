// The track package build (conformed video, MP3, turbulence, colour-track frames) of a generated
// 60-second 1080p30 clip, as a ratio to the clip's length, beside the same two conversions run by the
// bare ffmpeg with all processors and no priority change; the probe's parse time beside the ffprobe run
// that produces its text; and the longest wait a short conversion sees behind a package build.
#include <benchmark/benchmark.h>

#include <filesystem>

#include "audio/media/ffmpeg_command.h"
#include "audio/media/ffmpeg_jobs.h"
#include "audio/media/media_process.h"
#include "audio/media/sound_conversions.h"
#include "audio/media/track_package.h"
#include "foundation/base/tick_count.h"
#include "foundation/base/utf.h"
#include "foundation/platform/paths.h"
#include "foundation/platform/process.h"
#include "support/bench_units.h"

namespace zp {
namespace {

namespace fs = std::filesystem;
constexpr int kSeconds = 60;

fs::path Root() {
  static const fs::path root = [] {
    const fs::path r = fs::path(StringToUTF8(GetTempPath())) / "zelto-media-bench";
    fs::remove_all(r);
    fs::create_directories(r);
    return r;
  }();
  return root;
}

void Ffmpeg(const std::vector<std::string>& args, bool direct = false) {
  if (direct) {
    TProcess p;
    p.Executable = "/usr/bin/ffmpeg";
    p.Arguments = args;
    p.UsePipes = true;
    p.Start();
    char buf[8192];
    while (p.IsRunning() || p.BytesAvailable() > 0) {
      if (p.ReadOutput(buf, sizeof buf) <= 0) p.WaitForActivity(10);
    }
    p.WaitForExit();
    return;
  }
  TMediaRun run;
  run.App = u"/usr/bin/ffmpeg";
  for (const std::string& a : args) run.Args.push_back(UTF8ToString(a));
  RunMediaProgram(run);
}

const fs::path& Clip() {
  static const fs::path clip = [] {
    const fs::path c = Root() / "clip1080.mp4";
    Ffmpeg({"-y",
            "-v",
            "error",
            "-f",
            "lavfi",
            "-i",
            "testsrc2=size=1920x1080:rate=30",
            "-f",
            "lavfi",
            "-i",
            "sine=frequency=440:sample_rate=44100",
            "-t",
            std::to_string(kSeconds),
            "-pix_fmt",
            "yuv420p",
            "-c:v",
            "libx264",
            "-preset",
            "veryfast",
            "-c:a",
            "aac",
            "-ac",
            "2",
            c.string()},
           true);
    return c;
  }();
  return clip;
}

void InstallHueFrames() {
  // The colour-track builder's work: its large and small frames of the video.
  SetHueTrackBuilder([](const UnicodeString& frames, const UnicodeString& video, const UnicodeString& base) {
    ExtractVideoFrames(video, frames, 400, 225);
    ExtractVideoFrames(video, frames, 72, 48);
    WriteRecordFile(base + u".hue", u"frames");
  });
}

void BM_PackageBuild(benchmark::State& state) {
  Clip();
  InstallHueFrames();
  for (auto _ : state) {
    state.PauseTiming();
    const fs::path out = Root() / "pkg";
    fs::remove_all(out);
    fs::create_directories(out);
    state.ResumeTiming();
    VideoToZADVideo(false, UTF8ToString(Clip().string()), UTF8ToString((out / "clip").string()));
  }
  state.counters["ratio_to_real_time"] =
      benchmark::Counter(static_cast<double>(kSeconds),
                         benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_PackageBuild)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(1);

// The same conform and MP3 by the bare ffmpeg, all processors, normal priority, no frames.
void BM_BareFFmpegConformAndMp3(benchmark::State& state) {
  Clip();
  for (auto _ : state) {
    Ffmpeg({"-y", "-v", "error", "-i", Clip().string(), "-vcodec", "h264", "-r", "30", "-fps_mode", "cfr",
            "-s", "720x400", (Root() / "bare.mp4").string()},
           true);
    Ffmpeg({"-y", "-v", "error", "-i", Clip().string(), "-vn", "-c:a", "libmp3lame", "-b:a", "256k",
            (Root() / "bare.mp3").string()},
           true);
  }
  state.counters["ratio_to_real_time"] =
      benchmark::Counter(static_cast<double>(kSeconds),
                         benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_BareFFmpegConformAndMp3)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(1);

UnicodeString ProbeText() {
  static const UnicodeString text = ffMpegProbeStr(UTF8ToString(Clip().string()), true);
  return text;
}

void BM_ProbeParse(benchmark::State& state) {
  const UnicodeString text = ProbeText();
  for (auto _ : state) {
    TFFProbe p;
    p.Init();
    p.Parse(text);
    benchmark::DoNotOptimize(p.Dim.Width);
  }
}
BENCHMARK(BM_ProbeParse)->Unit(benchmark::kMicrosecond);

void BM_FFprobeRun(benchmark::State& state) {
  Clip();
  for (auto _ : state) benchmark::DoNotOptimize(ffMpegProbeStr(UTF8ToString(Clip().string()), true));
}
BENCHMARK(BM_FFprobeRun)->Unit(benchmark::kMillisecond)->UseRealTime();

// A short conversion started just after a package build began: its wait is the converter lock's.
void BM_WaitBehindPackageBuild(benchmark::State& state) {
  Clip();
  InstallHueFrames();
  const fs::path small = Root() / "small.mp4";
  Ffmpeg({"-y", "-v", "error", "-f", "lavfi", "-i", "sine=frequency=440", "-f", "lavfi", "-i",
          "testsrc=size=160x96", "-t", "1", "-pix_fmt", "yuv420p", small.string()},
         true);
  for (auto _ : state) {
    const fs::path out = Root() / "pkg2";
    fs::remove_all(out);
    fs::create_directories(out);
    auto* build = New<Tcmd_VideoToZadVideo>();
    build->SetInputFile(UTF8ToString(Clip().string()));
    build->SetOutputFile(UTF8ToString((out / "clip").string()));
    build->Start();
    const Int64 asked = GetTicker();
    EndVideoToMP3(
        BeginVideoToMP3(UTF8ToString(small.string()), UTF8ToString((Root() / "small.mp3").string())));
    state.counters["short_conversion_ms"] = static_cast<double>(GetTimeSince(asked));
    build->WaitForThenFree(-1);
  }
  state.counters["longest_lock_wait_ms"] = static_cast<double>(LongestConverterWaitMs());
}
BENCHMARK(BM_WaitBehindPackageBuild)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(1);

}  // namespace
}  // namespace zp

int main(int argc, char** argv) {
  return zp::bench::RunBenchmarksWithUnits(argc, argv);
}
