// The cloud cache's tests borrow lanes from the master pool and take named locks: the object, system,
// thread and command units are started before the tests and shut down after them.
#include "support/command_units.h"
#include "support/test_env.h"

namespace zp::test {

void RegisterSuiteUnits() {
  RegisterCommandUnits();
}

}  // namespace zp::test
