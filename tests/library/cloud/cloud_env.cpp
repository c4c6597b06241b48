// The cloud cache's tests borrow lanes from the master pool and take named locks, and the file-service
// pool and the uploader talk to the stand-in back end in the same process: the command units and the
// KVNX client and server units are started before the tests and shut down after them.
#include "support/kvnx_units.h"
#include "support/test_env.h"

namespace zp::test {

void RegisterSuiteUnits() {
  RegisterKvnxUnits();
}

}  // namespace zp::test
