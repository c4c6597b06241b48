// What the tests' private MariaDB fixture (tests/support/mariadb_instance.cpp) asks of the test
// environment, for benchmark programs that start that server: a root folder, cleanups and a wait.
#pragma once

// The test environment's declarations (AtTestCleanup, TestRoot, WaitUntil, MakeTempDir), defined in
// bench_mariadb_env.cpp for the benchmark programs.
#include "support/test_env.h"

namespace zp::bench {

// Runs the cleanups registered through test::AtTestCleanup (last added, first run): the database
// server stops here. A program calls it once, after its benchmarks and before the units shut down.
void RunTestCleanups();

}  // namespace zp::bench
