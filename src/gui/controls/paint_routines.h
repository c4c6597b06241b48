// Paint routines several controls share: the keyboard-focus ring, the row growth for fonts larger
// than the default, the number text of sliders, knobs and spin edits, a pastel hue colour, the
// animated busy vortex and the striped hazard plate. They keep no state.
#pragma once

#include "gui/controls/control.h"

namespace zp {

// Outlines r grown by 1 with corner radius + 1, 1.5 wide, in the theme's focus border colour at 90 %.
void ZDPaintFocusRing(TZDCanvas* canvas, const TZDRect& r, const TZDTheme* theme, Single radius);
// How much taller the control's font is than the surface's default font; never negative, 0 without a
// surface.
Single ZDFontGrowth(TZDControl* control);
// value with exactly decimals digits after ".", at most 15 significant digits, no thousands
// separators, whatever the locale.
UnicodeString ZDFormatFloat(Double value, LongInt decimals);
// A saturated colour of the hue circle (any hue wraps into 0..1) lightened so no channel is below 64.
TZDColor ZDHueColor(Single hue, Single alpha);
// One frame, a function of the time alone, of a ring of particles swirling into the centre of r.
void ZDPaintBusyVortex(TZDCanvas* canvas, const TZDRect& r, Double ms);
// An amber plate with dark diagonal stripes and a dark inner plate for a caption; drawn at 35 % when
// not enabled, the inner plate always the same.
void ZDPaintHazard(TZDCanvas* canvas, const TZDRect& r, Single radius, bool enabled);

}  // namespace zp
