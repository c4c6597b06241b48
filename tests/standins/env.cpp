// The suite runs the program zelto-standin as its own process and talks to it as the player does: the
// back-end data object's sign-in and the id service's client over KVNX.
#include "support/kvnx_units.h"
#include "support/test_env.h"

namespace zp::test {

void RegisterSuiteUnits() {
  RegisterKvnxUnits();
}

}  // namespace zp::test
