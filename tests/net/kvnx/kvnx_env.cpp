// The KVNX byte layer needs the object units (packets are better objects) and the balancer (the
// connections rank their endpoints with it).
#include "foundation/objects/objects_units.h"
#include "net/balancer.h"
#include "support/test_env.h"

namespace zp::test {

void RegisterSuiteUnits() {
  RegisterFoundationCoreUnits();
  RegisterUnit_BetterObjectRegistry();
  RegisterUnit_BetterObject();
  RegisterUnit_Balancer();
}

}  // namespace zp::test
