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
// The same for a call made on behalf of owner (a command). The GUI thread may withdraw the owner's
// waiting calls instead of running them (CheckSynchronize with withdrawOwner); the answer is then
// false and proc has not run. True when proc ran.
bool Synchronize(const TGUIProc& proc, const void* owner);
// Runs proc on the GUI thread later. On the GUI thread itself it runs at once.
void Queue(TGUIProc proc);
// Runs the pending calls on the GUI thread; waits up to timeoutMs for a first call to arrive when
// none is pending. True when at least one call ran. Called from another thread it does nothing.
bool CheckSynchronize(Int64 timeoutMs = 0);
// The same, but the synchronous calls posted for withdrawOwner are taken off the queue without
// running, and their posters go on. The GUI thread does this when it waits for that owner itself,
// which would otherwise wait for a worker that waits for the GUI thread.
bool CheckSynchronize(Int64 timeoutMs, const void* withdrawOwner);
// Number of calls waiting for the GUI thread.
Int64 PendingGUICalls();
// Called on the posting thread after every call posted for the GUI thread, so that a main loop that
// sleeps in a wait of its own (the window system's event wait) wakes at once; nullptr removes it. The
// hook must be safe to call from any thread.
using TGUIWakeHook = void (*)();
void SetGUIWakeHook(TGUIWakeHook hook);

// Test pump: runs the GUI queue on the calling (GUI) thread until done() answers true or timeoutMs
// has passed; true when done() answered true.
bool PumpGUIUntil(const std::function<bool()>& done, Int64 timeoutMs);

}  // namespace zp
