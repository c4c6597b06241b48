// The start-up windows' suite runs forms with background work (commands, the GUI queue), reads and writes
// user settings, and talks to the stand-in KVNX back end for the loopback sign-in.
#include "foundation/config/config_units.h"
#include "net/fat_messages.h"
#include "support/kvnx_units.h"
#include "support/test_env.h"

namespace zp::test {

void RegisterSuiteUnits() {
  RegisterKvnxUnits();
  RegisterUnits_Config();
  RegisterUnit_FatMessage();
}

}  // namespace zp::test
