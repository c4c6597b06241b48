// The KVNX byte layer needs the object units (packets are better objects) and the network layer's (the
// connections rank their endpoints with the balancer).
#include "foundation/console/console_units.h"
#include "net/net_units.h"
#include "support/test_env.h"

namespace zp::test {

void RegisterSuiteUnits() {
  RegisterFoundationCoreUnits();
  RegisterUnits_Console();
  RegisterUnits_Net();
}

}  // namespace zp::test
