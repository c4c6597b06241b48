// Registration of the thread units with the unit start-up orderer: "ManagedThread" (the master pool),
// "BackgroundThreads" (the global thread manager), "DestructionQueue" and "RingStats".
#pragma once

namespace zp {

void RegisterUnit_ManagedThread();
void RegisterUnit_BackgroundThreads();
void RegisterUnit_DestructionQueue();
void RegisterUnit_RingStats();

}  // namespace zp
