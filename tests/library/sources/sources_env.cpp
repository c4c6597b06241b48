// The registry keeps its list in the application settings: the settings units are started.
#include "foundation/config/config_units.h"
#include "support/test_env.h"

namespace zp::test {

void RegisterSuiteUnits() {
  RegisterFoundationCoreUnits();
  RegisterUnits_Config();
}

}  // namespace zp::test
