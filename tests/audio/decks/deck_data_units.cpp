// The deck suite runs commands (hue builds, ffmpeg runs) and the character server's listener and
// driver threads, so the command units are started for it.
#include "support/command_units.h"
#include "support/test_env.h"

namespace zp::test {

void RegisterSuiteUnits() {
  RegisterCommandUnits();
}

}  // namespace zp::test
