#include "programs/zeltoplayer/program_options.h"

#include <cstdlib>

#include "gui/host/host_control.h"

namespace zp {

namespace {

// Switches that may stand anywhere (each accepted with one dash or two).
const char16_t* const kAnywhere[] = {u"soak", u"library", u"localhost", u"snap", u"test-dedupe", u"autoplay"};
// Switches with a value after "=".
const char16_t* const kValued[] = {u"lfp", u"log-file-prefix"};

bool Named(const UnicodeString& arg, const char16_t* word) {
  return arg == u"-" + UnicodeString(word) || arg == u"--" + UnicodeString(word);
}

}  // namespace

TOptionsCheck CheckOptions(const std::vector<UnicodeString>& args) {
  TOptionsCheck out;
  for (size_t i = 0; i < args.size(); ++i) {
    const UnicodeString& a = args[i];
    if (a == u"--help" || a == u"-h") {
      out.Verdict = TOptionsVerdict::Help;
      return out;
    }
    // Known anywhere; they take effect only as the first argument.
    if (a == u"--smoke-test" || a == u"--offline") continue;
    // The smoke test's media file.
    if (i == 1 && args[0] == u"--smoke-test" && !a.starts_with(u"-")) continue;
    bool known = false;
    for (const char16_t* w : kAnywhere) known = known || Named(a, w);
    for (const char16_t* w : kValued) {
      const UnicodeString one = u"-" + UnicodeString(w) + u"=", two = u"-" + one;
      known = known || a.starts_with(one) || a.starts_with(two);
    }
    // The renderer is one of two.
    if (Named(a.substr(0, a.find(u'=')), u"renderer") && a.find(u'=') != UnicodeString::npos) {
      known = ZDRendererChoiceFromName(a.substr(a.find(u'=') + 1), known) != zrcAuto;
    }
    if (!known) {
      out.Verdict = TOptionsVerdict::Unknown;
      out.Unknown = a;
      return out;
    }
  }
  return out;
}

UnicodeString UsageText() {
  return u"Usage: ZeltoPlayer [--offline | --smoke-test [MEDIA FILE]] [switches]\n"
         u"\n"
         u"Runs a venue's music, karaoke and video from this computer.\n"
         u"\n"
         u"First argument only:\n"
         u"  --offline              start without the back end: no sign-in, no start-up questions, no "
         u"online\n"
         u"                         search (onboarding still asks for the folders)\n"
         u"  --smoke-test [FILE]    self test without questions: probes FILE and loads it into a deck, "
         u"checks\n"
         u"                         that the main window shows and the audio output calls back, prints a "
         u"PASS\n"
         u"                         line per check (a FAIL line on standard error), exits 0 or 1; runs on\n"
         u"                         SDL's offscreen video driver unless SDL_VIDEODRIVER names another\n"
         u"Anywhere, with one dash or two:\n"
         u"  --soak                 soak mode: signs in, asks no start-up questions, runs the soak timer\n"
         u"  --library              opens on the Library tab without start-up questions\n"
         u"  --localhost            uses the web service on this computer (plain HTTP, port 89)\n"
         u"  --snap                 saves a picture of the main window once it has drawn\n"
         u"  --test-dedupe          the duplicate-check test timer\n"
         u"  --autoplay             the autoplay test timer\n"
         u"  --log-file-prefix=P    (or -lfp=P) the log files' name prefix\n"
         u"  --renderer=software|opengl\n"
         u"                         draw the windows with the software renderer or with OpenGL for this\n"
         u"                         run (default: the Settings tab's choice; automatic: OpenGL, the\n"
         u"                         software renderer where OpenGL draws on the CPU)\n"
         u"  --help                 this text\n"
         u"Visualizer marketplace (one operation without a window, then exit 0 or 1; the saved sign-in\n"
         u"is used):\n"
         u"  --publish-visualizer BUILD.zvis --slug ID --version V [--name N] [--description D]\n"
         u"                         [--channel stable|beta|alpha] [--notes T]\n"
         u"  --install-visualizer ID [--version V | --channel C] [--platform P]\n"
         u"  --list-visualizers\n"
         u"  --set-visualizer-channel ID --channel C [--version V] [--platform P]\n"
         u"  --add-visualizer-screenshot ID PICTURE...\n"
         u"\n"
         u"A display is needed (DISPLAY, WAYLAND_DISPLAY or SDL_VIDEODRIVER), except for --smoke-test.\n"
         u"The back end is the one the back-end settings file names ($ZELTO_BACKEND_INI, else\n"
         u"$XDG_CONFIG_HOME/ZeltoPlayer/backend.ini).\n";
}

bool DisplayNamed() {
  for (const char* v : {"DISPLAY", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER"})
    if (const char* x = std::getenv(v); x && *x) return true;
  return false;
}

}  // namespace zp
