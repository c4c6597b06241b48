// The text and speech paths of the AI clients beside their references, in one run:
// - a speech cache hit (open the cached MP3 and decode it into a sound stream) against the bare
//   `ffmpeg -i x.mp3 -f s16le -` reading the same file to its end;
// - IsStrictUTF8File on a generated 100 MB file against GLib's g_utf8_validate (file read included in
//   both) and the `iconv -f UTF-8 -t UTF-8` program on the same file;
// - ParseStrictQuotedCSVLine over every line of a generated CSV file against Python's csv module
//   reading the same text from memory.
#include <benchmark/benchmark.h>
#include <glib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>

#include "ai/clients/speech_client.h"
#include "ai/review/artist_csv_checks.h"
#include "audio/sources/sound_stream.h"
#include "foundation/base/sysutils.h"
#include "foundation/base/utf.h"
#include "foundation/process/run_exe.h"
#include "support/bench_units.h"

namespace zp {
namespace {

namespace fs = std::filesystem;

fs::path Dir() {
  static fs::path dir = [] {
    fs::path d = fs::temp_directory_path() / "zp_ai_text_bench";
    fs::create_directories(d);
    return d;
  }();
  return dir;
}

// Runs a shell command and reads its standard output to the end; the bytes read.
size_t DrainCommand(const std::string& command) {
  FILE* p = popen(command.c_str(), "r");
  if (!p) return 0;
  static char buf[1 << 16];
  size_t total = 0, n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) total += n;
  pclose(p);
  return total;
}

// ---- speech cache hit ----

const UnicodeString kSpokenText = u"Next singer, Maria, please come to the stage.";

// A 10 s, 44.1 kHz, 128 kbit/s MP3 placed as the cache file of kSpokenText in the fallback voice.
std::string CachedSpeechFile() {
  static std::string file;
  static std::once_flag once;
  std::call_once(once, [] {
    const UnicodeString path =
        GetVoiceCachePath(FallbackTTSVoices[0]) + FileNameForString(kSpokenText, u"", u"");
    file = StringToUTF8(path);
    std::system(("ffmpeg -nostdin -y -v error -f lavfi -i sine=frequency=440:sample_rate=44100:duration=10 "
                 "-ac 2 -ar 44100 "
                 "-c:a libmp3lame -b:a 128k '" +
                 file + "'")
                    .c_str());
  });
  return file;
}

void BM_SpeechCacheHit_Ours(benchmark::State& state) {
  if (!fs::exists(CachedSpeechFile())) return state.SkipWithError("ffmpeg made no MP3");
  Int64 frames = 0;
  for (auto _ : state) {
    IPtr<IHolder<TSoundStream>> s = GetTTSAudioSoundStreamCached(kSpokenText, u"", u"", FallbackTTSVoices[0]);
    frames = s->o()->GetSampleCount();
    benchmark::DoNotOptimize(frames);
  }
  state.counters["frames"] = static_cast<double>(frames);
}

void BM_SpeechCacheHit_FFmpegS16le(benchmark::State& state) {
  const std::string file = CachedSpeechFile();
  size_t bytes = 0;
  for (auto _ : state) {
    bytes = DrainCommand("ffmpeg -nostdin -v error -i '" + file + "' -f s16le -");
    benchmark::DoNotOptimize(bytes);
  }
  state.counters["frames"] = static_cast<double>(bytes / 4);
}

// ---- strict UTF-8 ----

// 100 MB of CSV-like lines: mostly ASCII with two-, three- and four-byte characters in every line.
std::string Utf8File() {
  static std::string file;
  static std::once_flag once;
  std::call_once(once, [] {
    file = (Dir() / "utf8_100mb.csv").string();
    std::ofstream out(file, std::ios::binary);
    const std::string line =
        "\"123456\",\"Bj\xC3\xB6rk Gu\xC3\xB0mundsd\xC3\xB3ttir \xE2\x98\x85 and the \xF0\x9F\x8E\xA4 "
        "band\",\"0\","
        "\"Bj\xC3\xB6rk\"\n";
    std::string block;
    while (block.size() < (1 << 20)) block += line;
    for (size_t written = 0; written < 100u * 1000 * 1000; written += block.size()) out << block;
  });
  return file;
}

void BM_StrictUTF8_Ours(benchmark::State& state) {
  const UnicodeString file = UTF8ToString(Utf8File());
  for (auto _ : state) {
    UnicodeString error;
    benchmark::DoNotOptimize(IsStrictUTF8File(file, error));
  }
  state.SetBytesProcessed(state.iterations() * static_cast<Int64>(fs::file_size(Utf8File())));
}

void BM_StrictUTF8_GLib(benchmark::State& state) {
  const std::string file = Utf8File();
  for (auto _ : state) {
    gchar* text = nullptr;
    gsize length = 0;
    g_file_get_contents(file.c_str(), &text, &length, nullptr);
    benchmark::DoNotOptimize(g_utf8_validate(text, static_cast<gssize>(length), nullptr));
    g_free(text);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<Int64>(fs::file_size(file)));
}

void BM_StrictUTF8_Iconv(benchmark::State& state) {
  const std::string file = Utf8File();
  for (auto _ : state) benchmark::DoNotOptimize(DrainCommand("iconv -f UTF-8 -t UTF-8 '" + file + "'"));
  state.SetBytesProcessed(state.iterations() * static_cast<Int64>(fs::file_size(file)));
}

// ---- strict CSV lines ----

std::string CsvFile() {
  static std::string file;
  static std::once_flag once;
  std::call_once(once, [] {
    file = (Dir() / "artists_lines.csv").string();
    std::ofstream out(file, std::ios::binary);
    out << "\"artistid\",\"name\",\"verified\",\"verified_name\"\n";
    for (int i = 1; i <= 500000; ++i)
      out << "\"" << i << "\",\"The \"\"Artist\"\" Caf\xC3\xA9 " << i % 977 << "\",\"0\",\"Artist " << i % 977
          << "\"\n";
  });
  return file;
}

void BM_StrictCSVLines_Ours(benchmark::State& state) {
  UnicodeString error;
  TCSVLinesPtr lines = LoadUTF8Lines(UTF8ToString(CsvFile()), error);
  if (!lines) return state.SkipWithError("the CSV file did not load");
  std::vector<UnicodeString> fields;
  for (auto _ : state) {
    size_t count = 0;
    for (const auto& line : *lines) {
      ParseStrictQuotedCSVLine(line, fields, error);
      count += fields.size();
    }
    benchmark::DoNotOptimize(count);
  }
  state.SetItemsProcessed(state.iterations() * static_cast<Int64>(lines->size()));
}

// One iteration is one parse of the whole file by Python; the time is the parse's own.
void BM_StrictCSVLines_PythonCsv(benchmark::State& state) {
  const std::string file = CsvFile();
  UnicodeString error;
  const Int64 lines = static_cast<Int64>(LoadUTF8Lines(UTF8ToString(file), error)->size());
  for (auto _ : state) {
    const UnicodeString out =
        Trim(RunExeAndCapture(u"/usr/bin/python3", UTF8ToString(std::string(ZP_BENCH_SUPPORT_DIR) +
                                                                "/csv_reader_lines.py " + file)));
    double seconds = 0;
    if (!TryStrToFloat(out, seconds) || seconds <= 0) return state.SkipWithError("python3 did not run");
    state.SetIterationTime(seconds);
  }
  state.SetItemsProcessed(state.iterations() * lines);
}

BENCHMARK(BM_SpeechCacheHit_Ours)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SpeechCacheHit_FFmpegS16le)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_StrictUTF8_Ours)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_StrictUTF8_GLib)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_StrictUTF8_Iconv)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_StrictCSVLines_Ours)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_StrictCSVLines_PythonCsv)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

}  // namespace
}  // namespace zp

int main(int argc, char** argv) {
  return zp::bench::RunBenchmarksWithUnits(argc, argv, true, [] { std::filesystem::remove_all(zp::Dir()); });
}
