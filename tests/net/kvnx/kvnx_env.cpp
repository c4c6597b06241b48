// The KVNX byte layer needs the object units (packets are better objects), the balancer (the
// connections rank their endpoints with it) and the command units (the sender/receiver's background
// command).
#include "foundation/objects/objects_units.h"
#include "net/balancer.h"
#include "support/command_units.h"
#include "support/test_env.h"

namespace zp::test {

void RegisterSuiteUnits() {
  RegisterCommandUnits();
  RegisterUnit_BetterObjectRegistry();
  RegisterUnit_BetterObject();
  RegisterUnit_Balancer();
}

}  // namespace zp::test
