// Starts the units the audio tests need (the master pool and thread manager for the device, listener
// and send threads, and the command processors for block and analysis commands) before the tests and
// shuts them down after them, in the program's own order.
//
// The master pool's unit is registered without its pre-finalisation, as in the command suites: that
// step raises the application's shutdown flag, after which the pool no longer frees its resting
// threads.
#include "foundation/commands/commands_units.h"
#include "foundation/system/orderly_init.h"
#include "foundation/system/systemx.h"
#include "foundation/threads/gui_queue.h"
#include "foundation/threads/managed_thread.h"
#include "foundation/threads/thread_manager.h"
#include "foundation/threads/thread_pool.h"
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
