// Starts the units the command suites need (master pool, thread manager, command processors, closure
// commands, the global multi-queue, the system commands and the periodic-event scheduler) before the
// tests and shuts them down after them, in the program's own order.
#include "support/command_units.h"
#include "support/test_env.h"

namespace zp::test {

void RegisterSuiteUnits() {
  RegisterCommandUnits();
}

}  // namespace zp::test
