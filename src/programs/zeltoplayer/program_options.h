// The command line of ZeltoPlayer as the program checks it before anything starts: the usage text of
// every switch the program reads, the refusal of any other option, and the check that a display exists.
#pragma once
#include <vector>

#include "foundation/base/types.h"

namespace zp {

enum class TOptionsVerdict { Run, Help, Unknown };

struct TOptionsCheck {
  TOptionsVerdict Verdict = TOptionsVerdict::Run;
  UnicodeString Unknown;  // the first unknown option
};

// args: the arguments after the program's name. "--smoke-test" and "--offline" take effect only as the
// first argument ("--smoke-test" takes the media file after it) and are accepted elsewhere; the other
// switches may stand anywhere, with one dash or two; "-name=value" switches take their value after "=".
TOptionsCheck CheckOptions(const std::vector<UnicodeString>& args);
// The usage text for --help.
UnicodeString UsageText();
// True when a display is named (DISPLAY, WAYLAND_DISPLAY or SDL_VIDEODRIVER set and not empty).
bool DisplayNamed();

}  // namespace zp
