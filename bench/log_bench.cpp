// Log lines per second through the full log (stamp, current file, ring, listeners) against spdlog's
// basic file sink writing the same text with its own date-time stamp, once flushing every line (what the
// log's crash safety costs: every line reaches the file at once) and once buffered; and against plain
// buffered fwrite of the same stamped lines. Runs with HOME and XDG_* in a temporary folder.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <string>

#if __has_include(<spdlog/spdlog.h>)
#include <spdlog/sinks/basic_file_sink.h>
#include <spdlog/spdlog.h>
#define ZP_HAVE_SPDLOG 1
#endif

#include "foundation/base/utf.h"
#include "foundation/system/debug_log.h"
#include "foundation/objects/orderly_init.h"

namespace {

const zp::UnicodeString kText =
    u"TDeckController@00007F3A2C001230: loaded track 17 of 48, gain -3.5 dB, tempo 124.0";

void BM_Log(benchmark::State& state) {
  for (auto _ : state) zp::Log(kText);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Log);

#ifdef ZP_HAVE_SPDLOG
// The text reaches spdlog as UTF-8, as a caller holding our UTF-16 text would hand it over.
void SpdlogRun(benchmark::State& state, bool flushEveryLine) {
  const std::string path = std::string(getenv("TMPDIR")) + (flushEveryLine ? "/spd-flush.log" : "/spd.log");
  auto logger = spdlog::basic_logger_mt(flushEveryLine ? "flush" : "buffered", path, true);
  logger->set_pattern("%d-%m-%y, %H:%M:%S: %v");
  if (flushEveryLine) logger->flush_on(spdlog::level::trace);
  for (auto _ : state) logger->info(zp::StringToUTF8(kText));
  logger->flush();
  spdlog::drop(logger->name());
  state.SetItemsProcessed(state.iterations());
}
void BM_SpdlogFlushEveryLine(benchmark::State& state) {
  SpdlogRun(state, true);
}
BENCHMARK(BM_SpdlogFlushEveryLine);
void BM_SpdlogBuffered(benchmark::State& state) {
  SpdlogRun(state, false);
}
BENCHMARK(BM_SpdlogBuffered);
#endif

void BM_FwriteBuffered(benchmark::State& state) {
  const std::string path = std::string(getenv("TMPDIR")) + "/fwrite.log";
  FILE* f = std::fopen(path.c_str(), "w");
  for (auto _ : state) {
    // The same work a log line needs: stamp, UTF-8 conversion, one buffered write.
    const std::string line = zp::StringToUTF8(zp::LogLineStamp(zp::LogNow()) + kText) + "\n";
    std::fwrite(line.data(), 1, line.size(), f);
  }
  std::fclose(f);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_FwriteBuffered);

}  // namespace

int main(int argc, char** argv) {
  char tmpl[] = "/tmp/zelto-bench-XXXXXX";
  const std::filesystem::path root = mkdtemp(tmpl);
  for (const char* var : {"HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "TMPDIR"}) {
    std::filesystem::create_directories(root / var);
    setenv(var, (root / var).c_str(), 1);
  }
  zp::RegisterUnit_Debug();
  zp::CheckAllMetFatal();
  // As the application runs: log files are kept 60 days, so each line checks whether a clean-up is due.
  zp::DebugLog().SetLogFileDays(60);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  zp::InitShutdown();
  std::filesystem::remove_all(root);
  return 0;
}
