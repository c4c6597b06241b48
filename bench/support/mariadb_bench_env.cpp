// The test-environment functions the tests' private MariaDB fixture (tests/support/mariadb_instance.cpp)
// calls, for the benchmark programs that start it: its folder goes below the program's temporary folder
// (bench_env.cpp points TMPDIR at one of its own) and it is stopped when the program ends.
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "mariadb_bench_env.h"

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
bool WaitUntil(const std::function<bool()>& done, Int64 ms) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}
void RunTestCleanups() {
  for (auto it = Cleanups().rbegin(); it != Cleanups().rend(); ++it) (*it)();
  Cleanups().clear();
}
std::filesystem::path MakeTempDir(const std::string& hint) {
  static std::atomic<int> n{0};
  const auto p = TestRoot() / (hint + "_" + std::to_string(++n));
  std::filesystem::create_directories(p);
  return p;
}
}  // namespace zp::test
