// Loading a 4-minute MP3 music track whose package exists onto a deck (decode into memory, effect
// chain, turbulence sidecar, servable file), beside the bare ffmpeg decode of the same file into 16-bit
// stereo PCM read from its pipe. Reported with the load: the longest hold of the deck's sampling lock
// during the load, and the memory a loaded deck takes per second of audio (after a first load, and
// after a reload that keeps the previous chain retired) against the 176,400 bytes of the PCM itself.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <vector>

#include "audio/decks/deck_controller.h"
#include "audio/media/media_process.h"
#include "audio/media/track_package.h"
#include "foundation/base/utf.h"
#include "audio/sources/sound_stream.h"
#include "foundation/platform/paths.h"
#include "foundation/platform/stream.h"
#include "foundation/platform/process.h"
#include "support/bench_units.h"

namespace zp {
namespace {

namespace fs = std::filesystem;
constexpr int kSeconds = 240;

fs::path Root() {
  static const fs::path root = [] {
    const fs::path r =
        fs::path(StringToUTF8(GetTempPath())) / ("zelto-deck-bench-" + std::to_string(::getpid()));
    fs::remove_all(r);
    fs::create_directories(r / "vmq_metadata");
    return r;
  }();
  return root;
}

// The track: 4 minutes of a tone over pink noise at 192 kbit/s, with its package (the MP3 copy and
// the turbulence sidecar built by the package builder; the video and colour files are stand-ins so
// that the load finds the package complete).
const fs::path& Track() {
  static const fs::path track = [] {
    const fs::path t = Root() / "song.mp3";
    TMediaRun run;
    run.App = u"/usr/bin/ffmpeg";
    for (const char* a : {"-y", "-v", "error", "-f", "lavfi", "-i", "sine=frequency=330:sample_rate=44100",
                          "-f", "lavfi", "-i", "anoisesrc=color=pink:amplitude=0.2:sample_rate=44100",
                          "-filter_complex", "amix=inputs=2", "-t", "240", "-ac", "2", "-b:a", "192k"})
      run.Args.push_back(UTF8ToString(a));
    run.Args.push_back(UTF8ToString(t.string()));
    RunMediaProgram(run);
    const UnicodeString base = UTF8ToString((Root() / "vmq_metadata" / "song.mp3").string());
    VideoToZADVideo(false, UTF8ToString(t.string()), base);
    std::ofstream(StringToUTF8(base + u".mp4")) << "stand-in";
    std::ofstream(StringToUTF8(base + u".hue")) << "stand-in";
    return t;
  }();
  return track;
}

Int64 ResidentBytes() {
  std::ifstream f("/proc/self/statm");
  Int64 pages = 0, resident = 0;
  f >> pages >> resident;
  return resident * static_cast<Int64>(::sysconf(_SC_PAGESIZE));
}

void BM_DeckLoad(benchmark::State& state) {
  Track();
  TPlaybackTrack deck(0);
  deck.MediaPathBase = UTF8ToString(Root().string());
  Int64 longestUs = 0;
  for (auto _ : state) {
    deck.LongestLoadHoldUs = 0;
    deck.BeginLoad(u"song.mp3.params", false);
    deck.LoadFromFile(u"song.mp3.params");
    if (!deck.Loaded.load()) state.SkipWithError("the load failed");
    longestUs = std::max(longestUs, deck.LongestLoadHoldUs.load());
  }
  state.counters["longest_sampling_hold_us"] = static_cast<double>(longestUs);
  state.counters["audio_s"] = deck.LengthInSeconds();
}
BENCHMARK(BM_DeckLoad)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

// The decode step of the load alone: the deck's stream opened on the MP3 (ffmpeg into memory).
void BM_DecodeIntoStream(benchmark::State& state) {
  const UnicodeString file = UTF8ToString((Root() / "vmq_metadata" / "song.mp3.mp3").string());
  Track();
  for (auto _ : state) {
    TSoundStream stream(file, static_cast<Word>(fmOpenRead | fmShareDenyWrite));
    benchmark::DoNotOptimize(stream.GetSampleCount());
  }
}
BENCHMARK(BM_DecodeIntoStream)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

void BM_FfmpegDecodeReference(benchmark::State& state) {
  const std::string file = Track().string();
  std::vector<char> pcm;
  for (auto _ : state) {
    pcm.clear();
    TProcess p;
    p.Executable = "/usr/bin/ffmpeg";
    p.Arguments = {"-nostdin", "-v",    "error", "-i",    file,      "-vn",       "-ac",   "2",
                   "-ar",      "44100", "-f",    "s16le", "-acodec", "pcm_s16le", "pipe:1"};
    p.UsePipes = true;
    p.Start();
    char buf[65536];
    while (true) {
      const Int64 n = p.ReadOutput(buf, sizeof buf);
      if (n > 0) {
        pcm.insert(pcm.end(), buf, buf + n);
      } else if (!p.IsRunning() && p.BytesAvailable() == 0) {
        break;
      } else {
        p.WaitForActivity(10);
      }
    }
    p.WaitForExit();
  }
  state.counters["audio_s"] = static_cast<double>(pcm.size()) / 176400.0;
}
BENCHMARK(BM_FfmpegDecodeReference)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

void BM_DeckMemory(benchmark::State& state) {
  Track();
  for (auto _ : state) {
    const Int64 before = ResidentBytes();
    auto deck = std::make_unique<TPlaybackTrack>(0);
    deck->MediaPathBase = UTF8ToString(Root().string());
    deck->LoadFromFile(u"song.mp3.params");
    const Int64 first = ResidentBytes();
    deck->LoadFromFile(u"song.mp3.params");
    const Int64 reloaded = ResidentBytes();
    const double seconds = deck->LengthInSeconds();
    state.counters["bytes_per_audio_s"] = static_cast<double>(first - before) / seconds;
    state.counters["bytes_per_audio_s_reloaded"] = static_cast<double>(reloaded - before) / seconds;
    state.counters["pcm_bytes_per_audio_s"] = 176400;
  }
}
BENCHMARK(BM_DeckMemory)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

}  // namespace
}  // namespace zp

int main(int argc, char** argv) {
  return zp::bench::RunBenchmarksWithUnits(argc, argv);
}
