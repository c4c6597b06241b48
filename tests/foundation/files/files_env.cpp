// Starts the units the file commands need (the foundation's core units, the master pool, the thread
// manager, the command processors, the "File Commands" processor and the listings' "DirCommands"
// processor) before the tests and shuts them down after them, in the program's own order.
#include "foundation/files/dir_commands.h"
#include "foundation/files/file_commands.h"
#include "support/command_units.h"
#include "support/test_env.h"

namespace zp::test {

void RegisterSuiteUnits() {
  RegisterCommandUnits();
  RegisterUnit_commands_file();
  RegisterUnit_Dir();
}

}  // namespace zp::test
