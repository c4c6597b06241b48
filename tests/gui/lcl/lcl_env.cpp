// The form layer's suite runs background work (threads and commands), reads and writes user
// settings (saved splitter sizes) and posts named messages to the main message queue.
#include "foundation/config/config_units.h"
#include "net/fat_messages.h"
#include "support/command_units.h"
#include "support/test_env.h"

namespace zp::test {

void RegisterSuiteUnits() {
  RegisterCommandUnits();
  RegisterUnits_Config();
  RegisterUnit_FatMessage();
}

}  // namespace zp::test
