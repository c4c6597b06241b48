/*
 * Hands the global orderer the start and stop procedures of the object layer's units. Outside a
 * DLL a unit whose needs have already started is started within its Register call, so these calls
 * can create the globals directly.
 */
#include "foundation/objects/objects_units.h"

#include "foundation/objects/monitors.h"
#include "foundation/objects/named_locks.h"
#include "foundation/objects/object_registry.h"
#include "foundation/objects/recursion_guard.h"
#include "foundation/objects/small_types.h"
#include "foundation/objects/orderly_init.h"

namespace zp {

namespace {

void ObjectHelpersInit() {
  NoFPUExceptions();
  CreateGlobalRecursionLocks();
  CreateGlobalAppLock();
}

// Undoes ObjectHelpersInit in reverse order; the floating-point setting is left as it is.
void ObjectHelpersFinal() {
  FreeGlobalAppLock();
  FreeGlobalRecursionLocks();
}

}  // namespace

void RegisterUnit_BetterObjectRegistry() {
  // BOR is never freed: objects may report to it until the very end.
  Init().RegisterProcs(u"betterobjectregistry", &CreateGlobalObjectRegistry, nullptr, u"");
}

void RegisterUnit_BetterObject() {
  Init().RegisterProcs(u"betterobject", &CreateGlobalNamedLocks, &FreeGlobalNamedLocks,
                       u"betterobjectregistry");
}

void RegisterUnit_SharedObject() {
  Init().RegisterProcs(u"SharedObject", &CreateGlobalMasterMonitor, nullptr, u"");
}

void RegisterUnit_ObjectHelpers() {
  Init().RegisterProcs(u"objecthelpers", &ObjectHelpersInit, &ObjectHelpersFinal, u"");
}

// The registry comes before "betterobject", which needs it and would otherwise be deferred.
void RegisterUnits_Objects() {
  RegisterUnit_TickCount();
  RegisterUnit_BetterObjectRegistry();
  RegisterUnit_BetterObject();
  RegisterUnit_SharedObject();
  RegisterUnit_ObjectHelpers();
}

}  // namespace zp
