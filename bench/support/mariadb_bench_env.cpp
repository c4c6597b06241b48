/*
 * Cleanups gather in one list while the benchmarks run, registered through the test-environment
 * functions defined here. RunMariaDBBenchmarks passes RunBenchmarksWithUnits a callback that
 * empties that list after the back end is freed, while the units are still up.
 */
#include "mariadb_bench_env.h"

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "foundation/base/types.h"
#include "bench_kvnx_units.h"
#include "bench_units.h"
#include "support/test_env.h"

namespace zp::test {
namespace {
std::vector<std::function<void()>>& Cleanups() {
  static std::vector<std::function<void()>> list;
  return list;
}
}  // namespace
void AtTestCleanup(std::function<void()> f) {
  Cleanups().push_back(std::move(f));
}
std::filesystem::path TestRoot() {
  return std::filesystem::temp_directory_path();
}
// The condition is tested before the deadline, so even ms = 0 checks it once.
bool WaitUntil(const std::function<bool()>& done, Int64 ms) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}
std::filesystem::path MakeTempDir(const std::string& hint) {
  // The counter keeps names apart within one process: hint "db" gives db_1, and the next call ends
  // in _2.
  static std::atomic<int> n{0};
  const auto p = TestRoot() / (hint + "_" + std::to_string(++n));
  std::filesystem::create_directories(p);
  return p;
}
}  // namespace zp::test

namespace zp::bench {

void RunMariaDBCleanups() {
  auto& list = test::Cleanups();
  // A cleanup must not register another one, since growing the vector would invalidate these
  // iterators.
  for (auto it = list.rbegin(); it != list.rend(); ++it) (*it)();
  list.clear();
}

int RunMariaDBBenchmarks(int argc, char** argv, const std::function<void()>& freeBackEnd) {
  RegisterKvnxClientServerUnits();
  // The back end goes before the units and the database server after it.
  return RunBenchmarksWithUnits(argc, argv, true, [&] {
    if (freeBackEnd) freeBackEnd();
    RunMariaDBCleanups();
  });
}

}  // namespace zp::bench
