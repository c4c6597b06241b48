// The server suite runs listener, driver and handler threads from the master pool and commands.
#include "net/server/server_units.h"
#include "support/command_units.h"
#include "support/test_env.h"

namespace zp::test {

void RegisterSuiteUnits() {
  RegisterCommandUnits();
  RegisterUnits_Server();
}

}  // namespace zp::test
