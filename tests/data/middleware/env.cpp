// The suite runs the stand-in KVNX back end (a multiplexer port) and its clients; row-set downloads run
// on commands.
#include "support/kvnx_units.h"
#include "support/test_env.h"

namespace zp::test {

void RegisterSuiteUnits() {
  RegisterKvnxUnits();
}

}  // namespace zp::test
