#include "graphics/bitmap_effects.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "foundation/base/exceptions.h"
#include "foundation/base/sysutils.h"
#include "graphics/color_blending.h"
#include "graphics/image_routines.h"
#include "graphics/tiled_iteration.h"

namespace zp {

namespace {

TColor WithFourthByte(TColor c, Byte a) {
  return TColor((LongWord(c) & 0x00FFFFFFu) | (LongWord(a) << 24));
}

THSLnativefloatColor HSLOf(TColor c) {
  THSLnativefloatColor h;
  h.FromColor(c);
  return h;
}

Single S(double v) {
  return static_cast<Single>(v);
}

// Calls fn(hsl, x, y) for every pixel, rows from the top; when it returns true the pixel is written
// back from hsl with its old fourth byte.
template <class F>
void ForEachHSL(TFastBitmap* b, F fn) {
  TFastCanvas* c = b->Canvas;
  for (LongInt y = 0; y < b->Height; ++y)
    for (LongInt x = 0; x < b->Width; ++x) {
      const TColor old = c->GetPixels(x, y);
      THSLnativefloatColor h = HSLOf(old);
      if (fn(h, x, y)) c->SetPixels(x, y, WithFourthByte(h.ToColor(), FourthByte(old)));
    }
}

void SetGrey(TFastCanvas* c, LongInt x, LongInt y, Single v) {
  THSLnativefloatColor h;
  h.l = v;
  c->SetHSLPixels(x, y, h);
}

}  // namespace

void Effect_Saturation(TFastBitmap* b, Single factor) {
  ForEachHSL(b, [&](THSLnativefloatColor& h, LongInt, LongInt) {
    h.s = S(double(h.s) * factor);
    return true;
  });
}

void Effect_BlackAndWhite(TFastBitmap* b) {
  Effect_Saturation(b, 0);
}

void Effect_SaturationFloor(TFastBitmap* b, Single threshold) {
  ForEachHSL(b, [&](THSLnativefloatColor& h, LongInt, LongInt) {
    if (h.s < threshold) h.s = 0;
    return true;
  });
}

void Effect_LuminanceFloor(TFastBitmap* b, Single threshold) {
  ForEachHSL(b, [&](THSLnativefloatColor& h, LongInt, LongInt) {
    if (h.l < threshold) h.l = 0;
    return true;
  });
}

void Effect_LGate(TFastBitmap* b, Single threshold) {
  ForEachHSL(b, [&](THSLnativefloatColor& h, LongInt, LongInt) {
    if (!(h.l < threshold)) return false;
    h.l = 0;
    return true;
  });
}

Single Effect_Normalize(TFastBitmap* b) {
  b->MaxLuminence = 0;
  ForEachHSL(b, [&](THSLnativefloatColor& h, LongInt, LongInt) {
    b->MaxLuminence = std::max(b->MaxLuminence, h.l);
    return false;
  });
  if (b->MaxLuminence > 0) {
    const double m = b->MaxLuminence;
    ForEachHSL(b, [&](THSLnativefloatColor& h, LongInt, LongInt) {
      h.l = S(h.l / m);
      return true;
    });
  }
  return b->MaxLuminence;
}

void Effect_Denormalize(TFastBitmap* b, Single factor) {
  if (!(b->MaxLuminence > 0)) return;
  ForEachHSL(b, [&](THSLnativefloatColor& h, LongInt, LongInt) {
    h.l = S(double(h.l) * factor);
    return true;
  });
}

TContrastResults Effect_AutoContrast(TFastBitmap* b) {
  b->MaxLuminence = 0;
  b->MinLuminence = 10000000;
  ForEachHSL(b, [&](THSLnativefloatColor& h, LongInt, LongInt) {
    b->MaxLuminence = std::max(b->MaxLuminence, h.l);
    b->MinLuminence = std::min(b->MinLuminence, h.l);
    return false;
  });
  const Single range = S(double(b->MaxLuminence) - b->MinLuminence);
  if (range == 0 || !(b->MaxLuminence > 0)) return TContrastResults{0, 1};
  const double mn = b->MinLuminence;
  ForEachHSL(b, [&](THSLnativefloatColor& h, LongInt, LongInt) {
    h.l = S((h.l - mn) / range);
    return true;
  });
  return TContrastResults{b->MinLuminence, range};
}

void Effect_ReverseAutoContrast(TFastBitmap* b, Single offset, Single scale) {
  ForEachHSL(b, [&](THSLnativefloatColor& h, LongInt, LongInt) {
    h.l = S(double(h.l) * scale + offset);
    return true;
  });
}

void Effect_LBloom(TFastBitmap* b) {
  TOwned<TFastBitmap> copy(zp::New<TFastBitmap>());
  copy->FromFastBitmap(b);
  const TFastCanvas* cc = copy->Canvas;
  TFastCanvas* c = b->Canvas;
  for (LongInt y = 0; y < b->Height; ++y)
    for (LongInt x = 0; x < b->Width; ++x) {
      const TColor centre = cc->GetPixels(x, y);
      THSLnativefloatColor h = HSLOf(centre);
      double sum = 0;
      for (LongInt dy = -1; dy <= 1; ++dy)
        for (LongInt dx = -1; dx <= 1; ++dx) sum += cc->GetHSLPixels(x + dx, y + dy).l;
      h.l = S(sum);
      c->SetPixels(x, y, WithFourthByte(h.ToColor(), FourthByte(centre)));
    }
}

void Effect_MaskDetail(TFastBitmap* b) {
  TFastCanvas* c = b->Canvas;
  c->Iterate([c](LongInt x, LongInt y) {
    const double l0 = c->GetHSLPixels(x, y).l;
    double sum = 0;
    for (LongInt i = x - 1; i <= x + 1; ++i)
      for (LongInt j = y - 1; j <= y + 1; ++j) sum += std::fabs(double(c->GetHSLPixels(i, j).l) - l0);
    const double v = std::clamp(sum * 0.25, 0.0, 1.0);
    const LongWord g = static_cast<LongWord>(Round(v * 255));
    c->SetPixels(x, y, TColor(g * 0x01010101u));
  });
  Effect_Invert(b, -1, -1, -1, -1);
}

void Effect_Invert(TFastBitmap* b, NativeInt x1, NativeInt y1, NativeInt x2, NativeInt y2) {
  if (x1 < 0) x1 = 0;
  if (y1 < 0) y1 = 0;
  if (x2 < 0) x2 = b->Width - 1;
  if (y2 < 0) y2 = b->Height - 1;
  Invert(b, static_cast<LongInt>(x1), static_cast<LongInt>(y1), static_cast<LongInt>(x2),
         static_cast<LongInt>(y2));
}

void Effect_AddHalfSignedByte(TFastBitmap* b, TFastBitmap* other) {
  TFastCanvas* c = b->Canvas;
  for (LongInt y = 0; y < b->Height; ++y)
    for (LongInt x = 0; x < b->Width; ++x)
      c->SetPixels(x, y, ColorAddHalfSignedByte(c->GetPixels(x, y), other->Canvas->GetPixels(x, y)));
}

void Effect_SubtractHalfSignedByte(TFastBitmap* b, TFastBitmap* other) {
  TFastCanvas* c = b->Canvas;
  for (LongInt y = 0; y < b->Height; ++y)
    for (LongInt x = 0; x < b->Width; ++x)
      c->SetPixels(x, y, ColorSubtractHalfSignedByte(c->GetPixels(x, y), other->Canvas->GetPixels(x, y)));
}

void Effect_Difference(TFastBitmap* b, TFastBitmap* other, bool halveAverage, bool centroid) {
  TFastCanvas* c = b->Canvas;
  b->MaxLuminence = 0;
  b->AverageLuminence = 0;
  for (LongInt y = 0; y < b->Height; ++y)
    for (LongInt x = 0; x < b->Width; ++x) {
      const THSLnativefloatColor p = c->GetHSLPixels(x, y);
      const THSLnativefloatColor q = other->Canvas->GetHSLPixels(x, y);
      const Single v =
          S(std::fabs(double(p.l) - q.l) + std::fabs(double(p.s) - q.s) * std::fabs(double(p.h) - q.h));
      SetGrey(c, x, y, v);
      b->AverageLuminence = S(double(b->AverageLuminence) + v);
      b->MaxLuminence = std::max(b->MaxLuminence, v);
    }
  const double area = double(b->Width) * double(b->Height);
  if (area <= 0) return;
  b->AverageLuminence = S(b->AverageLuminence / area);
  if (halveAverage) {
    double sum = 0;
    const double half = double(b->AverageLuminence) * 0.5;
    for (LongInt y = 0; y < b->Height; ++y)
      for (LongInt x = 0; x < b->Width; ++x) sum += c->GetHSLPixels(x, y).l - half;
    b->AverageLuminence = S(sum / area);
  }
  if (centroid) {
    double sx = 0, sy = 0, sw = 0;
    for (LongInt y = 0; y < b->Height; ++y)
      for (LongInt x = 0; x < b->Width; ++x) {
        const double l = c->GetHSLPixels(x, y).l;
        sx += x * l;
        sy += y * l;
        sw += l;
      }
    b->CenterX = sw == 0 ? 0.5f : S(sx / sw / b->Width);
    b->CenterY = sw == 0 ? 0.5f : S(sy / sw / b->Height);
  }
}

namespace {

// Reads pixels the way TFastCanvas::GetPixels does (translation added, black outside the picture), but
// row by row and without a call per pixel.
struct TRowReader {
  const TFastBitmap* Owner;
  TIntPoint Shift;
  explicit TRowReader(const TFastCanvas* c) : Owner(c->Owner), Shift(c->Translation) {}
  // The translated row, or null when the row lies outside the picture.
  const Byte* Row(LongInt y) const {
    y += Shift.y;
    if (!Owner || y < 0 || y >= Owner->Height || Owner->AllocatedRows <= y) return nullptr;
    return Owner->GetScanline(y);
  }
  // Row y, for the columns left .. right - 1: the picture's measures are copied out once per row, so the
  // per-pixel reads and writes do not load them again after every byte written.
  struct TSpan {
    Byte* Data;             // the translated row; null when the row lies outside the picture
    LongInt Shift, Lo, Hi;  // columns Lo .. Hi - 1 lie inside the picture
    size_t Step;
    // The pixel at column x, or null outside the picture.
    Byte* At(LongInt x) const {
      return x >= Lo && x < Hi ? Data + static_cast<size_t>(x + Shift) * Step : nullptr;
    }
  };
  TSpan Span(LongInt y, LongInt left, LongInt right) const {
    TSpan s{const_cast<Byte*>(Row(y)), Shift.x, right, right, 0};
    if (s.Data) {
      s.Lo = std::max(left, -Shift.x);
      s.Hi = std::min(right, Owner->Width - Shift.x);
      s.Step = static_cast<size_t>(Owner->BytesPerPixel);
    }
    return s;
  }
  static TColor ColorOf(const Byte* p) {
    if (!p) return TColor(0);
    return TColor(LongWord(p[3]) | (LongWord(p[2]) << 8) | (LongWord(p[1]) << 16) | (LongWord(p[0]) << 24));
  }
};

// The grey byte THSLnativefloatColor{0, 0, v}.ToColor() gives: v clipped at 1, times 255, rounded to
// the nearest byte with halves to even. Adding and taking away 2^52 rounds a Double below 2^52 to an
// integer in the default rounding mode, without a library call.
Byte GreyByte(Single v) {
  double d = double(v < 1.0f ? v : 1.0f) * 255.0;
  d = d > 0.0 ? d : 0.0;
  constexpr double kShift = 4503599627370496.0;
  return static_cast<Byte>((d + kShift) - kShift);
}

// byte / 255 as Single, as the colour conversion's own table holds it.
struct TFractions {
  Single Value[256];
};
constexpr TFractions kFractions = [] {
  TFractions t{};
  for (int i = 0; i < 256; ++i) t.Value[i] = static_cast<Single>(i / 255.0);
  return t;
}();

// Two Doubles side by side: the motion value converts the pixel's colour and the other picture's colour
// to HSL at the same time, one in each lane. Every lane operation is the correctly rounded IEEE
// operation of the scalar conversion, so each lane gives the bits THSLnativefloatColor::FromColor gives.
typedef double TDouble2 __attribute__((vector_size(16)));
typedef float TSingle2 __attribute__((vector_size(8)));
typedef long long TMask2 __attribute__((vector_size(16)));

// Each lane rounded to Single and widened again, as storing into a Single field does.
inline TDouble2 ToSingle2(TDouble2 v) {
  return __builtin_convertvector(__builtin_convertvector(v, TSingle2), TDouble2);
}

inline TDouble2 Select2(TMask2 m, TDouble2 yes, TDouble2 no) {
  return m ? yes : no;
}

// What the HSL conversion of a colour needs, worked out on bytes: the largest and smallest channel, the
// two channels the hue is taken from and the third of a turn it starts at. The largest channel is the
// first of red, green, blue that reaches the maximum; its own hue term is exactly 1/2 and drops out.
struct THueChannels {
  Byte Max, Min, A, B;
  LongInt Sector;  // 0 red, 1 green, 2 blue
};

// Which channel is the largest (the first of red, green, blue that reaches the maximum) for each
// outcome of the three comparisons, and where the channels of the hue terms sit in the colour word
// (red: blue's term - green's from 0; green: red's - blue's from 1/3; blue: green's - red's from 2/3).
// Looked up rather than branched on: over a picture the sector jumps about and mispredicted branches
// cost more than the whole conversion.
struct TSectorPick {
  Byte Sector, MaxShift, FirstShift, SecondShift;
};
constexpr std::array<TSectorPick, 8> kSectorPicks = [] {
  constexpr TSectorPick red{0, 0, 16, 8}, green{1, 8, 0, 16}, blue{2, 16, 8, 0};
  std::array<TSectorPick, 8> t{};
  for (int code = 0; code < 8; ++code) {
    const bool redMax = (code & 1) && (code & 2);  // r >= g and r >= b
    const bool greenMax = !redMax && (code & 4);   // g >= b
    t[size_t(code)] = redMax ? red : greenMax ? green : blue;
  }
  return t;
}();

inline THueChannels HueChannelsOf(TColor c) {
  const LongWord w = LongWord(c);
  const Byte r = Red(c), g = Green(c), b = Blue(c);
  const TSectorPick& k = kSectorPicks[unsigned(r >= g) | unsigned(r >= b) << 1 | unsigned(g >= b) << 2];
  const Byte first = Byte(w >> k.FirstShift), second = Byte(w >> k.SecondShift);
  THueChannels h;
  h.Max = Byte(w >> k.MaxShift);
  h.A = first;
  h.B = second;
  h.Min = std::min(first, second);
  h.Sector = k.Sector;
  return h;
}

constexpr double kSectorStart[3] = {0.0, 1.0 / 3.0, 2.0 / 3.0};

// The motion value of two colours: |dL| + |dL| x |dS| x |dH| from their HSL, stored as Single.
inline Single MotionValue(TColor pc, TColor qc) {
  const THueChannels p = HueChannelsOf(pc), q = HueChannelsOf(qc);
  const Single* f = kFractions.Value;
  const TDouble2 mx = {f[p.Max], f[q.Max]}, mn = {f[p.Min], f[q.Min]};
  const TDouble2 a = {f[p.A], f[q.A]}, b = {f[p.B], f[q.B]};
  const TDouble2 start = {kSectorStart[p.Sector], kSectorStart[q.Sector]};
  const TDouble2 zero = {0.0, 0.0}, one = {1.0, 1.0};
  const TDouble2 delta = ToSingle2(mx - mn);
  TDouble2 l = ToSingle2((mx + mn) * 0.5);
  // A grey (no spread) has hue and saturation 0; its lane divides by 1 and is cleared afterwards.
  const TMask2 grey = delta == zero;
  const TDouble2 divisor = Select2(grey, one, delta);
  TDouble2 s = ToSingle2(delta / Select2(grey, one, Select2(l < one, mx + mn, 2.0 - delta)));
  const TDouble2 half = delta / 2.0;
  const TDouble2 da = ToSingle2(((mx - a) / 6.0 + half) / divisor);
  const TDouble2 db = ToSingle2(((mx - b) / 6.0 + half) / divisor);
  TDouble2 h = ToSingle2((start + da) - db);
  h = Select2(h < zero, ToSingle2(h + 1.0), h);
  h = Select2(h > one, ToSingle2(h - 1.0), h);
  s = Select2(s > one, one, s);
  l = Select2(l > one, one, l);
  h = Select2(grey, zero, h);
  s = Select2(grey, zero, s);
  const double dl = std::fabs(l[0] - l[1]);
  return S(dl + dl * std::fabs(s[0] - s[1]) * std::fabs(h[0] - h[1]));
}

// The motion value of one region: writes the grey picture, stores the value after the 0.15 floor in
// values (one Single per pixel of the whole picture, rows from the top) and returns the largest value
// before the floor.
Single MotionRegion(TFastBitmap* b, const TFastBitmap* other, const TPixelRect& r, Single* values) {
  const TRowReader mine(b->Canvas), theirs(other->Canvas);
  const LongInt left = LongInt(r.Left), right = LongInt(r.Left + r.Width);
  Single mx = 0;
  for (LongInt y = LongInt(r.Top); y < LongInt(r.Top + r.Height); ++y) {
    // The picture's own rows are read and written through the same translated pointer: a pixel is read
    // before it is written and no two positions share a place, so regions never see each other's writes.
    const TRowReader::TSpan row = mine.Span(y, left, right), otherRow = theirs.Span(y, left, right);
    Single* out = values + static_cast<size_t>(y) * static_cast<size_t>(b->Width);
    for (LongInt x = left; x < right; ++x) {
      Byte* p = row.At(x);
      const TColor pc = TRowReader::ColorOf(p);
      const TColor qc = TRowReader::ColorOf(otherRow.At(x));
      // Equal colours give exactly 0 (a still background skips the conversion).
      const Single v = pc == qc ? 0.0f : MotionValue(pc, qc);
      if (p) {
        const Byte g = GreyByte(v);
        p[0] = 0;
        p[1] = g;
        p[2] = g;
        p[3] = g;
      }
      mx = v > mx ? v : mx;
      // Under the floor the value counts as 0 (times 0 or 1, v is never negative or infinite).
      out[x] = v * Single(v >= 0.15f);
    }
  }
  return mx;
}

// Pictures below this many pixels are worked on the calling thread in one piece.
constexpr Int64 kMotionParallelPixels = 256 * 256;

}  // namespace

void Effect_MotionDetect(TFastBitmap* b, TFastBitmap* other, bool, bool) {
  b->MaxLuminence = 0;
  b->AverageLuminence = 0;
  const LongInt w = std::max<LongInt>(b->Width, 0), h = std::max<LongInt>(b->Height, 0);
  // Every entry is written by the regions below; the buffer is kept per calling thread, so a stream of
  // frames does not allocate and clear a new one each time.
  thread_local std::vector<Single> values;
  if (values.size() < static_cast<size_t>(w) * static_cast<size_t>(h))
    values.resize(static_cast<size_t>(w) * static_cast<size_t>(h));
  Single* const buffer = values.data();
  if (Int64(w) * h >= kMotionParallelPixels) {
    // The per-pixel work runs on tiles in parallel; each tile keeps its own maximum.
    TGridWalker walker;
    walker.Configure(w, h, ITERATION_TILE_SIZE, ITERATION_TILE_SIZE);
    std::vector<Single> tileMax(static_cast<size_t>(walker.Steps()), 0.0f);
    IterateExternalSource_End(IterateExternalSource_Begin(
        b, b, UnicodeString(), [&](TFastBitmap*, TFastBitmap*, const TPixelRect& r, TProgress&) {
          const size_t tile = static_cast<size_t>((r.Top / ITERATION_TILE_SIZE) * walker.TilesAcross +
                                                  r.Left / ITERATION_TILE_SIZE);
          tileMax[tile] = MotionRegion(b, other, r, buffer);
        }));
    for (Single m : tileMax)
      if (m > b->MaxLuminence) b->MaxLuminence = m;
  } else if (w > 0 && h > 0) {
    b->MaxLuminence = MotionRegion(b, other, TPixelRect{0, 0, w, h}, buffer);
  }
  // The sums are rounded to Single after every pixel, so they are added in picture order on one thread.
  // A pixel under the floor adds exactly nothing and is skipped.
  // The weight sum and the lightness sum add the same values in the same order, so one serves both.
  Single sx = 0, sy = 0, sw = 0;
  const Single* v = buffer;
  for (LongInt y = 0; y < h; ++y)
    for (LongInt x = 0; x < w; ++x, ++v) {
      if (*v == 0) continue;
      sx = S(sx + double(x) * *v);
      sy = S(sy + double(y) * *v);
      sw = S(double(sw) + *v);
    }
  b->AverageLuminence = sw;
  const double area = double(b->Width) * double(b->Height);
  if (area > 0) b->AverageLuminence = S(b->AverageLuminence / area);
  b->CenterX = sw == 0 ? 0.5f : S(double(sx) / sw / b->Width);
  b->CenterY = sw == 0 ? 0.5f : S(double(sy) / sw / b->Height);
}

void ResizeCanvas(TFastBitmap* b, LongInt newWidth, LongInt newHeight, LongInt offsetX, LongInt offsetY,
                  TColor fill) {
  TOwned<TFastBitmap> copy(TFastBitmap::CopyCreate(b));
  b->Canvas->Translation = {};
  b->SetWidth(newWidth);
  b->SetHeight(newHeight);
  b->New();
  b->Canvas->Clear(fill);
  copy->Canvas->ClearTranslation();
  b->Canvas->Paste(copy.get(), offsetX, offsetY, false);
}

void ResizeCanvas(TFastBitmap* b, LongInt newWidth, LongInt newHeight, LongInt offsetX, LongInt offsetY,
                  TFastBitmap* fill) {
  const TIntPoint old = b->Canvas->Translation;
  TOwned<TFastBitmap> copy(TFastBitmap::CopyCreate(b));
  b->Canvas->Translation = {};
  b->SetWidth(newWidth);
  b->SetHeight(newHeight);
  b->New();
  for (LongInt y = 0; y < newHeight; ++y)
    for (LongInt x = 0; x < newWidth; ++x)
      b->Canvas->SetPixels(x, y, fill ? fill->Canvas->GetPixels(x, y) : TColor(0));
  copy->Canvas->ClearTranslation();
  b->Canvas->Paste(copy.get(), offsetX, offsetY, false);
  b->Canvas->Translation = TIntPoint{offsetX + old.x, offsetY + old.y};
}

Single ClampResample(Single v, Single size, Single limit) {
  return S(std::clamp(double(v) * (double(limit) / size), 0.0, double(limit)));
}

namespace {

struct TSpan {
  LongInt i0 = 0, i1 = 0;
  Single f = 0;
};

TSpan SpanOf(Single v, LongInt size, TResampleStyle style) {
  TSpan s;
  const LongInt last = std::max<LongInt>(size - 1, 0);
  switch (style) {
    case rsNearest:
      s.i0 = s.i1 = static_cast<LongInt>(std::trunc(v));
      break;
    case rsTrunc:
      s.i0 = static_cast<LongInt>(std::trunc(v));
      s.i1 = std::min(s.i0 + 1, last);
      s.f = S(double(v) - s.i0);
      break;
    case rsOffset: {
      const Single vv = S(double(v) - 0.5);
      s.i0 = static_cast<LongInt>(Round(vv));
      s.i1 = std::min(s.i0 + 1, last);
      s.f = S(double(vv) - S(s.i0 - 0.5));
      break;
    }
    case rsVUClamp: {
      const Single vv = ClampResample(S(double(v) - 0.5), Single(size), Single(size));
      s.i0 = static_cast<LongInt>(std::trunc(vv));
      s.i1 = std::min(s.i0 + 1, last);
      s.f = S(double(vv) - s.i0);
      break;
    }
    case rsVUWrap: {
      // The position wraps around the picture, so the last column blends into the first.
      if (size <= 0) break;
      double vv = std::fmod(double(v) - 0.5, double(size));
      if (vv < 0) vv += size;
      s.i0 = std::min(static_cast<LongInt>(std::floor(vv)), last);
      s.i1 = (s.i0 + 1) % size;
      s.f = S(vv - s.i0);
      break;
    }
  }
  return s;
}

}  // namespace

TGiantColor ResamplePixel(const TFastCanvas* canvas, Single x, Single y, TResampleStyle style) {
  const TFastBitmap* b = canvas->Owner;
  const LongInt w = b ? b->Width : 0, h = b ? b->Height : 0;
  const TSpan sx = SpanOf(x, w, style), sy = SpanOf(y, h, style);
  auto c = [canvas](LongInt px, LongInt py) { return TGiantColor(canvas->GetPixels(px, py)); };
  const TGiantColor top = ColorBlend(c(sx.i0, sy.i0), c(sx.i1, sy.i0), sx.f);
  const TGiantColor bottom = ColorBlend(c(sx.i0, sy.i1), c(sx.i1, sy.i1), sx.f);
  return ColorBlend(top, bottom, sy.f);
}

void ResizeImage(TFastBitmap* b, LongInt newWidth, LongInt newHeight, TResampleStyle style,
                 bool roundPosition) {
  if (newWidth == b->Width && newHeight == b->Height) return;
  if (newWidth < 1 || newHeight < 0) throw ECritical(u"ResizeImage: the new size must be at least 1 x 1");
  if (b->Width < 1 || b->Height < 1) throw ECritical(u"ResizeImage: the picture has no pixels");
  if (newHeight == 0) newHeight = static_cast<LongInt>(Round(double(newWidth) * b->Height / b->Width));
  if (newHeight < 1) throw ECritical(u"ResizeImage: the new size must be at least 1 x 1");
  TOwned<TFastBitmap> copy(TFastBitmap::CopyCreate(b));
  const Single scaleX = S(double(b->Width) / newWidth), scaleY = S(double(b->Height) / newHeight);
  ResizeCanvas(b, newWidth, newHeight, 0, 0, TColor(0));
  const TFastCanvas* src = copy->Canvas;
  TFastCanvas* c = b->Canvas;
  c->Iterate([&](LongInt x, LongInt y) {
    Single px = S(double(x) * scaleX), py = S(double(y) * scaleY);
    if (roundPosition) {
      px = Single(Round(px));
      py = Single(Round(py));
    }
    c->SetPixels(x, y, ResamplePixel(src, px, py, style).ToColor(1));
  });
}

void Paste_AutoExpand(TFastCanvas* canvas, TFastBitmap* source, LongInt x, LongInt y) {
  TFastBitmap* b = canvas->Owner;
  const TIntPoint t = canvas->Translation;
  // The logical area is -t .. size - 1 - t on each axis.
  const LongInt growLeft = std::max<LongInt>(0, -t.x - x);
  const LongInt growTop = std::max<LongInt>(0, -t.y - y);
  const LongInt growRight = std::max<LongInt>(0, (x + source->Width - 1) - (b->Width - 1 - t.x));
  const LongInt growBottom = std::max<LongInt>(0, (y + source->Height - 1) - (b->Height - 1 - t.y));
  if (growLeft || growTop || growRight || growBottom) {
    ResizeCanvas(b, b->Width + growLeft + growRight, b->Height + growTop + growBottom, growLeft, growTop,
                 TColor(0));
    canvas->Translation = TIntPoint{t.x + growLeft, t.y + growTop};
  }
  source->Canvas->ClearTranslation();
  canvas->Paste(source, x, y, false);
}

Int64 SumDifferences(const TFastBitmap* a, const TFastBitmap* b) {
  if (a->Width != b->Width || a->Height != b->Height)
    throw ECritical(u"cannot sumDifferences when different dimensions");
  Int64 sum = 0;
  const LongInt rows = static_cast<LongInt>(std::min<Int64>({a->Height, a->AllocatedRows, b->AllocatedRows}));
  for (LongInt y = 0; y < rows; ++y) {
    const Byte* p = a->GetScanline(y);
    const Byte* q = b->GetScanline(y);
    for (LongInt x = 0; x < a->Width; ++x, p += a->BytesPerPixel, q += b->BytesPerPixel)
      sum +=
          std::abs(int(p[1]) - int(q[1])) + std::abs(int(p[2]) - int(q[2])) + std::abs(int(p[3]) - int(q[3]));
  }
  return sum;
}

Double SummarizeDifferences(const TFastBitmap* a, const TFastBitmap* b) {
  const Int64 sum = SumDifferences(a, b);
  if (a->Width < 1 || a->Height < 1)
    throw ECritical(u"cannot summarizeDifferences of pictures without pixels");
  return double(sum) / (double(a->Width) * double(a->Height) * 768.0);
}

bool SaveToStreamBudgetedResized_JPG(const TFastBitmap* b, TStream* stream, Int64 budget, LongInt axis,
                                     Single tolerance, const TBudgetTryEvent& onTry) {
  TOwned<TFastBitmap> copy(TFastBitmap::CopyCreate(b));
  LongInt sw = ((axis % 2) + 2) % 2;
  for (LongInt shrinks = 0;; ++shrinks) {
    if (onTry) onTry(copy->Width, copy->Height);
    if (copy->SaveToStreamBudgeted_JPG(stream, budget, tolerance)) return true;
    if (copy->Width < 64 || copy->Height < 64 || shrinks >= 17) return false;
    sw = (sw + 1) & 1;
    if (sw == 0)
      ResizeImage(copy.get(), copy->Width / 2, copy->Height, rsVUClamp, false);
    else
      ResizeImage(copy.get(), copy->Width, copy->Height / 2, rsVUClamp, false);
  }
}

}  // namespace zp
