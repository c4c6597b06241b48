// The colour word of the bitmap layer and its small colour records, and the conversions between the
// colour word, floating-point RGB and HSL, packed byte colours and the wide accumulating colour
// TGiantColor. Every routine is a function of its arguments; any thread may call them.
//
// Single arithmetic is carried out in Double and each stored result is rounded to Single; "round" is
// ties-to-even.
#pragma once

#include "foundation/base/types.h"

namespace zp {

// The toolkit's colour word: red in bits 0-7, green 8-15, blue 16-23 and a fourth byte in bits 24-31 (alpha
// for the RGBA routines; 0 from every routine that makes only red, green and blue). A type of its own, so
// that a GUI-toolkit colour (0xAARRGGBB) or a plain number is not passed for it by mistake: make one
// with TColor(value). It converts to its 32-bit value implicitly.
enum TColor : LongWord {};

constexpr Byte Red(TColor c) {
  return static_cast<Byte>(c & 0xFFu);
}
constexpr Byte Green(TColor c) {
  return static_cast<Byte>((c >> 8) & 0xFFu);
}
constexpr Byte Blue(TColor c) {
  return static_cast<Byte>((c >> 16) & 0xFFu);
}
// The fourth byte (bits 24-31).
constexpr Byte FourthByte(TColor c) {
  return static_cast<Byte>((c >> 24) & 0xFFu);
}
constexpr TColor RGBToColor(Byte r, Byte g, Byte b) {
  return TColor(static_cast<LongWord>(r) | (static_cast<LongWord>(g) << 8) |
                (static_cast<LongWord>(b) << 16));
}
constexpr TColor RGBAToColor(Byte r, Byte g, Byte b, Byte a) {
  return TColor(RGBToColor(r, g, b) | (static_cast<LongWord>(a) << 24));
}

enum TAlphaOp : Byte { aoNone, aoSubtract, aoAdd, aoStandard, aoStandardVariable, aoMultiply };
// 1, 2, 3 and 4 bytes per pixel.
enum TXPixelFormat : Byte { xpf8bit, xpf16bit, xpf24Bit, xpf32bit };
// The pixel formats of the toolkit's pictures.
enum TPixelFormat : Byte { pfDevice, pf1bit, pf4bit, pf8bit, pf15bit, pf16bit, pf24bit, pf32bit, pfCustom };

struct TSmallColor {
  Byte r = 0, g = 0, b = 0, a = 0;
  // Red, green and blue from bytes 0-2 of the colour word; alpha stays.
  void SetColor(TColor c);
};

struct TSmallRGB {
  Byte r = 0, g = 0, b = 0;
};
using PSmallRGB = TSmallRGB*;

struct TPackedColor24 {
  LongWord Color = 0;
};

// Red, green, blue and alpha bytes in the colour word's byte order.
struct TPackedColorRGBA {
  Byte r = 0, g = 0, b = 0, a = 0;
  // Per byte max(0, a - b), all four bytes.
  friend TPackedColorRGBA operator-(const TPackedColorRGBA& x, const TPackedColorRGBA& y);
  friend bool operator==(const TPackedColorRGBA&, const TPackedColorRGBA&) = default;
};

// Red, green and blue bytes and a fourth byte that the operations ignore.
struct TPackedColorRGBX {
  Byte r = 0, g = 0, b = 0, x = 0;
  // Per byte max(0, a - b) over red, green and blue; fourth byte 0.
  friend TPackedColorRGBX operator-(const TPackedColorRGBX& p, const TPackedColorRGBX& q);
  // |Δred| + |Δgreen| + |Δblue| (0 to 765).
  LongInt AbsoluteDifference(const TPackedColorRGBX& other) const;
  friend bool operator==(const TPackedColorRGBX&, const TPackedColorRGBX&) = default;
};

// Red, green and blue as Singles, nominally 0..1.
struct TRGBnativefloatColor {
  Single r = 0, g = 0, b = 0;

  // Each channel = its byte / 255.
  void FromColor(TColor c);
  TRGBnativefloatColor& operator=(TColor c) {
    FromColor(c);
    return *this;
  }
  // The brightest channel becomes 1 and the others keep their ratio; black stays black.
  void Normalize();
  // Channels above 1 are first set to 1 in the record itself; then round(channel x 255) into bytes 0-2
  // (a channel below 0 gives 0); fourth byte 0.
  TColor ToColor();

  friend TRGBnativefloatColor operator+(const TRGBnativefloatColor& a, const TRGBnativefloatColor& b);
  friend TRGBnativefloatColor operator*(const TRGBnativefloatColor& a, const TRGBnativefloatColor& b);
  friend TRGBnativefloatColor operator/(const TRGBnativefloatColor& a, Single d);
  friend bool operator==(const TRGBnativefloatColor&, const TRGBnativefloatColor&) = default;
};
using PnativefloatColor = TRGBnativefloatColor*;

// Hue, saturation and lightness as Singles, each 0..1 (hue 0..1 is one full turn).
struct THSLnativefloatColor {
  Single h = 0, s = 0, l = 0;

