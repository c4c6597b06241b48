// The GUI thread's call queue. The GUI thread is the thread that runs the main loop (by default the
// process's first thread). Synchronize posts a call to its queue and waits until the GUI thread has
// run it (an exception raised by the call is raised again in the waiting thread); Queue posts without
// waiting; CheckSynchronize, called by the main loop or by a test pump, runs what is pending.
#pragma once

#include <functional>

#include "foundation/base/types.h"

namespace zp {

using TGUIProc = std::function<void()>;

// The id of the GUI thread; SetGUIThreadID makes the calling program choose another thread.
NativeUInt GetGUIThreadID();
void SetGUIThreadID(NativeUInt id);
bool IsGUIThread();

// Runs proc on the GUI thread and waits for it. On the GUI thread itself it runs at once.
void Synchronize(const TGUIProc& proc);
// Runs proc on the GUI thread later. On the GUI thread itself it runs at once.
void Queue(TGUIProc proc);
// Runs the pending calls on the GUI thread; waits up to timeoutMs for a first call to arrive when
// none is pending. True when at least one call ran. Called from another thread it does nothing.
bool CheckSynchronize(Int64 timeoutMs = 0);
// Number of calls waiting for the GUI thread.
Int64 PendingGUICalls();

// Test pump: runs the GUI queue on the calling (GUI) thread until done() answers true or timeoutMs
// has passed; true when done() answered true.
bool PumpGUIUntil(const std::function<bool()>& done, Int64 timeoutMs);

}  // namespace zp
