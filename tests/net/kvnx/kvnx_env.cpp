// The KVNX byte layer needs the object units only (packets are better objects).
#include "foundation/objects/objects_units.h"
#include "support/test_env.h"

namespace zp::test {

void RegisterSuiteUnits() {
  RegisterFoundationCoreUnits();
  RegisterUnit_BetterObjectRegistry();
  RegisterUnit_BetterObject();
}

}  // namespace zp::test
