// The client suite runs the scripted peer and the row-set downloads on commands, the heartbeat on the
// periodic-event scheduler, connects through the balancer, and runs the multiplexer module's server.
#include "support/kvnx_units.h"
#include "support/test_env.h"

namespace zp::test {

void RegisterSuiteUnits() {
  RegisterKvnxUnits();
}

}  // namespace zp::test
