// The test-environment functions behind the tests' private MariaDB fixture, for benchmark programs.
#pragma once

#include <filesystem>
#include <functional>
#include <string>

#include "foundation/base/types.h"

namespace zp::test {

void AtTestCleanup(std::function<void()> f);
std::filesystem::path TestRoot();
bool WaitUntil(const std::function<bool()>& done, Int64 ms);
std::filesystem::path MakeTempDir(const std::string& hint);
// Runs what AtTestCleanup registered, last first (stops the MariaDB server); call before the units end.
void RunTestCleanups();

}  // namespace zp::test
