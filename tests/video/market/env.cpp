// The marketplace suite runs the stand-in KVNX back end (SQL and the FileService on one multiplexer port)
// on the private MariaDB server.
#include "songbook/quandrel.h"
#include "support/kvnx_units.h"
#include "support/test_env.h"

namespace zp::test {

void RegisterSuiteUnits() {
  RegisterKvnxUnits();
  RegisterUnit_ZPQuandrel();
}

}  // namespace zp::test
