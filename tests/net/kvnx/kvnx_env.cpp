// The KVNX byte layer needs the object units (packets are better objects), the network layer's (the
// connections rank their endpoints with the balancer) and the command units (the sender/receiver's
// background command).
#include "foundation/console/console_units.h"
#include "net/net_units.h"
#include "support/command_units.h"
#include "support/test_env.h"

namespace zp::test {

void RegisterSuiteUnits() {
  RegisterCommandUnits();
  RegisterUnits_Console();
  RegisterUnits_Net();
}

}  // namespace zp::test
