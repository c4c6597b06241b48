// Starts the command units (processors, the global multi-queue) for the parallel searches and iterations.
#include "support/command_units.h"
#include "support/test_env.h"

namespace zp::test {

void RegisterSuiteUnits() {
  RegisterCommandUnits();
}

}  // namespace zp::test
