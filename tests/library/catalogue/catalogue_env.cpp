// The catalogue takes named locks, runs commands, keeps its folders in the application settings and
// reaches the back end (the stand-in) through its pooled connections: the object, system, thread,
// command, KVNX and settings units are started.
#include "foundation/config/config_units.h"
#include "support/kvnx_units.h"
#include "support/test_env.h"

namespace zp::test {

void RegisterSuiteUnits() {
  RegisterKvnxUnits();
  RegisterUnits_Config();
}

}  // namespace zp::test
