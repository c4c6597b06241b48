// The HTTP suite runs commands (request commands, the version-control wrapper) and its loopback peers
// serve on background commands.
#include "support/command_units.h"
#include "support/test_env.h"

namespace zp::test {

void RegisterSuiteUnits() {
  RegisterCommandUnits();
}

}  // namespace zp::test
