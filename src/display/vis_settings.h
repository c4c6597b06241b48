// The display program's clock, its process-wide settings and its command-line options. The settings are
// written once by the program body before the link and the screen start, and only read afterwards.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "foundation/base/types.h"

namespace zp {

// The program's clock in seconds: the millisecond ticker divided by 1000 (tests move it through the
// ticker's hook).
Double VisNow();

// Wakes the display's loop while it waits for something to change: the link calls it for every datagram
// it applied, a decoder for a frame the screen has none to follow yet. The program body points it at its
// window's wake-up (nullptr: nothing); callable from any thread.
void SetVisWakeHook(std::function<void()> hook);
void VisWake();

extern LongInt VisMaxW;
extern LongInt VisMaxH;
extern Double VisMaxFPS;
extern UnicodeString VisHWAccel;
extern UnicodeString VisFFmpeg;
extern UnicodeString VisFFprobe;
extern Double VisLead;
extern UnicodeString VisNoVideo;
extern UnicodeString VisFontFamily;

// printf-style text for the log and overlay lines; %s takes UTF-8.
UnicodeString VisFormat(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

// Walks the arguments in order: leading "-" are stripped, the rest is "name" or "name=value", names match
// without regard to case, and the first match wins. The value is empty without "=".
bool Arg(const std::vector<UnicodeString>& args, UnicodeStringView name, UnicodeString& value);
bool HasArg(const std::vector<UnicodeString>& args, UnicodeStringView name);

// Everything the options set, with their defaults.
struct TVisOptions {
  LongInt Monitor = 0;
  bool Windowed = false;
  bool Fullscreen = false;
  bool Debug = false;
  UnicodeString Host = u"127.0.0.1";
  LongInt Port = 920;
  LongInt MaxW = 1280, MaxH = 720;
  Double MaxFPS = 60.0;
  UnicodeString HWAccel = u"auto";
  Double Lead = 0.02;
  UnicodeString NoVideo = u"visual";
  UnicodeString FFmpeg;
  bool Soft = false;
  bool DX9 = false;
  // "renderer=opengl": OpenGL even where its driver rasterises on the CPU ("renderer=software" is Soft).
  bool OpenGL = false;
  // Full screen unless "windowed", or a single monitor without "fullscreen".
  bool FullScreenFor(LongInt monitorCount) const { return !(Windowed || (monitorCount <= 1 && !Fullscreen)); }
};

// The default link port: ZELTO_VSYNC_PORT when it holds an integer, else 920.
LongInt VisDefaultPort();
// Reads the options; a bad value keeps the default.
TVisOptions ParseVisOptions(const std::vector<UnicodeString>& args, LongInt defaultPort);
// The check of the command line before anything starts: --help (or -h), an option the program does not
// read (the first one is named; the names as Arg reads them, a switch given a value or an option that
// takes one given none among them), or a run.
enum class TVisOptionsVerdict { Run, Help, Unknown };
struct TVisOptionsCheck {
  TVisOptionsVerdict Verdict = TVisOptionsVerdict::Run;
  UnicodeString Unknown;
};
TVisOptionsCheck CheckVisOptions(const std::vector<UnicodeString>& args);
// The usage text for --help.
UnicodeString VisUsageText();
// Writes the process-wide settings from the options.
void ApplyVisOptions(const TVisOptions& o);

}  // namespace zp
