#include "gui/controls/paint_routines.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "foundation/base/utf.h"
#include "gui/controls/surface.h"

namespace zp {

void ZDPaintFocusRing(TZDCanvas* canvas, const TZDRect& r, const TZDTheme* theme, Single radius) {
  if (!canvas || !theme) return;
  const TZDColor c = theme->Colors[ztcBorderFocus];
  const Byte a = Byte(ZDRound(Single(ZDColorA(c)) * 0.9f));
  canvas->FrameRoundRect(ZDRect(r.Left - 1, r.Top - 1, r.Right + 1, r.Bottom + 1), radius + 1,
                         ZDColorSetAlpha(c, a), 1.5f);
}

Single ZDFontGrowth(TZDControl* control) {
  if (!control || !control->Surface) return 0;
  TZDFont* font = control->GetFont();
  TZDFont* def = control->Surface->DefaultFont();
  if (!font || !def || font == def) return 0;
  return std::max(0.0f, font->LineHeight - def->LineHeight);
}

UnicodeString ZDFormatFloat(Double value, LongInt decimals) {
  if (std::isnan(value)) return u"Nan";
  if (std::isinf(value)) return value > 0 ? u"+Inf" : u"-Inf";
  decimals = std::clamp<LongInt>(decimals, 0, 18);
  // The value as fifteen significant digits d.dddddddddddddd × 10^e, then rounded half away from zero
  // at the last requested decimal, as the run-time library's fixed format does.
  char sci[64];
  const auto conv =
      std::to_chars(sci, sci + sizeof sci - 1, std::fabs(value), std::chars_format::scientific, 14);
  *conv.ptr = 0;
  std::string digits;
  for (const char* c = sci; *c && *c != 'e'; ++c)
    if (*c >= '0' && *c <= '9') digits += *c;
  const LongInt exponent = std::atoi(std::strchr(sci, 'e') + 1);
  // The digits of value × 10^decimals.
  const LongInt keep = exponent + decimals + 1;
  std::string scaled;
  if (keep <= 0) {
    scaled = keep == 0 && digits[0] >= '5' ? "1" : "0";
  } else {
    scaled = digits.substr(0, size_t(std::min<LongInt>(keep, LongInt(digits.size()))));
    if (keep > LongInt(digits.size())) scaled.append(size_t(keep - LongInt(digits.size())), '0');
    if (keep < LongInt(digits.size()) && digits[size_t(keep)] >= '5') {
      size_t i = scaled.size();
      while (i > 0 && scaled[i - 1] == '9') scaled[--i] = '0';
      if (i == 0)
        scaled.insert(scaled.begin(), '1');
      else
        ++scaled[i - 1];
    }
  }
  if (scaled.size() < size_t(decimals) + 1) scaled.insert(0, size_t(decimals) + 1 - scaled.size(), '0');
  if (decimals > 0) scaled.insert(scaled.size() - size_t(decimals), 1, '.');
  if (value < 0 && scaled.find_first_not_of("0.") != std::string::npos) scaled.insert(0, 1, '-');
  return UTF8ToString(scaled);
}

TZDColor ZDHueColor(Single hue, Single alpha) {
  const Double frac1 = Double(hue) - std::floor(Double(hue));
  const Double h0 = frac1 + 1.0;
  const Double h = (h0 - std::floor(h0)) * 6.0;
  const LongInt k = LongInt(std::floor(h)) % 6;
  const Double f = h - std::floor(h);
  const Double g = 1.0 - f;
  Double rgb[3];
  switch (k) {
    case 0:
      rgb[0] = 1, rgb[1] = f, rgb[2] = 0;
      break;
    case 1:
      rgb[0] = g, rgb[1] = 1, rgb[2] = 0;
      break;
    case 2:
      rgb[0] = 0, rgb[1] = 1, rgb[2] = f;
      break;
    case 3:
      rgb[0] = 0, rgb[1] = g, rgb[2] = 1;
      break;
    case 4:
      rgb[0] = f, rgb[1] = 0, rgb[2] = 1;
      break;
    default:
      rgb[0] = 1, rgb[1] = 0, rgb[2] = g;
      break;
  }
  Byte c[3];
  for (int i = 0; i < 3; ++i) c[i] = Byte(std::nearbyint(64.0 + rgb[i] * 191.0));
  const Double a = std::clamp(Double(alpha), 0.0, 1.0);
  return ZDColor(Byte(std::nearbyint((a == a ? a : 0.0) * 255.0)), c[0], c[1], c[2]);
}

void ZDPaintBusyVortex(TZDCanvas* canvas, const TZDRect& r, Double ms) {
  if (!canvas) return;
  const Double t = ms / 1000.0;
  const Single cx = (r.Left + r.Right) * 0.5f, cy = (r.Top + r.Bottom) * 0.5f;
  const Single R = r.Width() * 0.5f;
  const Double p = std::sin(5.3 * t);
  const Double u = 0.11 * t;
  canvas->FillGlow(cx, cy, 0.62f * R, 0.62f * R, ZDHueColor(Single(u + 0.5), Single(0.3 + 0.2 * p)));
  canvas->Arc(cx, cy, R - 1, Single(3.1 * t), Single(3.1 * t + 1.9), ZDHueColor(Single(u), 0.85f), 1.6f);
  canvas->Arc(cx, cy, 0.72f * R, Single(-4.3 * t), Single(-4.3 * t + 1.1),
              ZDHueColor(Single(u + 0.33), 0.55f), 1.2f);
  for (int i = 0; i <= 13; ++i) {
    for (int n = 3; n >= 0; --n) {
      const Double tn = t - 0.035 * n;
      const Double c = i / 14.0 + 0.42 * tn;
      const Double q = c - std::floor(c);
      const Double d = (R - 2) * std::pow(1 - q, 0.75);
      const Double a = 2.39996323 * i - 2.3 * tn - 5 * q;
      const TZDColor color =
          ZDHueColor(Single(u + 0.4 * i / 14.0), Single(std::sin(M_PI * q) * std::pow(0.55, n)));
      canvas->FillCircle(Single(cx + std::cos(a) * d), Single(cy + std::sin(a) * d),
                         Single((0.7 + 1.9 * (1 - q)) * std::pow(0.8, n)), color);
    }
  }
  canvas->FillCircle(cx, cy, Single(1.5 + 0.8 * p), ZDHueColor(Single(u + 0.5), 0.9f));
}

void ZDPaintHazard(TZDCanvas* canvas, const TZDRect& r, Single radius, bool enabled) {
  if (!canvas) return;
  const Single h = r.Bottom - r.Top;
  const Byte a = enabled ? 255 : 89;
  canvas->FillRoundRect(r, radius, ZDColor(a, 0xF2, 0xC2, 0x00));
  canvas->PushClip(ZDRect(r.Left + 1, r.Top + 1, r.Right - 1, r.Bottom - 1));
  const TZDColor stripe = ZDColor(a, 0x16, 0x16, 0x16);
  // Stripes 12 wide and 12 apart, leaning 45 degrees up to the right. A huge or non-finite plate
  // draws no stripes rather than looping for ever.
  if (std::isfinite(h) && std::isfinite(r.Left) && (r.Right - r.Left + h) / 24 < 100000) {
    for (Single x = r.Left - h; x < r.Right; x += 24) {
      const TZDPoint pts[4] = {{x, r.Bottom}, {x + 12, r.Bottom}, {x + 12 + h, r.Top}, {x + h, r.Top}};
      canvas->FillPolygon(pts, 4, stripe);
    }
  }
  canvas->PopClip();
  canvas->FillRoundRect(ZDRect(r.Left + 7, r.Top + 7, r.Right - 7, r.Bottom - 7), std::max(0.0f, radius - 2),
                        ZDColor(0xB8, 0x10, 0x10, 0x10));
}

}  // namespace zp
