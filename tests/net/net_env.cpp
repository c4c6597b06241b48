// Starts the units the network tests need (the object registry and named locks, and the main message
// queue, the balancer, the ring self-test) before the tests and shuts them down after them.
#include "foundation/console/unit_test.h"
#include "foundation/objects/objects_units.h"
#include "net/balancer.h"
#include "net/fat_messages.h"
#include "net/ring_buffer_self_test.h"
#include "support/test_env.h"

namespace zp::test {

void RegisterSuiteUnits() {
  RegisterFoundationCoreUnits();
  RegisterUnit_BetterObjectRegistry();
  RegisterUnit_BetterObject();
  RegisterUnit_FatMessage();
  RegisterUnit_Balancer();
  RegisterUnit_UnitTest();
  RegisterUnit_RingBuffer();
}

}  // namespace zp::test
