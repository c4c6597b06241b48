// The rotation suite: the rotation is a back-end data object (its connection pools prune on the
// periodic-event scheduler), and its store tests reach a private MariaDB through the stand-in.
#include "support/kvnx_units.h"
#include "support/test_env.h"

namespace zp::test {

void RegisterSuiteUnits() {
  RegisterKvnxUnits();
}

}  // namespace zp::test
