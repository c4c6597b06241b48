// The deck tests run loads, unloads and analyses as commands: the command units are started before
// the tests and shut down after them.
#include "support/command_units.h"
#include "support/test_env.h"

namespace zp::test {

void RegisterSuiteUnits() {
  RegisterCommandUnits();
}

}  // namespace zp::test
