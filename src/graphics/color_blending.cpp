#include "graphics/color_blending.h"

#include <cmath>

#include "foundation/base/exceptions.h"
#include "foundation/base/sysutils.h"
#include "foundation/objects/numbers.h"
#include "graphics/graphics_math.h"

namespace zp {

using graphics_detail::D;
using graphics_detail::RoundByte;
using graphics_detail::S;

namespace {
Byte ByteOf(LongWord c, int i) {
  return static_cast<Byte>((c >> (8 * i)) & 0xFFu);
}

Byte BlendByte(Byte a, Byte b, Single t) {
  return RoundByte((D(b) - D(a)) * D(t) + D(a));
}

TColor FromBytes(Byte b0, Byte b1, Byte b2, Byte b3) {
  return RGBAToColor(b0, b1, b2, b3);
}
}  // namespace

// --- blends ------------------------------------------------------------------------------------------

TColor ColorBlend(TColor a, TColor b, Single t) {
  return RGBToColor(BlendByte(Red(a), Red(b), t), BlendByte(Green(a), Green(b), t),
                    BlendByte(Blue(a), Blue(b), t));
}

TColor ColorBlendRGBA(TColor a, TColor b, Single t) {
  return RGBAToColor(BlendByte(Red(a), Red(b), t), BlendByte(Green(a), Green(b), t),
                     BlendByte(Blue(a), Blue(b), t), BlendByte(FourthByte(a), FourthByte(b), t));
}

TColor ColorBlend_PreserveSourceAlpha(TColor a, TColor b, Single t) {
  return TColor(ColorBlend(a, b, t) | (static_cast<LongWord>(FourthByte(a)) << 24));
}

TColor ColorBlend_ForegroundSourceAlpha(TColor a, TColor b, Single t) {
  return ColorBlend(a, b, S(FourthByte(b) / 255.0 * D(t)));
}

TGiantColor ColorBlend(const TGiantColor& a, const TGiantColor& b, Double t) {
  const double f = D(S(Clamp(t, 0.0, 1.0)));
  const auto mix = [f](Single x, Single y) { return S(D(x) * (1.0 - f) + D(y) * f); };
  return {mix(a.r, b.r), mix(a.g, b.g), mix(a.b, b.b), mix(a.a, b.a)};
}

TGiantColor ColorBlendRGBA(const TGiantColor& a, const TGiantColor& b, Double t) {
  return ColorBlend(a, b, t);
}

TColor ColorAdd(TColor a, TColor b, Single t) {
  const auto add = [t](Byte x, Byte y) { return RoundByte(D(x) + D(y) * D(t)); };
  return RGBToColor(add(Red(a), Red(b)), add(Green(a), Green(b)), add(Blue(a), Blue(b)));
}

TColor ColorSubtract(TColor a, TColor b, Single t) {
  const auto sub = [t](Byte x, Byte y) { return RoundByte(D(x) - D(y) * D(t)); };
  return RGBToColor(sub(Red(a), Red(b)), sub(Green(a), Green(b)), sub(Blue(a), Blue(b)));
}

TColor ColorMultiply(TColor a, TColor b) {
  TRGBnativefloatColor p = ColorToNativeFloatRGB(a) * ColorToNativeFloatRGB(b);
  return p.ToColor();
}

TColor ColorOp(TColor a, TColor b, Single t, TAlphaOp op) {
  switch (op) {
    case aoNone:
      return b;
    case aoSubtract:
      return ColorSubtract(a, b, t);
    case aoAdd:
      return ColorAdd(a, b, t);
    case aoMultiply:
      return ColorMultiply(a, b);
    case aoStandard:
    case aoStandardVariable:
      return TColor(0);
  }
  return TColor(0);
}

TColor ColorReverse(TColor c) {
  return FromBytes(Blue(c), Green(c), Red(c), FourthByte(c));
}

TColor ColorToAColor(TColor c) {
  return ColorReverse(c);
}

TColor ColorAlpha(TColor c, Single a) {
  return TColor((c & 0x00FFFFFFu) | (static_cast<LongWord>(RoundByte(D(a) * 255.0)) << 24));
}

// --- half signed byte differences --------------------------------------------------------------------

TColor ColorSubtractHalfSignedByte(TColor a, TColor b) {
  const auto half = [](Byte x, Byte y) {
    Int64 d = Int64(y) - Int64(x);
    if (d > 1)
      d = d / 2 - 1;
    else if (d < -1)
      d = d / 2 + 1;
    return static_cast<Byte>(Clamp(d + 128, Int64(0), Int64(255)));
  };
  return RGBToColor(half(Red(a), Red(b)), half(Green(a), Green(b)), half(Blue(a), Blue(b)));
}

TColor ColorAddHalfSignedByte(TColor a, TColor b) {
  const auto add = [](Byte x, Byte y) {
    Int64 o = Int64(y) - 128;
    if (o > 1)
      o = 2 * o - 1;
    else if (o < -1)
      o = 2 * o + 1;
    return static_cast<Byte>(Clamp(Int64(x) + o, Int64(0), Int64(255)));
  };
  return RGBToColor(add(Red(a), Red(b)), add(Green(a), Green(b)), add(Blue(a), Blue(b)));
}

// --- byte HSL ----------------------------------------------------------------------------------------

void RGBToHSLX(Byte r, Byte g, Byte b, Single& h, Single& s, Single& l) {
  const Single rf = S(r / 255.0), gf = S(g / 255.0), bf = S(b / 255.0);
  const Single mx = Max(rf, gf, bf), mn = Min(rf, gf, bf);
  l = S((D(mx) + D(mn)) * 0.5);
  const Single delta = S(D(mx) - D(mn));
  if (delta == 0) {
    h = 0;
    s = 0;
    return;
  }
  s = l < 0.5f ? S(D(delta) / (D(mx) + D(mn))) : S(D(delta) / (2.0 - D(mx) - D(mn)));
  Single h6;
  if (rf == mx)
    h6 = S((D(gf) - D(bf)) / D(delta));
  else if (gf == mx)
    h6 = S(2.0 + (D(bf) - D(rf)) / D(delta));
  else
    h6 = S(4.0 + (D(rf) - D(gf)) / D(delta));
  h = S(D(h6) / 6.0);
  if (h < 0) h = S(D(h) + 1.0);
}

void HSLToRGBX(Single h, Single s, Single l, Byte& r, Byte& g, Byte& b) {
  if (s == 0) {
    r = g = b = RoundByte(D(l) * 255.0);
    return;
  }
  const Single h6 = S(6.0 * D(h));
  const Single c = S((1.0 - std::fabs(2.0 * D(l) - 1.0)) * D(s));
  const Single x = S(D(c) * (1.0 - std::fabs(std::fmod(D(h6), 2.0) - 1.0)));
  const Single m = S(D(l) - D(c) / 2.0);
  Single rf, gf, bf;
  if (h6 >= 0 && h6 < 1) {
    rf = c, gf = x, bf = 0;
  } else if (h6 >= 1 && h6 < 2) {
    rf = x, gf = c, bf = 0;
  } else if (h6 >= 2 && h6 < 3) {
    rf = 0, gf = c, bf = x;
  } else if (h6 >= 3 && h6 < 4) {
    rf = 0, gf = x, bf = c;
  } else if (h6 >= 4 && h6 < 5) {
    rf = x, gf = 0, bf = c;
  } else {
    rf = c, gf = 0, bf = x;
  }
  r = RoundByte((D(rf) + D(m)) * 255.0);
  g = RoundByte((D(gf) + D(m)) * 255.0);
  b = RoundByte((D(bf) + D(m)) * 255.0);
}

Single InterpolateHue(Single a, Single b, Single t) {
  Single d = S(D(b) - D(a));
  if (d > 0.5f)
    d = S(D(d) - 1.0);
  else if (d < -0.5f)
    d = S(D(d) + 1.0);
  Single h = S(D(a) + D(d) * D(t));
  if (h < 0)
    h = S(D(h) + 1.0);
  else if (h > 1)
    h = S(D(h) - 1.0);
  return h;
}

TColor ColorBlendHSL(TColor a, TColor b, Single t) {
  Single h1, s1, l1, h2, s2, l2;
  RGBToHSLX(Red(a), Green(a), Blue(a), h1, s1, l1);
  RGBToHSLX(Red(b), Green(b), Blue(b), h2, s2, l2);
  const Single h = InterpolateHue(h1, h2, t);
  const Single s = S(D(s1) + (D(s2) - D(s1)) * D(t));
  const Single l = S(D(l1) + (D(l2) - D(l1)) * D(t));
  Byte r, g, bl;
  HSLToRGBX(h, s, l, r, g, bl);
  return RGBToColor(r, g, bl);
}

// --- byte rearrangement ------------------------------------------------------------------------------

namespace {
size_t PatternLength(UnicodeStringView p) {
  return p.size() < 4 ? p.size() : 4;
}

// Position of ch in the first four characters of p, or -1.
int FindInPattern(UnicodeStringView p, char16_t ch) {
  const size_t n = PatternLength(p);
  for (size_t j = 0; j < n; ++j)
    if (p[j] == ch) return static_cast<int>(j);
  return -1;
}
}  // namespace

TColor ColorFormat(TColor c, UnicodeStringView from, UnicodeStringView to) {
  LongWord result = 0;
  const size_t n = PatternLength(to);
  for (size_t i = 0; i < n; ++i) {
    const int j = FindInPattern(from, to[i]);
    if (j >= 0) result |= static_cast<LongWord>(ByteOf(c, j)) << (8 * i);
  }
  return TColor(result);
}

LongWord ColorFormatCardinal(LongWord c, UnicodeStringView from, UnicodeStringView to) {
  LongWord result = 0;
  const int nTo = static_cast<int>(PatternLength(to));
  const int nFrom = static_cast<int>(PatternLength(from));
  for (int i = 0; i < nTo; ++i) {
    const int j = FindInPattern(from, to[static_cast<size_t>(i)]);
    if (j >= 0) result |= static_cast<LongWord>(ByteOf(c, nFrom - 1 - j)) << (8 * (nTo - 1 - i));
  }
  return result;
}

// --- ramps, rainbow, pixel sizes ---------------------------------------------------------------------

TColor GetVUColor(Single x, TColor c1, TColor c2, TColor c3, TColor c4, TColor c5) {
  if (x < 0.25f) return ColorBlend(c1, c2, S(4.0 * D(x)));
  if (x < 0.5f) return ColorBlend(c2, c3, S(4.0 * (D(x) - 0.25)));
  if (x < 0.75f) return ColorBlend(c3, c4, S(4.0 * (D(x) - 0.5)));
  return ColorBlend(c4, c5, S(4.0 * (D(x) - 0.75)));
}

TColor GetVUColorNarrow(Single x) {
  return GetVUColor(S(0.5 * D(x) + 0.25), TColor(0x000000), TColor(0x800000), TColor(0x008000),
                    TColor(0x0000FF), TColor(0xFFFFFF));
}

TColor GetVUColorBright(Single x) {
  return GetVUColor(x, TColor(0xFF0000), TColor(0x00FF00), TColor(0x00FFFF), TColor(0x007FFF),
                    TColor(0x0000FF));
}

NativeInt PixelSize(TXPixelFormat f) {
  switch (f) {
    case xpf8bit:
      return 1;
    case xpf16bit:
      return 2;
    case xpf24Bit:
      return 3;
    case xpf32bit:
      return 4;
  }
  throw ECritical(u"TXPixelFormat size not handled");
}

NativeInt PixelSize(TPixelFormat f) {
  switch (f) {
    case pf8bit:
      return 1;
    case pf16bit:
      return 2;
    case pf24bit:
      return 3;
    case pf32bit:
      return 4;
    default:
      break;
  }
  throw ECritical(u"pixel format not byte size. " + IntToStr(static_cast<Int64>(f)));
}

TColor Rainbow(NativeInt i) {
  NativeInt k = i % 6;
  if (k < 0) k += 6;
  return CRainbow[k];
}

}  // namespace zp
