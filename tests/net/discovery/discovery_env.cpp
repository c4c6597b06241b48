// The discovery suite runs listener threads from the master pool; every datagram stays on loopback.
#include "net/discovery/greeter.h"
#include "net/discovery/skills.h"
#include "support/command_units.h"
#include "support/test_env.h"

namespace zp::test {

void RegisterSuiteUnits() {
  RegisterCommandUnits();
  RegisterUnit_skill();
  SetDiscoveryLoopbackOnly(true);
}

}  // namespace zp::test
