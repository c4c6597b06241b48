// The back-end suite runs the stand-in KVNX back end (a multiplexer port) for the data object's
// connections.
#include "support/kvnx_units.h"
#include "support/test_env.h"

namespace zp::test {

void RegisterSuiteUnits() {
  RegisterKvnxUnits();
}

}  // namespace zp::test
