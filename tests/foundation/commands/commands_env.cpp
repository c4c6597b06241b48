// Starts the units the command suites need (master pool, thread manager, command processors, closure
// commands, the global multi-queue, the system commands and the periodic-event scheduler) before the
// tests and shuts them down after them, in the program's own order.
#include "foundation/commands/commands_units.h"
#include "foundation/system/orderly_init.h"
#include "foundation/threads/threads_units.h"
#include "support/test_env.h"

namespace zp::test {

void RegisterSuiteUnits() {
  // The system unit itself is not linked into this suite; its name stands in so the thread units start.
  Init().RegisterProcs(u"systemx", nullptr, nullptr, u"");
  RegisterUnit_ManagedThread();
  RegisterUnit_BackgroundThreads();
  RegisterUnits_Commands();
}

}  // namespace zp::test
