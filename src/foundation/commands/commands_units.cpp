/*
 * Hands the command units to the start-up orderer in one call; CommandProcessor is registered
 * ahead of commands_system, which names it as a requirement.
 */
#include "foundation/commands/commands_units.h"

#include "foundation/commands/anon_command.h"
#include "foundation/commands/command_processor.h"
#include "foundation/commands/commands_system.h"
#include "foundation/commands/multi_queue.h"
#include "foundation/commands/periodic_events.h"

namespace zp {

void RegisterUnits_Commands() {
  RegisterUnit_CommandProcessor();
  RegisterUnit_AnonCommand();
  RegisterUnit_globalMultiQueue();
  RegisterUnit_commands_system();
  RegisterUnit_PeriodicEvents();
}

}  // namespace zp
