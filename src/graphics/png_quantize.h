// Colour counting and ordered-dither reduction of PNG pictures. A colour key is the pixel's colour word
// shifted left by 8 with its alpha in the low byte (255 without an alpha plane); every fully transparent
// pixel has key 0, so all of them are one colour.
#pragma once

#include <vector>

#include "graphics/color_conversion.h"

namespace zp {

class TPngObject;

// The 12 x 12 dither tables (index y x 12 + x): one cell in nine, one in four, seven in sixteen, and
// the checkerboard.
extern const LongInt Pattern1[144];
extern const LongInt Pattern2[144];
extern const LongInt Pattern3[144];
extern const LongInt Pattern4[144];

LongWord ColorKey(TPngObject* png, LongInt x, LongInt y);
// Distinct keys; limit + 1 as soon as limit keys have been found.
LongInt CountPNGColors(TPngObject* png, LongInt limit);
// Up to 254 distinct keys into colors (resized to what was found); returns how many.
LongInt GetPNGColors(TPngObject* png, std::vector<TColor>& colors);
// Ordered dithering of one channel value 0..1 to one of levels steps, again as 0..1. Fewer than two
// levels count as two (one level has no step to divide by).
Single DitherQuantizeHalftone(LongInt x, LongInt y, Single value, LongInt levels);
Single DitherQuantize(LongInt x, LongInt y, Single value, LongInt levels);
void QuantizePNG(TPngObject* png, LongInt levels0, LongInt levels1, LongInt levels2, LongInt alphaLevels,
                 bool unused, bool ditherAlpha);
// Searches the level count that brings the picture within maxColors and leaves the picture reduced.
// The level count never rises above 256, so the search ends also when no count exceeds the maximum.
void AutoQuantizePNG(TPngObject* png, LongInt maxColors, bool flag, bool ditherAlpha);

}  // namespace zp
