// ZeltoVis, the display program: registers the units it needs, opens its window (the SDL2 host window when
// a video driver starts, else the offscreen stand-in, which says so) and runs the idle loop until the
// window closes.
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "display/vis_form.h"
#include "display/vis_host_window.h"
#include "display/vis_settings.h"
#include "foundation/base/exceptions.h"
#include "foundation/base/log.h"
#include "foundation/base/utf.h"
#include "foundation/commands/commands_units.h"
#include "foundation/objects/objects_units.h"
#include "foundation/objects/orderly_init.h"
#include "foundation/system/system_units.h"
#include "foundation/threads/threads_units.h"
#include "gui/text/freetype_font.h"

namespace zp {

int ZeltoVisMain(int argc, char** argv) {
  std::vector<UnicodeString> args;
  for (int i = 1; i < argc; ++i) args.push_back(UTF8ToString(argv[i]));
  // The command line is checked before anything starts, as the player checks its own.
  const TVisOptionsCheck check = CheckVisOptions(args);
  if (check.Verdict == TVisOptionsVerdict::Help) {
    std::fputs(StringToUTF8(VisUsageText()).c_str(), stdout);
    return 0;
  }
  if (check.Verdict == TVisOptionsVerdict::Unknown) {
    std::fprintf(stderr, "ZeltoVis: unknown option %s; see --help\n", StringToUTF8(check.Unknown).c_str());
    return 2;
  }
  try {
    RegisterUnits_Objects();
    RegisterUnits_System();
    RegisterUnits_Threads();
    RegisterUnits_Commands();
    RegisterUnit_ZDCoreTextFont();
    CheckAllMetFatal();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "ZeltoVis: start-up failed: %s\n", e.what());
    return 1;
  }
  // The program's own lines also go to standard error, where whoever started it sees them.
  const Int64 mirror = AddLogListener([](UnicodeStringView text) {
    if (text.substr(0, 10) == u"ZeltoVis: ") std::fprintf(stderr, "%s\n", StringToUTF8(text).c_str());
  });
  // Mesa's software rasteriser (llvmpipe, where there is no graphics driver) runs one thread per core
  // by default; the display's pictures are mostly one video frame copied to the window, for which the
  // threads' hand-overs and waits cost more CPU than the copy. One thread draws them; a value the
  // user set stays.
  setenv("LP_NUM_THREADS", "1", 0);
  int rc = 0;
  {
    const std::unique_ptr<IVisWindow> window = MakeVisWindow();
    try {
      TVisForm form(args, window.get());
      while (!form.Closed()) {
        window->PumpEvents();
        form.AppIdle();
      }
    } catch (const std::exception& e) {
      Log(u"ZeltoVis: stopped: " + ExceptionText(e));
      rc = 1;
    }
  }
  RemoveLogListener(mirror);
  if (!InitShutdown() && rc == 0) rc = 1;
  return rc;
}

}  // namespace zp
