// What the tests' private MariaDB server fixture (tests/support/mariadb_instance.h) asks of its program,
// for the benchmark programs that start one: the temporary folders and the clean-ups, which the program
// runs with RunMariaDBCleanups before it ends (the server stops then).
#pragma once

#include <functional>

namespace zp::bench {

void RunMariaDBCleanups();

// The main of such a program, which also hosts the KVNX client and server units: freeBackEnd (when given)
// frees what the benchmarks set up before the units end; the database server stops after it.
int RunMariaDBBenchmarks(int argc, char** argv, const std::function<void()>& freeBackEnd = {});

}  // namespace zp::bench
