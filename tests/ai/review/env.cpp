// The review suite runs the song book's service object through the stand-in back end on the private
// MariaDB server.
#include "songbook/vospa_base.h"
#include "support/kvnx_units.h"
#include "support/test_env.h"

namespace zp::test {

void RegisterSuiteUnits() {
  RegisterKvnxUnits();
  RegisterUnit_ZPQuandrel();
}

}  // namespace zp::test
