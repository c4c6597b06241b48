// The tool windows' suite runs background work (watched commands), the form base's settings and named
// messages, and the thread watcher's bitmap thread.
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
