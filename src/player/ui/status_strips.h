// The status strips and layout helpers of the main window: the colour cycle of the "That Was" strip
// and the blink phase of rotation rows whose karaoke file is missing. The strip steps themselves
// (SyncShowStrip, SyncStageStyle, SyncFaderColumn, BlinkNeedsFile, FitSettingsColumns) are heartbeat
// steps of the window (status_strips.cpp).
#pragma once
#include "gui/core/colors_geometry.h"

namespace zp {

// A hue cycle with one turn per unit of x (the floor is taken, so negative inputs cycle too); each
// channel runs from 64 to 255, alpha 255.
TZDColor RainbowColor(double x);

// The phase the rotation's row painter draws needs-file rows in; flips every 450 ms.
extern bool GNeedsFileBlink;

// Strip colours.
inline constexpr TZDColor REQUESTS_OPEN_COLOR = 0xFF85E3B5;
inline constexpr TZDColor REQUESTS_CLOSED_COLOR = 0xFFB8C5D8;
inline constexpr TZDColor STAGE_RED = 0xFFE5484D;
inline constexpr TZDColor STAGE_FILL = 0x24E5484D;

}  // namespace zp
