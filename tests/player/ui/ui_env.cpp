// The main window's suite runs the window headless on SDL's offscreen driver with the real deck
// controller (on a stand-in audio back end, or PortAudio where a device exists), background work
// (commands), user and application settings, named messages and the light-show server on loopback.
#include "foundation/config/config_units.h"
#include "gui/controls/control_classes.h"
#include "gui/lcl/lcl_units.h"
#include "library/sources/watcher_state.h"
#include "net/fat_messages.h"
#include "net/lightshow/lightshow_server.h"
#include "support/kvnx_units.h"
#include "support/test_env.h"

namespace zp::test {

void RegisterSuiteUnits() {
  RegisterKvnxUnits();
  RegisterUnit_LightShowServer();
  RegisterUnits_Config();
  RegisterUnit_FatMessage();
  lcl::RegisterUnits_LCL();
  // The control classes by name: the lists' rows are streamed copies of their templates.
  RegisterUnit_ZDControls();
  // The song-source watcher's lock, as the program has it: the Library tab's imports queue rescans.
  RegisterUnit_SongSourceWatch();
}

}  // namespace zp::test
