// Starts the units the network tests need (the object registry and named locks, and the main message
// queue) before the tests and shuts them down after them.
#include "foundation/objects/objects_units.h"
#include "net/balancer.h"
#include "net/fat_messages.h"
#include "support/test_env.h"

namespace zp::test {

void RegisterSuiteUnits() {
  RegisterFoundationCoreUnits();
  RegisterUnit_BetterObjectRegistry();
  RegisterUnit_BetterObject();
  RegisterUnit_FatMessage();
  RegisterUnit_Balancer();
}

}  // namespace zp::test
