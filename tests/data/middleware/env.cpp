// The suite runs the stand-in KVNX back end (a multiplexer port) and its clients; row-set downloads run
// on commands.
#include "data/middleware/abstract_db.h"
#include "support/kvnx_units.h"
#include "support/test_env.h"

namespace zp::test {

void RegisterSuiteUnits() {
  RegisterKvnxUnits();
  RegisterUnit_AbstractDB();
}

}  // namespace zp::test
