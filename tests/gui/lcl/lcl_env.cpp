// The form layer's suite runs background work (threads and commands), reads and writes user
// settings (saved splitter sizes), posts named messages to the main message queue and reads stored
// forms (the form layer's classes and skipped properties).
#include "foundation/config/config_units.h"
#include "gui/lcl/lcl_units.h"
#include "net/fat_messages.h"
#include "support/command_units.h"
#include "support/test_env.h"

namespace zp::test {

void RegisterSuiteUnits() {
  RegisterCommandUnits();
  RegisterUnits_Config();
  RegisterUnit_FatMessage();
  lcl::RegisterUnits_LCL();
}

}  // namespace zp::test
