/*
 * Registers the core units first, then the thread units with peJoinThreads, then the command
 * units.
 */
#include "support/command_units.h"

#include "foundation/commands/commands_units.h"
#include "foundation/threads/threads_units.h"
#include "support/test_env.h"

namespace zp::test {

void RegisterCommandUnits() {
  RegisterFoundationCoreUnits();
  RegisterUnits_Threads(peJoinThreads);
  RegisterUnits_Commands();
}

}  // namespace zp::test
