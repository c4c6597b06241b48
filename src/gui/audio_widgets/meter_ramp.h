// The colour ramps the audio widgets share: the level ramp (blue, green, yellow, orange, red) of the
// fader's meter, the markers, the play-head meter and the equaliser's bands, and the waveform shade.
#pragma once

#include "gui/core/colors_geometry.h"

namespace zp {

// Blue 0, green 0.25, yellow 0.5, orange 0.75, red 1, interpolated linearly; p is clamped to 0..1.
TZDColor VURamp(Single position);
// The RGB of colour darkened toward black for quiet values (shade 0 keeps 40 %), with the given alpha.
TZDColor WaveColor(TZDColor colour, Single shade, Single alpha);

}  // namespace zp
