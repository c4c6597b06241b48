#include "graphics/color_conversion.h"

#include <atomic>
#include <cmath>
#include <cstdlib>

#include "foundation/base/sysutils.h"
#include "foundation/commands/multi_queue.h"
#include "foundation/objects/memory_routines.h"
#include "foundation/objects/numbers.h"
#include "foundation/strings/validation.h"
#include "graphics/graphics_math.h"

namespace zp {

using graphics_detail::D;
using graphics_detail::RoundByte;
using graphics_detail::RoundInt64;
using graphics_detail::S;

namespace {
Byte SubtractFloor0(Byte a, Byte b) {
  return a > b ? static_cast<Byte>(a - b) : Byte(0);
}

// One channel of the float-to-HSL conversion: ((max - c) / 6 + delta / 2) / delta.
inline Single HueDelta(Single mx, Single c, Single delta) {
  return S(((D(mx) - D(c)) / 6.0 + D(delta) / 2.0) / D(delta));
}

// The hue, shifted by a third of a turn and wrapped, stays in Double: rounded to Single, the wrapped
// -1/3 falls just below 2/3 and pure red would come back with a trace of blue.
// Every candidate is worked out and one is picked without branches: over the pixels of a picture the
// hue jumps about, and mispredicted branches cost more than the few spare multiplications.
inline Single HueToRGB(Single p, Single q, double h) {
  h = h < 0 ? h + 1.0 : h;
  h = h > 1 ? h - 1.0 : h;
  const Single rising = S(D(p) + (D(q) - D(p)) * 6.0 * h);
  const Single falling = S(D(p) + (D(q) - D(p)) * (2.0 / 3.0 - h) * 6.0);
  const Single late = 3.0 * h < 2.0 ? falling : p;
  const Single mid = 2.0 * h < 1.0 ? q : late;
  return 6.0 * h < 1.0 ? rising : mid;
}

// Float channel to byte with the low 8 bits of the rounded product kept.
LongWord LowByteOf(Single channel) {
  return static_cast<LongWord>(static_cast<std::uint64_t>(RoundInt64(D(channel) * 255.0)) & 0xFFu);
}
}  // namespace

// --- records -----------------------------------------------------------------------------------------

void TSmallColor::SetColor(TColor c) {
  r = Red(c);
  g = Green(c);
  b = Blue(c);
}

TPackedColorRGBA operator-(const TPackedColorRGBA& x, const TPackedColorRGBA& y) {
  return {SubtractFloor0(x.r, y.r), SubtractFloor0(x.g, y.g), SubtractFloor0(x.b, y.b),
          SubtractFloor0(x.a, y.a)};
}

TPackedColorRGBX operator-(const TPackedColorRGBX& p, const TPackedColorRGBX& q) {
  return {SubtractFloor0(p.r, q.r), SubtractFloor0(p.g, q.g), SubtractFloor0(p.b, q.b), 0};
}

LongInt TPackedColorRGBX::AbsoluteDifference(const TPackedColorRGBX& other) const {
  return std::abs(LongInt(r) - LongInt(other.r)) + std::abs(LongInt(g) - LongInt(other.g)) +
         std::abs(LongInt(b) - LongInt(other.b));
}

// --- float RGB ---------------------------------------------------------------------------------------

namespace {
// byte / 255 as Single for every byte: the same values as the division, without dividing per pixel.
struct TByteFractions {
  Single Value[256];
};
constexpr TByteFractions kByteFractions = [] {
  TByteFractions t{};
  for (int i = 0; i < 256; ++i) t.Value[i] = static_cast<Single>(i / 255.0);
  return t;
}();
}  // namespace

void TRGBnativefloatColor::FromColor(TColor c) {
  r = kByteFractions.Value[Red(c)];
  g = kByteFractions.Value[Green(c)];
  b = kByteFractions.Value[Blue(c)];
}

void TRGBnativefloatColor::Normalize() {
  const Single m = GreaterOf(r, GreaterOf(g, b));
  if (m > 0) {
    r = S(D(r) / D(m));
    g = S(D(g) / D(m));
    b = S(D(b) / D(m));
  }
}

TColor TRGBnativefloatColor::ToColor() {
  if (r > 1) r = 1;
  if (g > 1) g = 1;
  if (b > 1) b = 1;
  return RGBToColor(RoundByte(D(r) * 255.0), RoundByte(D(g) * 255.0), RoundByte(D(b) * 255.0));
}

TRGBnativefloatColor operator+(const TRGBnativefloatColor& a, const TRGBnativefloatColor& b) {
  return {S(D(a.r) + D(b.r)), S(D(a.g) + D(b.g)), S(D(a.b) + D(b.b))};
}

TRGBnativefloatColor operator*(const TRGBnativefloatColor& a, const TRGBnativefloatColor& b) {
  return {S(D(a.r) * D(b.r)), S(D(a.g) * D(b.g)), S(D(a.b) * D(b.b))};
}

TRGBnativefloatColor operator/(const TRGBnativefloatColor& a, Single d) {
  return {S(D(a.r) / D(d)), S(D(a.g) / D(d)), S(D(a.b) / D(d))};
}

TRGBnativefloatColor ColorToNativeFloatRGB(TColor c) {
  TRGBnativefloatColor result;
  result.FromColor(c);
  return result;
}

TColor NativeFloatRGBToColor(const TRGBnativefloatColor& rgb) {
  return TColor(LowByteOf(rgb.r) | (LowByteOf(rgb.g) << 8) | (LowByteOf(rgb.b) << 16));
}

TColor NormalizeColor(TColor c) {
  TRGBnativefloatColor f = ColorToNativeFloatRGB(c);
  f.Normalize();
  return f.ToColor();
}

// --- HSL ---------------------------------------------------------------------------------------------

Single Min(Single a, Single b, Single c) {
  Single m = a;
  if (b < m) m = b;
  if (c < m) m = c;
  return m;
}

Single Max(Single a, Single b, Single c) {
  Single m = a;
  if (b > m) m = b;
  if (c > m) m = c;
  return m;
}

// The saturation uses delta / (max + min) up to a lightness of 1.0 (not 0.5), and HSLToRGB uses the same
// threshold, so that a conversion there and back gives the colour again (q becomes max and p min).
namespace {
// The two conversions, inlined into the record methods. Branches are kept only where one side skips
// the work (grey); the rest picks among worked-out values, see HueToRGB.
inline THSLnativefloatColor RGBToHSLInline(const TRGBnativefloatColor& rgb) {
  const Single mn = Min(rgb.r, rgb.g, rgb.b);
  const Single mx = Max(rgb.r, rgb.g, rgb.b);
  const Single delta = S(D(mx) - D(mn));
  Single l = S((D(mx) + D(mn)) * 0.5);
  if (delta == 0) return {0, 0, l};
  Single s = S(D(delta) / (l < 1.0f ? D(mx) + D(mn) : 2.0 - D(delta)));
  const Single dR = HueDelta(mx, rgb.r, delta);
  const Single dG = HueDelta(mx, rgb.g, delta);
  const Single dB = HueDelta(mx, rgb.b, delta);
  const Single hR = S(D(dB) - D(dG));
  const Single hG = S(1.0 / 3.0 + D(dR) - D(dB));
  const Single hB = S(2.0 / 3.0 + D(dG) - D(dR));
  Single h = rgb.r == mx ? hR : rgb.g == mx ? hG : rgb.b == mx ? hB : 0.0f;
  h = h < 0 ? S(D(h) + 1.0) : h;
  h = h > 1 ? S(D(h) - 1.0) : h;
  s = s > 1 ? 1.0f : s;
  l = l > 1 ? 1.0f : l;
  return {h, s, l};
}

inline TRGBnativefloatColor HSLToRGBInline(const THSLnativefloatColor& hsl) {
  if (hsl.s == 0) return {hsl.l, hsl.l, hsl.l};
  const Single q =
      hsl.l < 1.0f ? S(D(hsl.l) * (1.0 + D(hsl.s))) : S((D(hsl.l) + D(hsl.s)) - D(hsl.s) * D(hsl.l));
  const Single p = S(2.0 * D(hsl.l) - D(q));
  return {HueToRGB(p, q, D(hsl.h) + 1.0 / 3.0), HueToRGB(p, q, D(hsl.h)),
          HueToRGB(p, q, D(hsl.h) - 1.0 / 3.0)};
}

// RoundByte without branches: NaN and values at or below 0 give 0, 255 and above give 255.
inline Byte RoundByteClamped(double v) {
  v = v > 0 ? v : 0.0;
  v = v < 255 ? v : 255.0;
  constexpr double kShift = 4503599627370496.0;
  return static_cast<Byte>((v + kShift) - kShift);
}
}  // namespace

THSLnativefloatColor RGBToHSL(const TRGBnativefloatColor& rgb) {
  return RGBToHSLInline(rgb);
}

TRGBnativefloatColor HSLToRGB(const THSLnativefloatColor& hsl) {
  return HSLToRGBInline(hsl);
}

void THSLnativefloatColor::FromColor(TColor c) {
  TRGBnativefloatColor rgb;
  rgb.FromColor(c);
  *this = RGBToHSLInline(rgb);
}

void THSLnativefloatColor::FromRGB(const TRGBnativefloatColor& rgb) {
  *this = RGBToHSLInline(rgb);
}

TRGBnativefloatColor THSLnativefloatColor::ToRGB() const {
  return HSLToRGBInline(*this);
}

TColor THSLnativefloatColor::ToColor() const {
  // TRGBnativefloatColor::ToColor on the result: channels above 1 count as 1, then rounded to bytes.
  const TRGBnativefloatColor rgb = HSLToRGBInline(*this);
  const auto byte = [](Single c) { return RoundByteClamped(D(c > 1 ? 1.0f : c) * 255.0); };
  return RGBToColor(byte(rgb.r), byte(rgb.g), byte(rgb.b));
}

namespace {
// Pixels below this many are converted on the calling thread: handing out the work costs more.
constexpr NativeInt kParallelPixels = 1 << 16;

// Runs convert(start, count) over [0, count): in batches on the multi-queue for a large count, else
// (and for anything the queue did not run, as while it shuts down) on the calling thread.
template <class F>
void SplitOverWorkers(NativeInt count, const F& convert) {
  if (count <= 0) return;
  if (count >= kParallelPixels && GMQ() && !GMQ_GOING_AWAY) {
    std::atomic<Int64> done{0};
    ForX_QI_Batch(0, count, kParallelPixels / 4, 0, [&](Int64 start, Int64 n) {
      convert(static_cast<NativeInt>(start), static_cast<NativeInt>(n));
      done.fetch_add(n, std::memory_order_relaxed);
    });
    if (done.load(std::memory_order_relaxed) == count) return;
  }
  convert(0, count);
}

// The frame conversions work on blocks of pixels laid out channel by channel, with the per-pixel code
// of RGBToHSLInline and HSLToRGBInline as picks among values (no early return for a grey), so that the
// compiler turns the loops into vector instructions: it works out every candidate and picks one per
// lane, which the file's build options allow (see src/CMakeLists.txt). The operations (each widened to
// Double and rounded to Single where the record code does so) and their order are the record code's,
// so the results are the same bit for bit; a separate check went over all 16,777,216 colours. Values
// the picks throw away (the hue of a grey, divided by a zero delta) are never used.
constexpr int kBlockPixels = 256;

[[gnu::always_inline]] inline void ColorsToHSLBlock(const TColor* colors, THSLnativefloatColor* hsl, int n) {
  alignas(64) Single r[kBlockPixels], g[kBlockPixels], b[kBlockPixels];
  alignas(64) Single h[kBlockPixels], s[kBlockPixels], l[kBlockPixels];
  for (int i = 0; i < n; ++i) {
    r[i] = kByteFractions.Value[Red(colors[i])];
    g[i] = kByteFractions.Value[Green(colors[i])];
    b[i] = kByteFractions.Value[Blue(colors[i])];
  }
  for (int i = 0; i < n; ++i) {
    Single mn = g[i] < r[i] ? g[i] : r[i];
    mn = b[i] < mn ? b[i] : mn;
    Single mx = g[i] > r[i] ? g[i] : r[i];
    mx = b[i] > mx ? b[i] : mx;
    const Single delta = S(D(mx) - D(mn));
    const Single light = S((D(mx) + D(mn)) * 0.5);
    const Single sat = S(D(delta) / (light < 1.0f ? D(mx) + D(mn) : 2.0 - D(delta)));
    const Single dR = HueDelta(mx, r[i], delta);
    const Single dG = HueDelta(mx, g[i], delta);
    const Single dB = HueDelta(mx, b[i], delta);
    const Single hR = S(D(dB) - D(dG));
    const Single hG = S(1.0 / 3.0 + D(dR) - D(dB));
    const Single hB = S(2.0 / 3.0 + D(dG) - D(dR));
    Single hue = r[i] == mx ? hR : g[i] == mx ? hG : b[i] == mx ? hB : 0.0f;
    hue = hue < 0 ? S(D(hue) + 1.0) : hue;
    hue = hue > 1 ? S(D(hue) - 1.0) : hue;
    const bool grey = delta == 0;
    h[i] = grey ? 0.0f : hue;
    s[i] = grey ? 0.0f : sat > 1 ? 1.0f : sat;
    l[i] = grey ? light : light > 1 ? 1.0f : light;
  }
  for (int i = 0; i < n; ++i) hsl[i] = {h[i], s[i], l[i]};
}

[[gnu::always_inline]] inline void HSLToColorsBlock(const THSLnativefloatColor* hsl, TColor* colors, int n) {
  alignas(64) Single h[kBlockPixels], s[kBlockPixels], l[kBlockPixels];
  alignas(64) LongWord out[kBlockPixels];
  for (int i = 0; i < n; ++i) {
    h[i] = hsl[i].h;
    s[i] = hsl[i].s;
    l[i] = hsl[i].l;
  }
  // THSLnativefloatColor::ToColor: channels above 1 count as 1, then rounded to bytes.
  const auto byte = [](Single c) { return LongWord(RoundByteClamped(D(c > 1 ? 1.0f : c) * 255.0)); };
  for (int i = 0; i < n; ++i) {
    const Single q = l[i] < 1.0f ? S(D(l[i]) * (1.0 + D(s[i]))) : S((D(l[i]) + D(s[i])) - D(s[i]) * D(l[i]));
    const Single p = S(2.0 * D(l[i]) - D(q));
    const bool grey = s[i] == 0;
    const Single red = grey ? l[i] : HueToRGB(p, q, D(h[i]) + 1.0 / 3.0);
    const Single green = grey ? l[i] : HueToRGB(p, q, D(h[i]));
    const Single blue = grey ? l[i] : HueToRGB(p, q, D(h[i]) - 1.0 / 3.0);
    out[i] = byte(red) | (byte(green) << 8) | (byte(blue) << 16);
  }
  for (int i = 0; i < n; ++i) colors[i] = TColor(out[i]);
}

// The two block routines compiled once per instruction set (the base one, AVX2 and AVX-512) and picked
// by what the processor has: wider registers take more pixels per instruction. Contraction into fused
// multiply-adds is off for this file, so every width gives the same values.
struct TBlockRoutines {
  void (*ToHSL)(const TColor* colors, THSLnativefloatColor* hsl, int n);
  void (*ToColors)(const THSLnativefloatColor* hsl, TColor* colors, int n);
};

void ColorsToHSLBase(const TColor* colors, THSLnativefloatColor* hsl, int n) {
  ColorsToHSLBlock(colors, hsl, n);
}
void HSLToColorsBase(const THSLnativefloatColor* hsl, TColor* colors, int n) {
  HSLToColorsBlock(hsl, colors, n);
}

#if defined(__x86_64__)
__attribute__((target("avx2"))) void ColorsToHSLAvx2(const TColor* colors, THSLnativefloatColor* hsl, int n) {
  ColorsToHSLBlock(colors, hsl, n);
}
__attribute__((target("avx2"))) void HSLToColorsAvx2(const THSLnativefloatColor* hsl, TColor* colors, int n) {
  HSLToColorsBlock(hsl, colors, n);
}
__attribute__((target("avx512f"))) void ColorsToHSLAvx512(const TColor* colors, THSLnativefloatColor* hsl,
                                                          int n) {
  ColorsToHSLBlock(colors, hsl, n);
}
__attribute__((target("avx512f"))) void HSLToColorsAvx512(const THSLnativefloatColor* hsl, TColor* colors,
                                                          int n) {
  HSLToColorsBlock(hsl, colors, n);
}
#endif

const TBlockRoutines& BlockRoutines() {
  static const TBlockRoutines routines = [] {
#if defined(__x86_64__)
    if (__builtin_cpu_supports("avx512f")) return TBlockRoutines{ColorsToHSLAvx512, HSLToColorsAvx512};
    if (__builtin_cpu_supports("avx2")) return TBlockRoutines{ColorsToHSLAvx2, HSLToColorsAvx2};
#endif
    return TBlockRoutines{ColorsToHSLBase, HSLToColorsBase};
  }();
  return routines;
}

// Runs block(start, n) over [start, start + count) in blocks of kBlockPixels.
template <class F>
void ForEachBlock(NativeInt start, NativeInt count, const F& block) {
  for (NativeInt i = start; i < start + count; i += kBlockPixels)
    block(i, static_cast<int>(start + count - i < kBlockPixels ? start + count - i : kBlockPixels));
}
}  // namespace

void ColorsToHSL(const TColor* colors, THSLnativefloatColor* hsl, NativeInt count) {
  const auto block = BlockRoutines().ToHSL;
  SplitOverWorkers(count, [&](NativeInt start, NativeInt n) {
    ForEachBlock(start, n, [&](NativeInt i, int m) { block(colors + i, hsl + i, m); });
  });
}

void HSLToColors(const THSLnativefloatColor* hsl, TColor* colors, NativeInt count) {
  const auto block = BlockRoutines().ToColors;
  SplitOverWorkers(count, [&](NativeInt start, NativeInt n) {
    ForEachBlock(start, n, [&](NativeInt i, int m) { block(hsl + i, colors + i, m); });
  });
}

THSLnativefloatColor THSLnativefloatColor::Compare(const THSLnativefloatColor& other, bool absolute) const {
  THSLnativefloatColor d{S(D(h) - D(other.h)), S(D(s) - D(other.s)), S(D(l) - D(other.l))};
  if (absolute) {
    d.h = std::fabs(d.h);
    d.s = std::fabs(d.s);
    d.l = std::fabs(d.l);
  }
  return d;
}

// --- other conversions -------------------------------------------------------------------------------

TColor HexStringToColor(UnicodeStringView s) {
  const UnicodeString digits = RestricttoHex(s);
  if (digits.empty()) return TColor(0);
  return TColor(static_cast<LongWord>(StrToInt(u"$" + digits)));
}

TColor BGRA_2222_ToColor(Byte b) {
  const auto field = [b](int shift) { return static_cast<Byte>(((b >> shift) & 3) * 85); };
  return RGBAToColor(field(2), field(4), field(6), field(0));
}

// --- TGiantColor -------------------------------------------------------------------------------------

TGiantColor GiantColor_New(Single r, Single g, Single b, Single a) {
  return TGiantColor(r, g, b, a);
}

void TGiantColor::Init() {
  r = g = b = 0;
  a = 1;
}

void TGiantColor::FromColor(TColor c, Single alpha) {
  r = S(D(alpha) * Red(c) / 255.0);
  g = S(D(alpha) * Green(c) / 255.0);
  b = S(D(alpha) * Blue(c) / 255.0);
  a = alpha;
}

void TGiantColor::SetAlpha(Byte alpha) {
  a = S(alpha / 255.0);
}

void TGiantColor::SetChannel(LongInt index, Single value) {
  switch (index) {
    case 0:
      r = value;
      break;
    case 1:
      g = value;
      break;
    case 2:
      b = value;
      break;
    case 3:
      a = value;
      break;
    default:
      break;
  }
}

Single TGiantColor::GetChannel(LongInt index) const {
  switch (index) {
    case 0:
      return r;
    case 1:
      return g;
    case 2:
      return b;
    case 3:
      return a;
    default:
      return 0;
  }
}

namespace {
Single ScaleFactor(Single scale) {
  if (scale == 0) throw EDivByZero(u"Division by zero");
  return S(255.0 / D(scale));
}
}  // namespace

TColor TGiantColor::ToColor(Single scale) const {
  const double k = D(ScaleFactor(scale));
  return RGBToColor(RoundByte(D(r) * k), RoundByte(D(g) * k), RoundByte(D(b) * k));
}

TColor TGiantColor::ToColorAdditiveMultiplyAlpha(Single scale) const {
  const double k = D(ScaleFactor(scale));
  return RGBToColor(RoundByte(D(S(D(r) * D(a))) * k), RoundByte(D(S(D(g) * D(a))) * k),
                    RoundByte(D(S(D(b) * D(a))) * k));
}

TColor TGiantColor::ToColorWithAlpha(Single scale) const {
  const double k = D(ScaleFactor(scale));
  return RGBAToColor(RoundByte(D(r) * k), RoundByte(D(g) * k), RoundByte(D(b) * k), RoundByte(D(a) * k));
}

TGiantColor operator+(const TGiantColor& x, const TGiantColor& y) {
  return {S(D(x.r) + D(y.r)), S(D(x.g) + D(y.g)), S(D(x.b) + D(y.b)), S(D(x.a) + D(y.a))};
}

TGiantColor operator+(const TGiantColor& x, TColor c) {
  return x + TGiantColor(c);
}

TGiantColor operator+(const TGiantColor& x, Byte alpha) {
  return {x.r, x.g, x.b, S(D(x.a) + alpha / 255.0)};
}

TGiantColor operator-(const TGiantColor& x, const TGiantColor& y) {
  return {S(D(x.r) - D(y.r)), S(D(x.g) - D(y.g)), S(D(x.b) - D(y.b)), S(D(x.a) - D(y.a))};
}

TGiantColor operator*(const TGiantColor& x, Single f) {
  return {S(D(x.r) * D(f)), S(D(x.g) * D(f)), S(D(x.b) * D(f)), S(D(x.a) * D(f))};
}

TGiantColor operator*(Single f, const TGiantColor& x) {
  return x * f;
}

TGiantColor operator/(const TGiantColor& x, LongInt d) {
  if (d == 0) throw EDivByZero(u"Division by zero");
  const double s = D(static_cast<Single>(d));
  return {S(D(x.r) / s), S(D(x.g) / s), S(D(x.b) / s), S(D(x.a) / s)};
}

bool operator>(const TGiantColor& x, const TGiantColor& y) {
  if (x.r > y.r) return true;
  if (x.b > y.b) return true;
  return x.g > y.g;
}

}  // namespace zp
