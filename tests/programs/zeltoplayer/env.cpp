// The program's suite: the program body with fake services, ZeltoPlayer and the run command as
// processes, and one sign-in against the stand-in back end (KVNX client units).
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
