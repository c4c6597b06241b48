#include "support/command_units.h"

#include "foundation/commands/commands_units.h"
#include "foundation/objects/orderly_init.h"
#include "foundation/threads/gui_queue.h"
#include "foundation/threads/managed_thread.h"
#include "foundation/threads/thread_manager.h"
#include "support/test_env.h"

namespace zp::test {

void RegisterCommandUnits() {
  RegisterFoundationCoreUnits();
  GUIThreadID = GetCurrentThreadID();
  SetGUIThreadID(GUIThreadID);
  Init().RegisterProcs(u"ManagedThread", &ManagedThread_Init, nullptr, &ManagedThread_Finalize, nullptr,
                       u"systemx");
  Init().RegisterProcs(u"BackgroundThreads", &BackgroundThreads_Init, &BackgroundThreads_Finalize,
                       u"ManagedThread");
  RegisterUnits_Commands();
}

}  // namespace zp::test
