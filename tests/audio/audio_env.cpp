// Starts the units the audio tests need (the master pool and thread manager for the device, listener
// and send threads, and the command processors for block and analysis commands) before the tests and
// shuts them down after them, in the program's own order.
#include "support/command_units.h"
#include "support/test_env.h"

namespace zp::test {

void RegisterSuiteUnits() {
  RegisterCommandUnits();
}

}  // namespace zp::test
