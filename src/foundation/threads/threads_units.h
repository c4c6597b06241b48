// Registration of the thread units with the unit start-up orderer: "ManagedThread" (the master pool),
// "BackgroundThreads" (the global thread manager), "DestructionQueue" and "RingStats".
#pragma once

namespace zp {

void RegisterUnit_ManagedThread();
void RegisterUnit_BackgroundThreads();
void RegisterUnit_DestructionQueue();
void RegisterUnit_RingStats();

// How the master pool's unit ends. A program raises the application's shutdown flag first (the unit's
// pre-finalisation), after which the pool leaves its resting threads to the process's exit; a test
// suite leaves that step out, so that the pool frees and joins every thread it holds and the thread
// checker finds none left running.
enum TPoolEnding { peProgram, peJoinThreads };

// Every unit of the layer, in order: the four above.
void RegisterUnits_Threads(TPoolEnding ending = peProgram);

}  // namespace zp
