// Starts the units the network tests need (the object and system layers', the console's self-tests and
// the network layer's: the main message queue, the balancer, the ring self-test) before the tests and
// shuts them down after them.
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
