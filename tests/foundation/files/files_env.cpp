// Starts the units the file commands need (the foundation's core units, the master pool, the thread
// manager, the command processors, the "File Commands" processor and the listings' "DirCommands"
// processor) before the tests and shuts them down after them, in the program's own order.
#include "foundation/commands/commands_units.h"
#include "foundation/files/dir_commands.h"
#include "foundation/files/file_commands.h"
#include "foundation/system/orderly_init.h"
#include "foundation/threads/gui_queue.h"
#include "foundation/threads/managed_thread.h"
#include "foundation/threads/thread_manager.h"
#include "foundation/threads/thread_pool.h"
#include "support/test_env.h"

namespace zp::test {

void RegisterSuiteUnits() {
  RegisterFoundationCoreUnits();
  GUIThreadID = GetCurrentThreadID();
  SetGUIThreadID(GUIThreadID);
  // Registered without the pool's pre-finalisation, as in the command suites: that step raises the
  // shutdown flag, after which the pool no longer frees its resting threads.
  Init().RegisterProcs(u"ManagedThread", &ManagedThread_Init, nullptr, &ManagedThread_Finalize, nullptr,
                       u"systemx");
  Init().RegisterProcs(u"BackgroundThreads", &BackgroundThreads_Init, &BackgroundThreads_Finalize,
                       u"ManagedThread");
  RegisterUnits_Commands();
  RegisterUnit_commands_file();
  RegisterUnit_Dir();
}

}  // namespace zp::test
