// The client suite runs the scripted peer and the row-set downloads on commands, the heartbeat on the
// periodic-event scheduler, and connects through the balancer.
#include "foundation/objects/objects_units.h"
#include "net/balancer.h"
#include "net/rpc/kvnx_client.h"
#include "support/command_units.h"
#include "support/test_env.h"

namespace zp::test {

void RegisterSuiteUnits() {
  RegisterCommandUnits();
  RegisterUnit_BetterObjectRegistry();
  RegisterUnit_BetterObject();
  RegisterUnit_Balancer();
  RegisterUnit_KVNXClient();
}

}  // namespace zp::test
