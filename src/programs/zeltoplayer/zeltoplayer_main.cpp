// ZeltoPlayer's entry: SIGPIPE ignored before anything else, the command line checked before anything
// starts (--help, unknown options, no display), smoke mode on SDL's offscreen driver, then the units
// registered and the program body run with the real services. The body returns the exit code on every
// path (a quit before the decks unwinds to it); the exit watchdog, armed on each of them, bounds what
// the process does after that.
#include <csignal>
#include <cstdio>
#include <cstdlib>

#include "foundation/base/utf.h"
#include "programs/zeltoplayer/composition.h"
#include "programs/zeltoplayer/program_options.h"
#include "video/market/market.h"

namespace zp {

int ZeltoPlayerMain(int argc, char** argv) {
  std::signal(SIGPIPE, SIG_IGN);
  std::vector<UnicodeString> args;
  for (int i = 1; i < argc; ++i) args.push_back(UTF8ToString(argv[i]));
  // A visualizer marketplace command line carries free texts (paths, names, notes) after its options and
  // opens no window: its options are the marketplace's to read, and it runs on SDL's offscreen driver.
  const bool market = MktIsCommandLine();
  if (market)
    if (const char* d = std::getenv("SDL_VIDEODRIVER"); !d || !*d) setenv("SDL_VIDEODRIVER", "offscreen", 1);
  const TOptionsCheck check = market ? TOptionsCheck{} : CheckOptions(args);
  if (check.Verdict == TOptionsVerdict::Help) {
    std::fputs(StringToUTF8(UsageText()).c_str(), stdout);
    return 0;
  }
  if (check.Verdict == TOptionsVerdict::Unknown) {
    std::fprintf(stderr, "ZeltoPlayer: unknown option %s; see --help\n", StringToUTF8(check.Unknown).c_str());
    return 2;
  }
  const bool smoke = !args.empty() && args[0] == u"--smoke-test";
  if (smoke) {
    // The self test needs no display: SDL's offscreen driver, unless the caller named a driver.
    if (const char* d = std::getenv("SDL_VIDEODRIVER"); !d || !*d) setenv("SDL_VIDEODRIVER", "offscreen", 1);
  } else if (!DisplayNamed()) {
    std::fputs(
        "ZeltoPlayer: no display: none of DISPLAY, WAYLAND_DISPLAY or SDL_VIDEODRIVER is set.\n"
        "To check the program without a display, run: ZeltoPlayer --smoke-test <media file>\n",
        stderr);
    return 1;
  }
  // SIGINT and SIGTERM end the program as they end any other (Ctrl+C in a terminal): SDL's own handlers
  // would turn them into a quit event that no window of the program asks for.
  setenv("SDL_NO_SIGNAL_HANDLERS", "1", 0);
  RegisterProgramUnits();
  TProgramBody body(std::move(args), MakeProgramServices(smoke));
  return body.Run();
}

}  // namespace zp
