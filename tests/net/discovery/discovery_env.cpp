// The discovery suite runs listener threads from the master pool; every datagram stays on loopback.
#include "net/discovery/greeter.h"
#include "net/discovery/skills.h"
#include "support/kvnx_units.h"
#include "support/test_env.h"

namespace zp::test {

// The KVNX units (command units among them) run the multiplexer module whose services the greeter
// advertises.
void RegisterSuiteUnits() {
  RegisterKvnxUnits();
  RegisterUnit_skill();
  SetDiscoveryLoopbackOnly(true);
}

}  // namespace zp::test
