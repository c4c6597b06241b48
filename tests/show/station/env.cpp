// The station suite: the station's data object reaches a private MariaDB through the stand-in, its
// background sign-in runs as commands, and the test thread is the GUI thread whose queue the tests pump.
#include "library/sources/watcher_state.h"
#include "support/kvnx_units.h"
#include "support/test_env.h"

namespace zp::test {

void RegisterSuiteUnits() {
  RegisterKvnxUnits();
  // The song-folder tests queue rescans under the watcher's lock.
  RegisterUnit_SongSourceWatch();
}

}  // namespace zp::test
