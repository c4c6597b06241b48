// Starts the units the format commands need (the master pool, the thread manager and the command
// processors) before the tests and shuts them down after them, in the program's own order.
#include "support/command_units.h"
#include "support/test_env.h"

namespace zp::test {

void RegisterSuiteUnits() {
  RegisterCommandUnits();
}

}  // namespace zp::test
