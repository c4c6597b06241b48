/*
 * Turns the command line into settings for the display program and holds the few process-wide
 * values and the wake hook that its threads share. CheckVisOptions only judges the arguments,
 * while ParseVisOptions reads them again through Arg and reports no errors, so a caller that wants
 * to refuse a bad name has to check first. ApplyVisOptions then copies part of the parsed result
 * into the variables below. Those variables have no lock; only the wake hook does.
 */
#include "display/vis_settings.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "foundation/base/sysutils.h"
#include "foundation/base/tick_count.h"
#include "foundation/base/utf.h"
#include "gui/host/host_control.h"

namespace zp {

// These starting values repeat the defaults in TVisOptions, and ApplyVisOptions overwrites them,
// so a new default has to be set in both places.
LongInt VisMaxW = 1280;
LongInt VisMaxH = 720;
Double VisMaxFPS = 60.0;
UnicodeString VisHWAccel = u"auto";
// Empty means "look it up": VisFFmpegPath then asks FindTool, and VisFFprobePath tries the folder
// of ffmpeg before doing so.
UnicodeString VisFFmpeg;
UnicodeString VisFFprobe;
Double VisLead = 0.02;
UnicodeString VisNoVideo = u"visual";
UnicodeString VisFontFamily = u"Helvetica Neue";

Double VisNow() {
  return Double(GetTicker()) / 1000.0;
}

namespace {
std::mutex gWakeLock;
std::function<void()> gWakeHook;
}  // namespace

void SetVisWakeHook(std::function<void()> hook) {
  // Under the lock a call in progress ends before the hook goes (and what it points at with it).
  std::lock_guard<std::mutex> g(gWakeLock);
  gWakeHook = std::move(hook);
}

void VisWake() {
  // The hook runs with the lock held, so it must be brief and must not call VisWake or
  // SetVisWakeHook itself: the mutex is not recursive.
  std::lock_guard<std::mutex> g(gWakeLock);
  if (gWakeHook) gWakeHook();
}

UnicodeString VisFormat(const char* fmt, ...) {
  char buf[1024];
  va_list ap;
  va_start(ap, fmt);
  const int n = std::vsnprintf(buf, sizeof(buf), fmt, ap);
  va_end(ap);
  if (n < 0) return {};
  // vsnprintf returns the length the whole text would have had, not what it stored: for 1500 bytes
  // n is 1500, and the 1023 bytes that fit before the terminator are used.
  return UTF8ToString(std::string_view(buf, size_t(n) < sizeof(buf) ? size_t(n) : sizeof(buf) - 1));
}

bool Arg(const std::vector<UnicodeString>& args, UnicodeStringView name, UnicodeString& value) {
  for (const UnicodeString& a : args) {
    size_t i = 0;
    while (i < a.size() && a[i] == u'-') ++i;
    UnicodeStringView rest = UnicodeStringView(a).substr(i);
    const size_t eq = rest.find(u'=');
    // Only the first "=" splits: "--ffmpeg=/a=b" gives the name "ffmpeg" and the value "/a=b".
    const UnicodeStringView n = eq == UnicodeStringView::npos ? rest : rest.substr(0, eq);
    if (!SameText(n, name)) continue;
    value = eq == UnicodeStringView::npos ? UnicodeString() : UnicodeString(rest.substr(eq + 1));
    return true;
  }
  // Cleared on a miss too, so a caller that reuses one variable for several options never sees the
  // previous value.
  value.clear();
  return false;
}

bool HasArg(const std::vector<UnicodeString>& args, UnicodeStringView name) {
  UnicodeString v;
  // The value is ignored here, so "windowed=0" still counts as present; CheckVisOptions reports
  // that form as Unknown.
  return Arg(args, name, v);
}

namespace {

// A decimal integer, or the default when the text is not one.
LongInt IntOr(UnicodeStringView s, LongInt def) {
  Int64 v = 0;
  // Parsed as 64 bits first, so 3000000000 is seen to be out of range and gives the default
  // instead of wrapping.
  if (!TryStrToInt64(s, v) || v < INT32_MIN || v > INT32_MAX) return def;
  return LongInt(v);
}

}  // namespace

LongInt VisDefaultPort() {
  const char* env = std::getenv("ZELTO_VSYNC_PORT");
  return env ? IntOr(UTF8ToString(env), 920) : 920;
}

TVisOptions ParseVisOptions(const std::vector<UnicodeString>& args, LongInt defaultPort) {
  TVisOptions o;
  o.Port = defaultPort;
  UnicodeString v;
  if (Arg(args, u"monitor", v)) o.Monitor = IntOr(v, 0);
  o.Windowed = HasArg(args, u"windowed");
  o.Fullscreen = HasArg(args, u"fullscreen");
  o.Debug = HasArg(args, u"debug");
  if (Arg(args, u"server", v) && !v.empty()) {
    const size_t c = v.find(u':');
    if (c == UnicodeString::npos) {
      o.Host = v;
    } else {
      // "box:921" gives port 921 and host "box"; with "box:abc" the port passed in stays.
      o.Port = IntOr(UnicodeStringView(v).substr(c + 1, 9), o.Port);
      o.Host = v.substr(0, c);
    }
  }
  if (Arg(args, u"maxres", v)) {
    const UnicodeString low = LowerCase(v);
    const size_t x = low.find(u'x');
    if (x != UnicodeString::npos) {
      // Each side falls back on its own: "1920xabc" sets the width and keeps the height at 720.
      // The floors below turn "100x50" into 160x90.
      o.MaxW = IntOr(UnicodeStringView(low).substr(0, x), o.MaxW);
      o.MaxH = IntOr(UnicodeStringView(low).substr(x + 1, 9), o.MaxH);
      if (o.MaxW < 160) o.MaxW = 160;
      if (o.MaxH < 90) o.MaxH = 90;
    }
  }
  if (Arg(args, u"fps", v)) {
    LongInt f = IntOr(v, LongInt(o.MaxFPS));
    if (f < 10) f = 10;
    o.MaxFPS = f;
  }
  // An empty value is accepted here, unlike for novideo and ffmpeg: FirstArguments then leaves out
  // "-hwaccel", as it does for "none".
  if (Arg(args, u"hwaccel", v)) o.HWAccel = v;
  // Given in milliseconds, kept in seconds: "lead=35" becomes 0.035. The fallback makes the same
  // trip, 0.02 to 20 and back.
  if (Arg(args, u"lead", v)) o.Lead = IntOr(v, LongInt(Round(o.Lead * 1000))) / 1000.0;
  if (Arg(args, u"novideo", v) && !v.empty()) o.NoVideo = LowerCase(v);
  if (Arg(args, u"ffmpeg", v) && !v.empty()) o.FFmpeg = v;
  o.Soft = HasArg(args, u"soft");
  o.DX9 = HasArg(args, u"dx9");
  if (Arg(args, u"renderer", v)) {
    // Software wins over OpenGL, so "--soft --renderer=opengl" leaves OpenGL false. This relies on
    // Soft having been read above.
    o.Soft = o.Soft || SameText(v, u"software");
    o.OpenGL = !o.Soft && SameText(v, u"opengl");
  }
  return o;
}

namespace {

// The options the program reads: switches, and the options that take "=value".
const char16_t* const kVisSwitches[] = {u"windowed", u"fullscreen", u"debug", u"soft", u"dx9"};
// Both lists must follow the names ParseVisOptions asks for: an option added only there would be
// reported as Unknown.
const char16_t* const kVisValued[] = {u"monitor", u"server",  u"maxres", u"fps",     u"hwaccel",
                                      u"lead",    u"novideo", u"ffmpeg", u"renderer"};

}  // namespace

TVisOptionsCheck CheckVisOptions(const std::vector<UnicodeString>& args) {
  TVisOptionsCheck out;
  for (const UnicodeString& a : args) {
    // Help has a pass of its own, so "--bogus --help" ends in Help instead of naming "--bogus".
    if (a == u"--help" || a == u"-help" || a == u"-h") {
      out.Verdict = TVisOptionsVerdict::Help;
      return out;
    }
  }
  for (const UnicodeString& a : args) {
    size_t i = 0;
    while (i < a.size() && a[i] == u'-') ++i;
    const UnicodeStringView rest = UnicodeStringView(a).substr(i);
    const size_t eq = rest.find(u'=');
    const UnicodeStringView name = eq == UnicodeStringView::npos ? rest : rest.substr(0, eq);
    bool known = false;
    if (eq == UnicodeStringView::npos)
      for (const char16_t* w : kVisSwitches) known = known || SameText(name, w);
    if (eq != UnicodeStringView::npos)
      for (const char16_t* w : kVisValued) known = known || SameText(name, w);
    // The renderer is one of two.
    if (known && SameText(name, u"renderer")) {
      // eq is a real position here, because "renderer" is known only from the list searched when
      // there is an "=".
      known = ZDRendererChoiceFromName(rest.substr(eq + 1), known) != zrcAuto;
    }
    if (!known) {
      out.Verdict = TVisOptionsVerdict::Unknown;
      out.Unknown = a;
      return out;
    }
  }
  // Apart from the renderer's, values are not judged: "--fps=abc" passes, and ParseVisOptions
  // keeps 60.
  return out;
}

UnicodeString VisUsageText() {
  return u"Usage: ZeltoVis [options]\n"
         u"\n"
         u"The display program: shows the player's decks (videos, karaoke, visualizations) on a screen,\n"
         u"following the player's clock over the display link.\n"
         u"\n"
         u"Options, with one dash, two or none, in any case (a value after \"=\"):\n"
         u"  --monitor=N            the monitor to open on, 1 for the first (the player names one)\n"
         u"  --windowed             a window, not full screen\n"
         u"  --fullscreen           full screen even with one monitor\n"
         u"  --server=HOST[:PORT]   the player's display link (default 127.0.0.1, port $ZELTO_VSYNC_PORT\n"
         u"                         or 920)\n"
         u"  --maxres=WxH           the largest picture decoded (default 1280x720)\n"
         u"  --fps=N                the highest frame rate decoded (default 60)\n"
         u"  --hwaccel=NAME         ffmpeg's hardware decoding (default auto)\n"
         u"  --lead=MS              how far ahead of the clock the decks are sampled (default 20)\n"
         u"  --novideo=visual|info  a visualization or the rotation screen for a song without video\n"
         u"  --ffmpeg=PATH          the ffmpeg program to decode with\n"
         u"  --renderer=software|opengl\n"
         u"                         draw with the software renderer or with OpenGL (default: OpenGL, the\n"
         u"                         software renderer where OpenGL draws on the CPU)\n"
         u"  --soft                 the same as --renderer=software\n"
         u"  --debug                the debug overlay\n"
         u"  --help                 this text\n";
}

// Call this before the first TVisVideo exists: its thread reads VisMaxFPS when it probes and
// VisHWAccel whenever it builds an ffmpeg command line. The options not copied here, such as Host
// and Monitor, have to be taken from the TVisOptions itself.
void ApplyVisOptions(const TVisOptions& o) {
  VisMaxW = o.MaxW;
  VisMaxH = o.MaxH;
  VisMaxFPS = o.MaxFPS;
  VisHWAccel = o.HWAccel;
  VisLead = o.Lead;
  VisNoVideo = o.NoVideo;
  VisFFmpeg = o.FFmpeg;
}

}  // namespace zp
