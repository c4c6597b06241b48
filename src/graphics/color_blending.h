// Blending and mixing of colour words and wide colours, byte-level HSL, hue interpolation, the
// rearrangement of a colour's bytes, the meter colour ramps, a six-colour rainbow and the byte size of
// pixel formats. Every routine is a function of its arguments; any thread may call them.
//
// A blended channel is limited to 0..255: callers pass factors within 0..1, where no limit is needed,
// and a factor outside that range cannot spill into the neighbouring byte.
#pragma once

#include "foundation/base/types.h"
#include "graphics/color_conversion.h"

namespace zp {

// Per red, green, blue: round((b - a) x t + a); fourth byte 0. t = 0 gives a's colour, 1 gives b's.
TColor ColorBlend(TColor a, TColor b, Single t);
// The same on all four bytes.
TColor ColorBlendRGBA(TColor a, TColor b, Single t);
// Red, green and blue as ColorBlend; the fourth byte of a.
TColor ColorBlend_PreserveSourceAlpha(TColor a, TColor b, Single t);
// a is the background, b the foreground whose fourth byte is its alpha: ColorBlend with t x alpha / 255.
TColor ColorBlend_ForegroundSourceAlpha(TColor a, TColor b, Single t);
// t limited to 0..1; a x (1 - t) + b x t on all four channels. Both forms compute the same.
TGiantColor ColorBlend(const TGiantColor& a, const TGiantColor& b, Double t);
TGiantColor ColorBlendRGBA(const TGiantColor& a, const TGiantColor& b, Double t);

// Per red, green, blue: round(a + b x t), limited to 255; fourth byte 0.
TColor ColorAdd(TColor a, TColor b, Single t);
// Per red, green, blue: round(a - b x t), limited to 0; fourth byte 0.
TColor ColorSubtract(TColor a, TColor b, Single t);
// The product of the two colours as floats, back through TRGBnativefloatColor::ToColor.
TColor ColorMultiply(TColor a, TColor b);
// aoNone: b unchanged (all four bytes); aoSubtract, aoAdd, aoMultiply: the routines above;
// aoStandard and aoStandardVariable: 0.
TColor ColorOp(TColor a, TColor b, Single t, TAlphaOp op);
// Bytes 0 and 2 exchanged, bytes 1 and 3 kept.
TColor ColorReverse(TColor c);
TColor ColorToAColor(TColor c);
// The fourth byte = round(a x 255) (a within 0..1), the other three from c.
TColor ColorAlpha(TColor c, Single a);

// Half the signed difference b - a per channel around 128, and its partial inverse; fourth byte 0.
TColor ColorSubtractHalfSignedByte(TColor a, TColor b);
TColor ColorAddHalfSignedByte(TColor a, TColor b);

// Byte RGB to HSL, all three 0..1 (the usual lightness threshold 0.5).
void RGBToHSLX(Byte r, Byte g, Byte b, Single& h, Single& s, Single& l);
// HSL to byte RGB by the sextant of the hue.
void HSLToRGBX(Single h, Single s, Single l, Byte& r, Byte& g, Byte& b);
// From hue a towards hue b by t, the short way round the circle; the result stays within 0..1.
Single InterpolateHue(Single a, Single b, Single t);
// Hue, saturation and lightness of both colours mixed by t; fourth byte 0.
TColor ColorBlendHSL(TColor a, TColor b, Single t);

// Result byte i = the byte of c at the position of to[i] in from (first exact match), or 0 when from
// lacks it; bytes beyond the length of to are 0. Patterns are read up to four characters.
TColor ColorFormat(TColor c, UnicodeStringView from, UnicodeStringView to);
// As ColorFormat, with both patterns read most significant byte first, as a hexadecimal number is
// written: "ARGB" is alpha in bits 24-31 and blue in bits 0-7.
LongWord ColorFormatCardinal(LongWord c, UnicodeStringView from, UnicodeStringView to);

// The meter ramp through five colours, a quarter of 0..1 per step.
TColor GetVUColor(Single x, TColor c1, TColor c2, TColor c3, TColor c4, TColor c5);
// Navy through green to red over 0..1.
TColor GetVUColorNarrow(Single x);
// Blue, lime, yellow, orange, red over 0..1.
TColor GetVUColorBright(Single x);

// Bytes per pixel; a format without a whole byte size raises ECritical.
NativeInt PixelSize(TXPixelFormat f);
NativeInt PixelSize(TPixelFormat f);

// Red, orange, yellow, green, blue, purple.
inline constexpr TColor CRainbow[6] = {TColor(0x0000FF), TColor(0x007FFF), TColor(0x00FFFF),
                                       TColor(0x008000), TColor(0xFF0000), TColor(0x800080)};
// CRainbow[i mod 6]; a negative i counts on round the circle the same way (-1 is purple).
TColor Rainbow(NativeInt i);

}  // namespace zp
