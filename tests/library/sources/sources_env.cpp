// The registry keeps its list in the application settings, and the watcher runs its work as background
// commands under a lock of its unit: the command, settings and watcher units are started.
#include "foundation/config/config_units.h"
#include "library/sources/watcher_state.h"
#include "support/command_units.h"
#include "support/test_env.h"

namespace zp::test {

void RegisterSuiteUnits() {
  RegisterCommandUnits();
  RegisterUnits_Config();
  RegisterUnit_SongSourceWatch();
}

}  // namespace zp::test
