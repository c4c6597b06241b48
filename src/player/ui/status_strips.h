// The status strips and layout helpers of the main window: the colour cycle of the "That Was" strip.
// The strip steps themselves (SyncShowStrip, SyncStageStyle, SyncFaderColumn, BlinkNeedsFile,
// FitSettingsColumns) are heartbeat steps of the window (status_strips.cpp).
#pragma once
#include "gui/core/colors_geometry.h"

namespace zp {

// A hue cycle with one turn per unit of x (the floor is taken, so negative inputs cycle too); each
// channel runs from 64 to 255, alpha 255.
TZDColor RainbowColor(double x);

}  // namespace zp
