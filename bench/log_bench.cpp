// Log lines per second through the full log (stamp, current file, ring, listeners) against plain
// buffered fwrite of the same stamped lines. Runs with HOME and XDG_* in a temporary folder.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <string>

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
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  zp::InitShutdown();
  std::filesystem::remove_all(root);
  return 0;
}
