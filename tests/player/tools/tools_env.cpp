// The player tools suite starts the command units (the registered commands run on the background
// processor) and the named command list's unit.
#include "player/tools/named_command_list.h"
#include "support/command_units.h"
#include "support/test_env.h"

namespace zp::test {

void RegisterSuiteUnits() {
  RegisterCommandUnits();
  RegisterUnit_NamedCommandList();
}

}  // namespace zp::test
