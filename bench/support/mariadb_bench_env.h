// What the tests' private MariaDB server fixture (tests/support/mariadb_instance.h) asks of its program,
// for the benchmark programs that start one: the temporary folders and the clean-ups, which the program
// runs with RunMariaDBCleanups before it ends (the server stops then).
#pragma once

namespace zp::bench {

void RunMariaDBCleanups();

}  // namespace zp::bench
