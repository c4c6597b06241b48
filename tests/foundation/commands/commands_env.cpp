// Starts the units the command suites need (master pool, thread manager, command processors, closure
// commands, the global multi-queue, the system commands and the periodic-event scheduler) before the
// tests and shuts them down after them, in the program's own order.
//
// The master pool's unit is registered here without its pre-finalisation: that step raises the
// application's shutdown flag, after which the pool no longer frees (and joins) its resting threads,
// which the thread checker reports as leaked threads. Like the threads suite, this suite lets the pool
// free every thread it holds at the end.
#include "foundation/commands/commands_units.h"
#include "foundation/system/orderly_init.h"
#include "foundation/system/systemx.h"
#include "foundation/system/tick_count.h"
#include "foundation/threads/gui_queue.h"
#include "foundation/threads/managed_thread.h"
#include "foundation/threads/thread_manager.h"
#include "support/test_env.h"

namespace zp::test {

void RegisterSuiteUnits() {
  RegisterUnit_systemx();
  GUIThreadID = GetCurrentThreadID();
  SetGUIThreadID(GUIThreadID);
  Init().RegisterProcs(u"ManagedThread", &ManagedThread_Init, nullptr, &ManagedThread_Finalize, nullptr,
                       u"systemx");
  Init().RegisterProcs(u"BackgroundThreads", &BackgroundThreads_Init, &BackgroundThreads_Finalize,
                       u"ManagedThread");
  RegisterUnits_Commands();
}

}  // namespace zp::test
