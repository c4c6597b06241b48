// The link tests run the server's listener and pacing threads from the master pool; the remote hue
// build talks to the stand-in back end's FileService.
#include "support/kvnx_units.h"
#include "support/test_env.h"

namespace zp::test {

void RegisterSuiteUnits() {
  RegisterKvnxUnits();
}

}  // namespace zp::test
