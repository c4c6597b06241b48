// The graphics suite starts the command units: the row-parallel canvas iteration runs on the global
// multi-queue.
#include "support/command_units.h"
#include "support/test_env.h"

namespace zp::test {

void RegisterSuiteUnits() {
  RegisterCommandUnits();
}

}  // namespace zp::test
