// Unit start-up of the object model's globals, registered with the start-up orderer:
// "betterobjectregistry" makes BOR; "betterobject" (needs "betterobjectregistry") makes GNamedLocks;
// "SharedObject" makes MasterMonitor; "objecthelpers" masks the floating-point exceptions and makes the
// recursion-guard list and the application lock AL.
#pragma once

namespace zp {

void RegisterUnit_BetterObjectRegistry();
void RegisterUnit_BetterObject();
void RegisterUnit_SharedObject();
void RegisterUnit_ObjectHelpers();
// Every unit of the layer, in order: the ticker ("TickCount", orderly_init.h) and the four above.
void RegisterUnits_Objects();

}  // namespace zp