  void FromColor(TColor c);
  void FromRGB(const TRGBnativefloatColor& rgb);
  TRGBnativefloatColor ToRGB() const;
  TColor ToColor() const;
  // This record minus the other, component by component; with absolute set, the magnitudes.
  THSLnativefloatColor Compare(const THSLnativefloatColor& other, bool absolute) const;
  friend bool operator==(const THSLnativefloatColor&, const THSLnativefloatColor&) = default;
};

// THSLnativefloatColor::FromColor of count colour words into hsl, and ToColor of count records into
// colors: the same values as one call per pixel. A frame-sized count is split over the global
// multi-queue's workers while the caller waits (done on the calling thread when the queue is not running).
void ColorsToHSL(const TColor* colors, THSLnativefloatColor* hsl, NativeInt count);
void HSLToColors(const THSLnativefloatColor* hsl, TColor* colors, NativeInt count);

// Four Single channels, 0..1 nominally (alpha 1 opaque), also used as an unbounded accumulator.
struct TGiantColor {
  Single r = 0, g = 0, b = 0, a = 0;

  TGiantColor() = default;
  constexpr TGiantColor(Single red, Single green, Single blue, Single alpha)
      : r(red), g(green), b(blue), a(alpha) {}
  // FromColor(c, 1).
  explicit TGiantColor(TColor c) { FromColor(c, 1); }
  TGiantColor& operator=(TColor c) {
    FromColor(c, 1);
    return *this;
  }

  // All four zero, then alpha 1.
  void Init();
  // Red, green, blue = alpha x byte / 255 (premultiplied); alpha = alpha.
  void FromColor(TColor c, Single alpha);
  void SetAlpha(Byte alpha);
  // Index 0 red, 1 green, 2 blue, 3 alpha; any other index: set does nothing, get returns 0.
  void SetChannel(LongInt index, Single value);
  Single GetChannel(LongInt index) const;
  // k = 255 / scale; each of red, green, blue = Clamp(round(channel x k), 0, 255); fourth byte 0. Pass 1
  // when the channels hold 0..1 and 255 when they hold 0..255. A scale of 0 raises EDivByZero.
  TColor ToColor(Single scale) const;
  // As ToColor, each channel first multiplied by alpha.
  TColor ToColorAdditiveMultiplyAlpha(Single scale) const;
  // As ToColor, and the fourth byte is Clamp(round(alpha x k), 0, 255).
  TColor ToColorWithAlpha(Single scale) const;

  friend TGiantColor operator+(const TGiantColor& x, const TGiantColor& y);
  // Adds the colour word as TGiantColor(c): red, green and blue by byte / 255, alpha by 1.
  friend TGiantColor operator+(const TGiantColor& x, TColor c);
  // The record with byte / 255 added to its alpha.
  friend TGiantColor operator+(const TGiantColor& x, Byte alpha);
  friend TGiantColor operator-(const TGiantColor& x, const TGiantColor& y);
  friend TGiantColor operator*(const TGiantColor& x, Single f);
  friend TGiantColor operator*(Single f, const TGiantColor& x);
  // All four channels divided by the integer as a Single; a divisor of 0 raises EDivByZero.
  friend TGiantColor operator/(const TGiantColor& x, LongInt d);
  // True when x.red > y.red, else when x.blue > y.blue, else when x.green > y.green; alpha is not compared.
  friend bool operator>(const TGiantColor& x, const TGiantColor& y);
  friend bool operator==(const TGiantColor&, const TGiantColor&) = default;
};

TGiantColor GiantColor_New(Single r, Single g, Single b, Single a);

// The smallest and largest of three values.
Single Min(Single a, Single b, Single c);
Single Max(Single a, Single b, Single c);

THSLnativefloatColor RGBToHSL(const TRGBnativefloatColor& rgb);
TRGBnativefloatColor HSLToRGB(const THSLnativefloatColor& hsl);
TRGBnativefloatColor ColorToNativeFloatRGB(TColor c);
// round(channel x 255) into bytes 0-2, keeping the low 8 bits of each rounded value (not limited);
// fourth byte 0. A channel whose product no 64-bit integer holds raises EIntOverflow.
TColor NativeFloatRGBToColor(const TRGBnativefloatColor& rgb);
// The brightest channel becomes 255, the others keep their ratio; black stays black; fourth byte 0.
TColor NormalizeColor(TColor c);
// The hexadecimal digits of s read as one number, which is itself the colour word ("FF0000" is blue);
// no digits give 0; a number beyond the 32-bit integer range raises EConvertError.
TColor HexStringToColor(UnicodeStringView s);
// One byte of four 2-bit fields: bits 2-3 red, 4-5 green, 6-7 blue, 0-1 the fourth byte; each field
// 0..3 is scaled to 0, 85, 170, 255.
TColor BGRA_2222_ToColor(Byte b);

}  // namespace zp
