// The player widgets' suite starts the widget units as a program does (their classes become creatable
// by name) and the thread units, whose master pool runs the publishing side of the snapshot tests.
#include "foundation/threads/threads_units.h"
#include "gui/audio_widgets/accel_buttons.h"
#include "gui/audio_widgets/wave_scrubber.h"
#include "support/test_env.h"

namespace zp::test {

void RegisterSuiteUnits() {
  RegisterFoundationCoreUnits();
  RegisterUnits_Threads(peJoinThreads);
  RegisterUnit_ZDAccelControls();
  RegisterUnit_ZDAudioWidgets();
}

}  // namespace zp::test
