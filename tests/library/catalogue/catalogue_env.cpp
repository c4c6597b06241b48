// The catalogue takes named locks, runs commands and keeps its folders in the application settings:
// the object, system, thread, command and settings units are started.
#include "foundation/config/config_units.h"
#include "support/command_units.h"
#include "support/test_env.h"

namespace zp::test {

void RegisterSuiteUnits() {
  RegisterCommandUnits();
  RegisterUnits_Config();
}

}  // namespace zp::test
