/*
 * Gives the start-up orderer each thread unit's start and end procedures, together with the names
 * of the units it depends on. The units themselves start later, when the orderer runs those
 * procedures. Only the GUI thread's identity is recorded at once, so registration has to happen on
 * the GUI thread.
 */
#include "foundation/threads/threads_units.h"

#include "foundation/base/log.h"
#include "foundation/objects/orderly_init.h"
#include "foundation/threads/destruction_queue.h"
#include "foundation/threads/gui_queue.h"
#include "foundation/threads/ring_stats.h"
#include "foundation/threads/thread_manager.h"
#include "foundation/threads/thread_pool.h"

namespace zp {

void RegisterUnit_ManagedThread() {
  Log(u"Registered ManagedThread");
  GWatchThread = 0;
  Log(u"Registered ManagedThread --");
  // Takes the calling thread as the GUI thread.
  GUIThreadID = GetCurrentThreadID();
  SetGUIThreadID(GUIThreadID);
  Init().RegisterProcs(u"ManagedThread", &ManagedThread_Init, &ManagedThread_PreFinalize,
                       &ManagedThread_Finalize, nullptr, u"systemx");
}

void RegisterUnits_Threads(TPoolEnding ending) {
  if (ending == peProgram) {
    RegisterUnit_ManagedThread();
  } else {
    GUIThreadID = GetCurrentThreadID();
    SetGUIThreadID(GUIThreadID);
    // The nullptr stands where the program ending passes ManagedThread_PreFinalize; start-up and
    // finalisation are the same in both endings.
    Init().RegisterProcs(u"ManagedThread", &ManagedThread_Init, nullptr, &ManagedThread_Finalize, nullptr,
                         u"systemx");
  }
  RegisterUnit_BackgroundThreads();
  RegisterUnit_DestructionQueue();
  RegisterUnit_RingStats();
}

void RegisterUnit_BackgroundThreads() {
  Init().RegisterProcs(u"BackgroundThreads", &BackgroundThreads_Init, &BackgroundThreads_Finalize,
                       u"ManagedThread");
}

void RegisterUnit_DestructionQueue() {
  // Depends on two units, named in one comma-separated string.
  Init().RegisterProcs(u"DestructionQueue", &DestructionQueue_Init, nullptr, &DestructionQueue_Finalize,
                       &DestructionQueue_LateFinalize, u"BackgroundThreads,ManagedThread");
}

void RegisterUnit_RingStats() {
  Log(u"++ RingStats initialization");
  Init().RegisterProcs(u"RingStats", &RingStats_Init, &RingStats_PreFinalize, &RingStats_Finalize, nullptr,
                       u"ManagedThread");
}

}  // namespace zp
