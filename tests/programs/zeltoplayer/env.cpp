// The program's suite: the program body with fake services (log lines, calls and exit codes in order),
// and ZeltoPlayer run as a process.
#include "foundation/config/config_units.h"
#include "support/command_units.h"
#include "support/test_env.h"

namespace zp::test {

void RegisterSuiteUnits() {
  RegisterCommandUnits();
  RegisterUnits_Config();
}

}  // namespace zp::test
