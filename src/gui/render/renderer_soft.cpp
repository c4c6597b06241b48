#include "gui/render/renderer_soft.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "gui/render/renderer_soft_coords.h"
#include "gui/render/renderer_soft_shade.h"

#ifdef __SSE2__
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#define ZP_SOFT_AVX2 1
#endif

namespace zp {

namespace {

using softcoords::Finite;
using softcoords::FirstCentreFrom;
using softcoords::HoldCoord;
using softcoords::kMaxCoord;
using softcoords::kSub;
using softcoords::LastCentreTo;
using softshade::Ch;
using softshade::ChannelsOf;
using softshade::FloorDiv;
using softshade::Orient;
using softshade::TopLeft;
#ifdef __SSE2__
using softshade::TQuadShade;
#endif

// One edge of a triangle, row after row: narrows a row's [kLo, kHi] to the steps k where
// w + step * k >= 0. w grows by rowStep per row, and w div |step| is carried as a quotient and
// remainder instead of being divided out again on every row.
struct TEdgeWalk {
  TEdgeWalk(Int64 w, Int64 step, Int64 rowStep) : W(w), Step(step), RowStep(rowStep) {
    if (step == 0) return;
    D = step > 0 ? step : -step;
    Q = FloorDiv(w, D);
    R = w - Q * D;
    SQ = FloorDiv(rowStep, D);
    SR = rowStep - SQ * D;
  }
  void Narrow(Int64& kLo, Int64& kHi) const {
    if (Step == 0) {
      if (W < 0) kHi = kLo - 1;
    } else if (Step > 0) {
      kLo = std::max(kLo, -Q);
    } else {
      kHi = std::min(kHi, Q);
    }
  }
  void NextRow() {
    if (Step == 0) {
      W += RowStep;
      return;
    }
    Q += SQ;
    R += SR;
    if (R >= D) {
      R -= D;
      ++Q;
    }
  }
  Int64 W, Step, RowStep;
  Int64 D = 0, Q = 0, R = 0, SQ = 0, SR = 0;
};

// ZDRound held to 0..255, without the library call: below -1 (or NaN) and from 256 the clamp decides;
// in between, adding and taking away 1.5 * 2^23 rounds to the nearest integer with ties to even,
// as ZDRound does.
inline LongInt RoundByte(Single v) {
  if (!(v > -1.0f)) return 0;
  if (v >= 256.0f) return 255;
  const Single shifted = v + 12582912.0f;
  return std::clamp(LongInt(shifted - 12582912.0f), 0, 255);
}

inline TZDColor SoftBlend(TZDColor d, TZDColor s, TZDBlend blend) {
  const LongWord a = s >> 24;
  if (blend == zbNone) return s | 0xFF000000u;
  if (a == 0) return d;
  if (blend == zbAdditive) {
    auto add = [&](int sh) { return std::min<LongWord>(255, Ch(d, sh) + (Ch(s, sh) * a + 127) / 255) << sh; };
    return 0xFF000000u | add(16) | add(8) | add(0);
  }
  if (a == 255) return s | 0xFF000000u;
  auto mix = [&](int sh) { return ((Ch(s, sh) * a + Ch(d, sh) * (255 - a) + 127) / 255) << sh; };
  return 0xFF000000u | mix(16) | mix(8) | mix(0);
}

// Blends one pixel; every written pixel is opaque.
inline void BlendInto(TZDColor& d, TZDColor s, TZDBlend blend) {
  d = SoftBlend(d, s, blend);
}

inline TZDColor MulColor(TZDColor a, TZDColor b) {
  if (b == 0xFFFFFFFFu) return a;
  if (a == 0xFFFFFFFFu) return b;
  TZDColor r = 0;
  for (int sh = 0; sh < 32; sh += 8) r |= ((Ch(a, sh) * Ch(b, sh) + 127) / 255) << sh;
  return r;
}

// The source terms of alpha blending one colour: every channel term stays below 65,536, so pixels run
// in 16-bit lanes; (x + 1 + (x shr 8)) shr 8 equals x div 255 for x below 65,535.
struct TSpanTerms {
  Word Inv, B, G, R;
};

inline TSpanTerms SpanTerms(TZDColor s) {
  const LongWord a = s >> 24;
  return {Word(255 - a), Word(((s >> 0) & 0xFFu) * a + 127), Word(((s >> 8) & 0xFFu) * a + 127),
          Word(((s >> 16) & 0xFFu) * a + 127)};
}

// Pixels from..n - 1 of a row, one at a time.
inline void BlendTailAlpha(TZDColor* p, LongInt from, LongInt n, const TSpanTerms& t) {
  auto* q = reinterpret_cast<Byte*>(p + from);
  for (LongInt i = from; i < n; ++i, q += 4) {
    const auto xb = Word(t.B + q[0] * t.Inv), xg = Word(t.G + q[1] * t.Inv), xr = Word(t.R + q[2] * t.Inv);
    q[0] = Byte((xb + 1 + (xb >> 8)) >> 8);
    q[1] = Byte((xg + 1 + (xg >> 8)) >> 8);
    q[2] = Byte((xr + 1 + (xr >> 8)) >> 8);
    q[3] = 255;
  }
}

#ifdef __SSE2__
// Four pixels at a time from `from`; returns where it stopped.
inline LongInt BlendRowAlphaSse2(TZDColor* p, LongInt from, LongInt n, const TSpanTerms& t) {
  const __m128i vInv = _mm_set1_epi16(short(t.Inv));
  const __m128i vTerm =
      _mm_setr_epi16(short(t.B), short(t.G), short(t.R), 0, short(t.B), short(t.G), short(t.R), 0);
  const __m128i vAlpha = _mm_set1_epi32(int(0xFF000000u));
  const __m128i zero = _mm_setzero_si128(), one = _mm_set1_epi16(1);
  LongInt i = from;
  for (; i + 4 <= n; i += 4) {
    const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
    __m128i lo = _mm_add_epi16(_mm_mullo_epi16(_mm_unpacklo_epi8(d, zero), vInv), vTerm);
    __m128i hi = _mm_add_epi16(_mm_mullo_epi16(_mm_unpackhi_epi8(d, zero), vInv), vTerm);
    lo = _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(lo, one), _mm_srli_epi16(lo, 8)), 8);
    hi = _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(hi, one), _mm_srli_epi16(hi, 8)), 8);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p + i), _mm_or_si128(_mm_packus_epi16(lo, hi), vAlpha));
  }
  return i;
}
#endif

#ifdef ZP_SOFT_AVX2
// Rows of n pixels, stride pixels apart, eight pixels at a time in the same arithmetic.
__attribute__((target("avx2"))) void BlendRectAlphaAvx2(TZDColor* p, LongInt stride, LongInt rows, LongInt n,
                                                        const TSpanTerms& t) {
  const __m256i vInv = _mm256_set1_epi16(short(t.Inv));
  const __m256i vTerm =
      _mm256_setr_epi16(short(t.B), short(t.G), short(t.R), 0, short(t.B), short(t.G), short(t.R), 0,
                        short(t.B), short(t.G), short(t.R), 0, short(t.B), short(t.G), short(t.R), 0);
  const __m256i vAlpha = _mm256_set1_epi32(int(0xFF000000u));
  const __m256i zero = _mm256_setzero_si256(), one = _mm256_set1_epi16(1);
  for (LongInt y = 0; y < rows; ++y, p += stride) {
    LongInt i = 0;
    for (; i + 8 <= n; i += 8) {
      // Unpacking and packing both work per 128-bit half, so the pixels keep their places.
      const __m256i d = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + i));
      __m256i lo = _mm256_add_epi16(_mm256_mullo_epi16(_mm256_unpacklo_epi8(d, zero), vInv), vTerm);
      __m256i hi = _mm256_add_epi16(_mm256_mullo_epi16(_mm256_unpackhi_epi8(d, zero), vInv), vTerm);
      lo = _mm256_srli_epi16(_mm256_add_epi16(_mm256_add_epi16(lo, one), _mm256_srli_epi16(lo, 8)), 8);
      hi = _mm256_srli_epi16(_mm256_add_epi16(_mm256_add_epi16(hi, one), _mm256_srli_epi16(hi, 8)), 8);
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(p + i),
                          _mm256_or_si256(_mm256_packus_epi16(lo, hi), vAlpha));
    }
    BlendTailAlpha(p, BlendRowAlphaSse2(p, i, n, t), n, t);
  }
}

bool HasAvx2() {
  static const bool has = __builtin_cpu_supports("avx2");
  return has;
}

// n pixels set to c, eight at a time (the compiler's own fill stores four).
__attribute__((target("avx2"))) void FillAvx2(TZDColor* p, size_t n, TZDColor c) {
  const __m256i v = _mm256_set1_epi32(int(c));
  size_t i = 0;
  for (; i + 8 <= n; i += 8) _mm256_storeu_si256(reinterpret_cast<__m256i*>(p + i), v);
  for (; i < n; ++i) p[i] = c;
}
#endif

// Short runs (the rows of most triangles) stay with the inlined fill; the call pays from a few
// dozen pixels on.
inline void FillSpan(TZDColor* p, size_t n, TZDColor c) {
#ifdef ZP_SOFT_AVX2
  if (n >= 64 && HasAvx2()) {
    FillAvx2(p, n, c);
    return;
  }
#endif
  std::fill(p, p + n, c);
}

// Rows of flat-colour pixels in alpha blending (n pixels each, stride pixels apart), with the source
// terms worked out once.
void BlendRectAlpha(TZDColor* p, LongInt stride, LongInt rows, LongInt n, TZDColor s) {
  const LongWord a = s >> 24;
  if (a == 0 || n <= 0) return;
  if (a == 255) {
    for (LongInt y = 0; y < rows; ++y, p += stride) FillSpan(p, size_t(n), s | 0xFF000000u);
    return;
  }
  const TSpanTerms t = SpanTerms(s);
#ifdef ZP_SOFT_AVX2
  if (n >= 8 && HasAvx2()) {
    BlendRectAlphaAvx2(p, stride, rows, n, t);
    return;
  }
#endif
  for (LongInt y = 0; y < rows; ++y, p += stride) {
    LongInt i = 0;
#ifdef __SSE2__
    i = BlendRowAlphaSse2(p, 0, n, t);
#endif
    BlendTailAlpha(p, i, n, t);
  }
}

inline void BlendSpanAlpha(TZDColor* p, LongInt n, TZDColor s) {
  BlendRectAlpha(p, 0, 1, n, s);
}

}  // namespace

void ZDSoftFill(TZDColor* p, size_t n, TZDColor c) {
  FillSpan(p, n, c);
}

TZDColor ZDSoftBlend(TZDColor d, TZDColor s, TZDBlend blend) {
  return SoftBlend(d, s, blend);
}

TZDColor ZDSoftMulColor(TZDColor a, TZDColor b) {
  return MulColor(a, b);
}

TZDColor ZDSoftLerpColor(TZDColor a, TZDColor b, Single t) {
  if (a == b) return a;
  const LongInt w = ZDRound(t * 256.0f);
  if (w <= 0) return a;
  if (w >= 256) return b;
  const LongWord wu = LongWord(w);
  TZDColor r = 0;
  for (int sh = 0; sh < 32; sh += 8) r |= (((256 - wu) * Ch(a, sh) + wu * Ch(b, sh)) >> 8) << sh;
  return r;
}

TZDColor ZDSoftSample(TZDTextureSoft* tex, Single u, Single v) {
  if (!tex || tex->Pixels.empty()) return 0xFFFFFFFFu;
  const LongInt tw = tex->Width, th = tex->Height;
  // Coordinates far outside the texture sample its edge; NaN samples the top-left texel.
  Single fx = std::isnan(u) ? -0.5f : std::clamp(u * Single(tw) - 0.5f, -2.0f, Single(tw) + 1.0f);
  Single fy = std::isnan(v) ? -0.5f : std::clamp(v * Single(th) - 0.5f, -2.0f, Single(th) + 1.0f);
  const Single flx = std::floor(fx), fly = std::floor(fy);
  const LongInt x0 = LongInt(flx), y0 = LongInt(fly);
  const LongWord wx = LongWord(ZDRound((fx - flx) * 256.0f));
  const LongWord wy = LongWord(ZDRound((fy - fly) * 256.0f));
  const LongInt cx0 = std::clamp(x0, 0, tw - 1), cx1 = std::clamp(x0 + 1, 0, tw - 1);
  const LongInt cy0 = std::clamp(y0, 0, th - 1), cy1 = std::clamp(y0 + 1, 0, th - 1);
  const TZDColor* px = tex->Pixels.data();
  const TZDColor c00 = px[size_t(cy0) * size_t(tw) + size_t(cx0)];
  const TZDColor c10 = px[size_t(cy0) * size_t(tw) + size_t(cx1)];
  const TZDColor c01 = px[size_t(cy1) * size_t(tw) + size_t(cx0)];
  const TZDColor c11 = px[size_t(cy1) * size_t(tw) + size_t(cx1)];
  if (c00 == c10 && c00 == c01 && c00 == c11) return c00;
  TZDColor r = 0;
  for (int sh = 0; sh < 32; sh += 8) {
    const LongWord top = ((256 - wx) * Ch(c00, sh) + wx * Ch(c10, sh)) >> 8;
    const LongWord bottom = ((256 - wx) * Ch(c01, sh) + wx * Ch(c11, sh)) >> 8;
    r |= ((top * (256 - wy) + bottom * wy) >> 8) << sh;
  }
  return r;
}

namespace {

// ZDSoftSample along one row of a texture: the same arithmetic, with the v half taken once.
struct TZDSoftRowSampler {
  TZDSoftRowSampler(TZDTextureSoft* tex, Single v) : Tw(tex->Width) {
    const LongInt th = tex->Height;
    const Single fy = std::isnan(v) ? -0.5f : std::clamp(v * Single(th) - 0.5f, -2.0f, Single(th) + 1.0f);
    const Single fly = std::floor(fy);
    const LongInt y0 = LongInt(fly);
    Wy = LongWord(ZDRound((fy - fly) * 256.0f));
    Row0 = tex->Pixels.data() + size_t(std::clamp(y0, 0, th - 1)) * size_t(Tw);
    Row1 = tex->Pixels.data() + size_t(std::clamp(y0 + 1, 0, th - 1)) * size_t(Tw);
  }
  // Where u samples along a row: the two texel columns and the weight between them.
  struct TTap {
    LongInt C0, C1;
    LongWord Wx;
  };
  TTap TapOf(Single u) const {
    const Single fx = std::isnan(u) ? -0.5f : std::clamp(u * Single(Tw) - 0.5f, -2.0f, Single(Tw) + 1.0f);
    const Single flx = std::floor(fx);
    const LongInt x0 = LongInt(flx);
    return {std::clamp(x0, 0, Tw - 1), std::clamp(x0 + 1, 0, Tw - 1), LongWord(ZDRound((fx - flx) * 256.0f))};
  }
  TZDColor At(const TTap& t) const {
    const TZDColor c00 = Row0[t.C0], c10 = Row0[t.C1], c01 = Row1[t.C0], c11 = Row1[t.C1];
    if (c00 == c10 && c00 == c01 && c00 == c11) return c00;
    const LongWord wx = t.Wx;
    TZDColor r = 0;
    for (int sh = 0; sh < 32; sh += 8) {
      const LongWord top = ((256 - wx) * Ch(c00, sh) + wx * Ch(c10, sh)) >> 8;
      const LongWord bottom = ((256 - wx) * Ch(c01, sh) + wx * Ch(c11, sh)) >> 8;
      r |= ((top * (256 - Wy) + bottom * Wy) >> 8) << sh;
    }
    return r;
  }
  TZDColor At(Single u) const { return At(TapOf(u)); }
  LongInt Tw;
  LongWord Wy;
  const TZDColor* Row0;
  const TZDColor* Row1;
};

#ifdef __SSE2__
// SoftBlend's alpha rule for two pixels, their source colours in 16-bit lanes:
// (s * a + d * (255 - a) + 127) / 255, whose terms stay below 65,535 ((x + 1 + (x shr 8)) shr 8 is
// x div 255 there); alpha 0 and 255 come out of it as SoftBlend's shortcuts give them.
inline void BlendPairAlphaSse2(TZDColor* p, __m128i src) {
  const __m128i zero = _mm_setzero_si128(), one = _mm_set1_epi16(1), bias = _mm_set1_epi16(127);
  const __m128i full = _mm_set1_epi16(255);
  // Each pixel's alpha in all four of its lanes.
  const __m128i a =
      _mm_shufflehi_epi16(_mm_shufflelo_epi16(src, _MM_SHUFFLE(3, 3, 3, 3)), _MM_SHUFFLE(3, 3, 3, 3));
  const __m128i d = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)), zero);
  __m128i x =
      _mm_add_epi16(_mm_add_epi16(_mm_mullo_epi16(src, a), _mm_mullo_epi16(d, _mm_sub_epi16(full, a))), bias);
  x = _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(x, one), _mm_srli_epi16(x, 8)), 8);
  _mm_storel_epi64(reinterpret_cast<__m128i*>(p),
                   _mm_or_si128(_mm_packus_epi16(x, x), _mm_set1_epi32(int(0xFF000000u))));
}

// Pixels c0.. of a row sampled at their taps, tinted by color and alpha-blended (Replace: written
// opaque, as the blend "none" writes them), two at a time in 16-bit lanes: the sampler's weights and
// MulColor's (t * c + 127) / 255 (below 65,535 as the blend's terms). Equal texels and a white tint come
// out of the same formulas as the scalar shortcuts give them. Returns where it stopped (at most one
// pixel before c1).
template <bool Replace>
LongInt BlendTapsSse2(const TZDSoftRowSampler& s, const TZDSoftRowSampler::TTap* tap, TZDColor* row,
                      LongInt c0, LongInt c1, TZDColor color) {
  const __m128i zero = _mm_setzero_si128(), one = _mm_set1_epi16(1), bias = _mm_set1_epi16(127);
  const __m128i w256 = _mm_set1_epi16(256);
  const __m128i wy = _mm_set1_epi16(short(s.Wy)), iwy = _mm_sub_epi16(w256, wy);
  const bool tinted = color != 0xFFFFFFFFu;
  const __m128i tint = _mm_unpacklo_epi8(_mm_set1_epi32(int(color)), zero);
  auto pair = [&](const TZDColor* r, LongInt ca, LongInt cb) {
    return _mm_unpacklo_epi8(_mm_unpacklo_epi32(_mm_cvtsi32_si128(int(r[ca])), _mm_cvtsi32_si128(int(r[cb]))),
                             zero);
  };
  auto mix = [&](__m128i a, __m128i b, __m128i wa, __m128i wb) {
    return _mm_srli_epi16(_mm_add_epi16(_mm_mullo_epi16(a, wa), _mm_mullo_epi16(b, wb)), 8);
  };
  LongInt x = c0;
  for (; x + 2 <= c1; x += 2) {
    const TZDSoftRowSampler::TTap& ta = tap[x];
    const TZDSoftRowSampler::TTap& tb = tap[x + 1];
    const __m128i wx = _mm_unpacklo_epi64(_mm_set1_epi16(short(ta.Wx)), _mm_set1_epi16(short(tb.Wx)));
    const __m128i iwx = _mm_sub_epi16(w256, wx);
    const __m128i top = mix(pair(s.Row0, ta.C0, tb.C0), pair(s.Row0, ta.C1, tb.C1), iwx, wx);
    const __m128i bottom = mix(pair(s.Row1, ta.C0, tb.C0), pair(s.Row1, ta.C1, tb.C1), iwx, wx);
    __m128i src = mix(top, bottom, iwy, wy);
    if (tinted) {
      src = _mm_add_epi16(_mm_mullo_epi16(src, tint), bias);
      src = _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(src, one), _mm_srli_epi16(src, 8)), 8);
    }
    if constexpr (Replace)
      _mm_storel_epi64(reinterpret_cast<__m128i*>(row + x),
                       _mm_or_si128(_mm_packus_epi16(src, src), _mm_set1_epi32(int(0xFF000000u))));
    else
      BlendPairAlphaSse2(row + x, src);
  }
  return x;
}

// Pixels 0 .. n - 1 of a row alpha-blended with their own colours, two at a time; returns where it
// stopped (at most one pixel before n).
LongInt BlendColorsAlphaSse2(TZDColor* row, const TZDColor* cols, LongInt n) {
  const __m128i zero = _mm_setzero_si128();
  LongInt i = 0;
  for (; i + 2 <= n; i += 2)
    BlendPairAlphaSse2(row + i,
                       _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(cols + i)), zero));
  return i;
}
#endif

}  // namespace

void TZDTextureSoft::UploadRect(LongInt x, LongInt y, LongInt w, LongInt h, const void* data,
                                LongInt strideBytes) {
  if (!data || w <= 0 || h <= 0 || x < 0 || y < 0 || Int64(x) + w > Width || Int64(y) + h > Height) return;
  const auto* src = static_cast<const Byte*>(data);
  // A texture stays opaque while everything written into it is, and becomes so when one upload
  // fills it whole with opaque texels.
  const bool all = x == 0 && y == 0 && w == Width && h == Height;
  bool opaque = Opaque || all;
  for (LongInt i = 0; i < h; ++i) {
    TZDColor* row = &Pixels[size_t(y + i) * size_t(Width) + size_t(x)];
    std::memcpy(row, src + Int64(i) * strideBytes, size_t(w) * 4);
    if (opaque) {
      TZDColor a = 0xFF000000u;
      for (LongInt k = 0; k < w; ++k) a &= row[k];
      opaque = a == 0xFF000000u;
    }
  }
  Opaque = opaque;
}

bool TZDTextureSoft::ExchangePixels(std::vector<TZDColor>& pixels) {
  if (Pixels.empty() || pixels.size() != Pixels.size()) return false;
  Pixels.swap(pixels);
  Opaque = false;
  return true;
}

void TZDTextureSoft::Reallocate(LongInt w, LongInt h) {
  Width = std::max(1, w);
  Height = std::max(1, h);
  Pixels.assign(size_t(Width) * size_t(Height), 0);
  Opaque = false;
}

void TZDRendererSoft::DrawRect(const TZDVertex& p, const TZDVertex& q, const TZDVertex& r, const TZDVertex& s,
                               TZDTextureSoft* tex, TZDColor sharedTexel, TZDBlend blend, LongInt rowFrom,
                               LongInt rowTo) {
  if (!Finite(p) || !Finite(q) || !Finite(r)) return;
  const Single px = HoldCoord(p.X), py = HoldCoord(p.Y), qx = HoldCoord(q.X), ry = HoldCoord(r.Y);
  const LongInt c0 = std::max(0, LongInt(std::ceil(px - 0.5f)));
  const LongInt c1 = std::min(Width, LongInt(std::ceil(qx - 0.5f)));
  const LongInt r0 = std::max(rowFrom, LongInt(std::ceil(py - 0.5f)));
  const LongInt r1 = std::min(rowTo, LongInt(std::ceil(ry - 0.5f)));
  if (c1 <= c0 || r1 <= r0) return;
  Single w = qx - px, h = ry - py;
  if (!(w > 0)) w = 1;
  if (!(h > 0)) h = 1;
  const bool flat = p.Color == q.Color && p.Color == r.Color && p.Color == s.Color;
  const bool uniformUV = p.U == q.U && p.U == r.U && p.V == q.V && p.V == r.V;
  if (flat && uniformUV) {
    const TZDColor col = ZDSoftMulColor(sharedTexel, p.Color);
    if ((col >> 24) == 0) return;
    TZDColor* first = FPixels.data() + size_t(r0) * size_t(Width) + size_t(c0);
    if (blend == zbAlpha || blend == zbMultiply) {
      BlendRectAlpha(first, Width, r1 - r0, c1 - c0, col);
      return;
    }
    for (LongInt y = r0; y < r1; ++y, first += Width)
      for (LongInt x = 0; x < c1 - c0; ++x) BlendInto(first[x], col, blend);
    return;
  }
  if (flat && !uniformUV && DrawRectTexelAligned(p, q, r, s, tex, blend, c0, c1, r0, r1)) return;
  const TZDColor uniformTexel = uniformUV ? sharedTexel : 0;
  // A vertical gradient: the left and right edges carry the same colours, so every pixel of a row gets
  // the colour its left edge has, worked out once and blended as one span.
  const bool vertical = uniformUV && p.Color == q.Color && r.Color == s.Color;
  if (!vertical && uniformUV && p.Color == r.Color && q.Color == s.Color) {
    // A horizontal gradient: every row is the same run of colours, worked out once per column (a
    // block of columns at a time) and blended down the rows.
    constexpr LongInt kBlock = 256;
    TZDColor cols[kBlock];
    for (LongInt x0 = c0; x0 < c1; x0 += kBlock) {
      const LongInt n = std::min(kBlock, c1 - x0);
      for (LongInt i = 0; i < n; ++i) {
        const Single t = std::clamp(((Single(x0 + i) + 0.5f) - px) / w, 0.0f, 1.0f);
        TZDColor col = 0;
        for (int k = 0; k < 4; ++k) {
          const Single left = Single(Ch(p.Color, k * 8)), right = Single(Ch(q.Color, k * 8));
          col |= LongWord(RoundByte(left + (right - left) * t)) << (k * 8);
        }
        cols[i] = MulColor(uniformTexel, col);
      }
      for (LongInt y = r0; y < r1; ++y) {
        TZDColor* row = FPixels.data() + size_t(y) * size_t(Width) + size_t(x0);
        for (LongInt i = 0; i < n; ++i) BlendInto(row[i], cols[i], blend);
      }
    }
    return;
  }
  bool tapsReady = false, columnsReady = false;
  for (LongInt y = r0; y < r1; ++y) {
    const Single fy = ((Single(y) + 0.5f) - py) / h;
    if (vertical) {
      TZDColor col = 0;
      for (int k = 0; k < 4; ++k) {
        const Single top = Single(Ch(p.Color, k * 8));
        col |= LongWord(RoundByte(top + (Single(Ch(r.Color, k * 8)) - top) * fy)) << (k * 8);
      }
      col = MulColor(uniformTexel, col);
      TZDColor* row = FPixels.data() + size_t(y) * size_t(Width);
      if (blend == zbAlpha || blend == zbMultiply)
        BlendSpanAlpha(row + c0, c1 - c0, col);
      else if ((col >> 24) != 0 || blend == zbNone)
        for (LongInt x = c0; x < c1; ++x) BlendInto(row[x], col, blend);
      continue;
    }
    // The colour is interpolated in floating point and rounded once, as a GPU does.
    Single left[4], right[4];
    for (int k = 0; k < 4; ++k) {
      left[k] = Single(Ch(p.Color, k * 8)) + (Single(Ch(r.Color, k * 8)) - Single(Ch(p.Color, k * 8))) * fy;
      right[k] = Single(Ch(q.Color, k * 8)) + (Single(Ch(s.Color, k * 8)) - Single(Ch(q.Color, k * 8))) * fy;
    }
    const Single lu = p.U + (r.U - p.U) * fy, lv = p.V + (r.V - p.V) * fy;
    const Single ru = q.U + (s.U - q.U) * fy, rv = q.V + (s.V - q.V) * fy;
    TZDColor* row = FPixels.data() + size_t(y) * size_t(Width);
    if (flat && !uniformUV && lv == rv && std::isfinite(lv) && tex && !tex->Pixels.empty()) {
      // A flat picture whose texels run along the rows: every pixel of the row samples at the same v,
      // so the sampler's row half (texel rows and weight) is worked out once per row.
      const TZDSoftRowSampler sampler(tex, lv);
      if (p.U == r.U && q.U == s.U) {
        // u follows x alone (the picture is not sheared): every row samples the same columns, so
        // where each pixel's u falls is worked out once for the rectangle (per band thread).
        thread_local std::vector<TZDSoftRowSampler::TTap> taps;
        if (!tapsReady) {
          tapsReady = true;
          taps.resize(size_t(c1 - c0));
          for (LongInt x = c0; x < c1; ++x)
            taps[size_t(x - c0)] = sampler.TapOf(lu + (ru - lu) * (((Single(x) + 0.5f) - px) / w));
        }
        const TZDSoftRowSampler::TTap* tap = taps.data() - c0;
        LongInt x = c0;
#ifdef __SSE2__
        // Opaque texels under an opaque tint cover the pixel: the blend would give them unchanged.
        if (blend == zbAlpha && tex->Opaque && (p.Color >> 24) == 255)
          x = BlendTapsSse2<true>(sampler, tap, row, c0, c1, p.Color);
        else if (blend == zbAlpha || blend == zbMultiply)
          x = BlendTapsSse2<false>(sampler, tap, row, c0, c1, p.Color);
        else if (blend == zbNone)
          x = BlendTapsSse2<true>(sampler, tap, row, c0, c1, p.Color);
#endif
        for (; x < c1; ++x) BlendInto(row[x], MulColor(sampler.At(tap[x]), p.Color), blend);
        continue;
      }
      for (LongInt x = c0; x < c1; ++x) {
        const Single fx = ((Single(x) + 0.5f) - px) / w;
        BlendInto(row[x], MulColor(sampler.At(lu + (ru - lu) * fx), p.Color), blend);
      }
      continue;
    }
#ifdef __SSE2__
    if (uniformUV) {
      // Four corner colours and one texel: where each column lies between the left and right edges is
      // worked out once for the rectangle (per band thread), each pixel's colour in the four channels
      // at once in the steps of the loop below (and RoundByte's rounding and clamping), and the row
      // blended as one run.
      thread_local std::vector<Single> ts;
      thread_local std::vector<TZDColor> cols;
      if (!columnsReady) {
        columnsReady = true;
        ts.resize(size_t(c1 - c0));
        cols.resize(size_t(c1 - c0));
        for (LongInt x = c0; x < c1; ++x)
          ts[size_t(x - c0)] = std::clamp(((Single(x) + 0.5f) - px) / w, 0.0f, 1.0f);
      }
      const __m128 l = _mm_loadu_ps(left), d = _mm_sub_ps(_mm_loadu_ps(right), l);
      const __m128 magic = _mm_set1_ps(12582912.0f), zero = _mm_setzero_ps(), top = _mm_set1_ps(255.0f);
      const LongInt n = c1 - c0;
      for (LongInt i = 0; i < n; ++i) {
        __m128 v = _mm_add_ps(l, _mm_mul_ps(d, _mm_set1_ps(ts[size_t(i)])));
        v = _mm_min_ps(_mm_max_ps(_mm_sub_ps(_mm_add_ps(v, magic), magic), zero), top);
        __m128i bytes = _mm_cvttps_epi32(v);
        bytes = _mm_packs_epi32(bytes, bytes);
        cols[size_t(i)] = MulColor(uniformTexel, TZDColor(_mm_cvtsi128_si32(_mm_packus_epi16(bytes, bytes))));
      }
      LongInt i = 0;
      if (blend == zbAlpha || blend == zbMultiply) i = BlendColorsAlphaSse2(row + c0, cols.data(), n);
      for (; i < n; ++i) BlendInto(row[c0 + i], cols[size_t(i)], blend);
      continue;
    }
#endif
    for (LongInt x = c0; x < c1; ++x) {
      const Single fx = ((Single(x) + 0.5f) - px) / w;
      TZDColor col = p.Color;
      if (!flat) {
        const Single t = std::clamp(fx, 0.0f, 1.0f);
        col = 0;
        for (int k = 0; k < 4; ++k) col |= LongWord(RoundByte(left[k] + (right[k] - left[k]) * t)) << (k * 8);
      }
      const TZDColor texel =
          uniformUV ? uniformTexel : ZDSoftSample(tex, lu + (ru - lu) * fx, lv + (rv - lv) * fx);
      BlendInto(row[x], MulColor(texel, col), blend);
    }
  }
}

bool TZDRendererSoft::DrawRectTexelAligned(const TZDVertex& p, const TZDVertex& q, const TZDVertex& r,
                                           const TZDVertex& s, TZDTextureSoft* tex, TZDBlend blend,
                                           LongInt c0, LongInt c1, LongInt r0, LongInt r1) {
  // Glyphs drawn at their own size: u follows x and v follows y one texel per pixel. Every pixel then
  // samples at the same fraction between texels, so the bilinear weights are worked out once per
  // rectangle instead of once per pixel; the texel maths is the sampler's.
  if (!tex || tex->Pixels.empty() || p.U != r.U || q.U != s.U || p.V != q.V || r.V != s.V) return false;
  const LongInt tw = tex->Width, th = tex->Height;
  const double px = double(HoldCoord(p.X)), py = double(HoldCoord(p.Y));
  const double w = double(HoldCoord(q.X)) - px, h = double(HoldCoord(r.Y)) - py;
  if (!(w > 0) || !(h > 0)) return false;
  // Texels per pixel, and the texel coordinate the sampler works out at pixel 0 (column or row).
  const double stepX = (double(q.U) - double(p.U)) * tw / w, stepY = (double(r.V) - double(p.V)) * th / h;
  const double offX = double(p.U) * tw - px, offY = double(p.V) * th - py;
  constexpr double kSlack = 1.0 / 1024;
  if (!(std::abs(stepX - 1) * (w + 1) < kSlack) || !(std::abs(stepY - 1) * (h + 1) < kSlack)) return false;
  if (!(std::abs(offX) < kMaxCoord) || !(std::abs(offY) < kMaxCoord)) return false;
  double fx = std::floor(offX), fy = std::floor(offY);
  LongWord wx = LongWord(ZDRound(Single((offX - fx) * 256.0))),
           wy = LongWord(ZDRound(Single((offY - fy) * 256.0)));
  // A full weight on the next texel is that texel alone.
  if (wx >= 256) fx += 1, wx = 0;
  if (wy >= 256) fy += 1, wy = 0;
  const LongInt dx = LongInt(fx), dy = LongInt(fy);
  const TZDColor color = p.Color;
  const TZDColor* texels = tex->Pixels.data();
  if (color == 0xFFFFFFFFu && wx == 0 && wy == 0) {
    if (blend == zbAdditive)
      AddTexelsAligned(tex, dx, dy, c0, c1, r0, r1);
    else
      CopyTexelsAligned(tex, dx, dy, c0, c1, r0, r1, blend);
    return true;
  }
  for (LongInt y = r0; y < r1; ++y) {
    const TZDColor* row0 = texels + size_t(std::clamp(y + dy, 0, th - 1)) * size_t(tw);
    const TZDColor* row1 = texels + size_t(std::clamp(y + dy + 1, 0, th - 1)) * size_t(tw);
    TZDColor* row = FPixels.data() + size_t(y) * size_t(Width);
    for (LongInt x = c0; x < c1; ++x) {
      const LongInt x0 = std::clamp(x + dx, 0, tw - 1), x1 = std::clamp(x + dx + 1, 0, tw - 1);
      TZDColor texel = row0[x0];
      const TZDColor c10 = row0[x1], c01 = row1[x0], c11 = row1[x1];
      if (wx == 0 && wy == 0) {
      } else if (texel == c10 && texel == c01 && texel == c11) {
      } else {
        const TZDColor c00 = texel;
        texel = 0;
        for (int sh = 0; sh < 32; sh += 8) {
          const LongWord top = ((256 - wx) * Ch(c00, sh) + wx * Ch(c10, sh)) >> 8;
          const LongWord bottom = ((256 - wx) * Ch(c01, sh) + wx * Ch(c11, sh)) >> 8;
          texel |= ((top * (256 - wy) + bottom * wy) >> 8) << sh;
        }
      }
      // A transparent source leaves the pixel as it is in every blend but none.
      if ((texel >> 24) == 0 && blend != zbNone) continue;
      BlendInto(row[x], MulColor(texel, color), blend);
    }
  }
  return true;
}

void TZDRendererSoft::CopyTexelsAligned(TZDTextureSoft* tex, LongInt dx, LongInt dy, LongInt c0, LongInt c1,
                                        LongInt r0, LongInt r1, TZDBlend blend) {
  // Pixel x of row y takes texel (x + dx, y + dy) alone, held to the texture's edge: a picture shown at
  // its own size (a video frame on a window of its size). Inside the texture the row is copied (blend
  // none) or copied where the texels are opaque (alpha and multiply: SoftBlend gives an opaque texel
  // as it is), four pixels at a time; a transparent or partly transparent run, and the pixels past the
  // texture's edge, go through SoftBlend itself.
  const LongInt tw = tex->Width, th = tex->Height;
  const TZDColor* texels = tex->Pixels.data();
  const LongInt in0 = std::clamp(-dx, c0, c1), in1 = std::clamp(tw - dx, in0, c1);
  for (LongInt y = r0; y < r1; ++y) {
    const TZDColor* trow = texels + size_t(std::clamp(y + dy, 0, th - 1)) * size_t(tw);
    TZDColor* row = FPixels.data() + size_t(y) * size_t(Width);
    auto one = [&](LongInt x) { row[x] = SoftBlend(row[x], trow[std::clamp(x + dx, 0, tw - 1)], blend); };
    for (LongInt x = c0; x < in0; ++x) one(x);
    LongInt x = in0;
#ifdef __SSE2__
    const __m128i alpha = _mm_set1_epi32(int(0xFF000000u));
    if (blend == zbNone) {
      for (; x + 4 <= in1; x += 4)
        _mm_storeu_si128(
            reinterpret_cast<__m128i*>(row + x),
            _mm_or_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(trow + x + dx)), alpha));
    } else {
      for (; x + 4 <= in1; x += 4) {
        const __m128i t = _mm_loadu_si128(reinterpret_cast<const __m128i*>(trow + x + dx));
        if (_mm_movemask_epi8(_mm_cmpeq_epi32(_mm_and_si128(t, alpha), alpha)) != 0xFFFF) {
          for (LongInt k = 0; k < 4; ++k) one(x + k);
          continue;
        }
        _mm_storeu_si128(reinterpret_cast<__m128i*>(row + x), t);
      }
    }
#else
    if (blend == zbNone)
      for (; x < in1; ++x) row[x] = trow[x + dx] | 0xFF000000u;
#endif
    for (; x < c1; ++x) one(x);
  }
}

void TZDRendererSoft::AddTexelsAligned(TZDTextureSoft* tex, LongInt dx, LongInt dy, LongInt c0, LongInt c1,
                                       LongInt r0, LongInt r1) {
  // Pixel x of row y takes texel (x + dx, y + dy) alone, held to the texture's edge. An opaque texel
  // adds its channels with saturation (SoftBlend's additive rule at alpha 255: (t * 255 + 127) / 255
  // is t), four pixels at a time where all four are opaque and inside the texture; every other pixel
  // goes through SoftBlend itself.
  const LongInt tw = tex->Width, th = tex->Height;
  const TZDColor* texels = tex->Pixels.data();
  const LongInt in0 = std::clamp(-dx, c0, c1), in1 = std::clamp(tw - dx, in0, c1);
  for (LongInt y = r0; y < r1; ++y) {
    const TZDColor* trow = texels + size_t(std::clamp(y + dy, 0, th - 1)) * size_t(tw);
    TZDColor* row = FPixels.data() + size_t(y) * size_t(Width);
    auto one = [&](LongInt x) {
      row[x] = SoftBlend(row[x], trow[std::clamp(x + dx, 0, tw - 1)], zbAdditive);
    };
    for (LongInt x = c0; x < in0; ++x) one(x);
    LongInt x = in0;
#ifdef __SSE2__
    const __m128i alpha = _mm_set1_epi32(int(0xFF000000u));
    for (; x + 4 <= in1; x += 4) {
      const __m128i t = _mm_loadu_si128(reinterpret_cast<const __m128i*>(trow + x + dx));
      if (_mm_movemask_epi8(_mm_cmpeq_epi32(_mm_and_si128(t, alpha), alpha)) != 0xFFFF) {
        for (LongInt k = 0; k < 4; ++k) one(x + k);
        continue;
      }
      auto* d = reinterpret_cast<__m128i*>(row + x);
      _mm_storeu_si128(d, _mm_or_si128(_mm_adds_epu8(_mm_loadu_si128(d), t), alpha));
    }
#endif
    for (; x < c1; ++x) one(x);
  }
}

void TZDRendererSoft::DrawTriangle(const TZDVertex& a, const TZDVertex& b0, const TZDVertex& c0,
                                   const LongInt* snapped, TZDTextureSoft* tex, TZDColor sharedTexel,
                                   TZDBlend blend, LongInt rowFrom, LongInt rowTo) {
  const TZDVertex* pb = &b0;
  const TZDVertex* pc = &c0;
  Int64 ax = snapped[0], ay = snapped[1], bx = snapped[2], by = snapped[3], cx = snapped[4], cy = snapped[5];
  Int64 area = (bx - ax) * (cy - ay) - (by - ay) * (cx - ax);
  if (area == 0) return;
  if (area < 0) {
    std::swap(pb, pc);
    std::swap(bx, cx);
    std::swap(by, cy);
    area = -area;
  }
  const TZDVertex& b = *pb;
  const TZDVertex& c = *pc;
  // The columns and rows whose pixel centres lie within the triangle's extent, inside the frame and
  // the band: a thin triangle between two centres draws nothing.
  const Int64 minX = std::max<Int64>(0, FirstCentreFrom(std::min({ax, bx, cx})));
  const Int64 maxX = std::min<Int64>(Width - 1, LastCentreTo(std::max({ax, bx, cx})));
  const Int64 minY = std::max<Int64>(rowFrom, FirstCentreFrom(std::min({ay, by, cy})));
  const Int64 maxY = std::min<Int64>(rowTo - 1, LastCentreTo(std::max({ay, by, cy})));
  if (maxX < minX || maxY < minY) return;

  const bool flat = a.Color == b.Color && a.Color == c.Color;
  const bool uniformUV = a.U == b.U && a.U == c.U && a.V == b.V && a.V == c.V;
  TZDColor flatColor = 0;
  const TZDColor uniformTexel = uniformUV ? sharedTexel : 0;
  if (uniformUV) {
    flatColor = MulColor(uniformTexel, a.Color);
    if (flat && (flatColor >> 24) == 0) return;
  }
  // Edge b→c weights a, c→a weights b, a→b weights c.
  const Int64 bias0 = TopLeft(bx, by, cx, cy) ? 0 : -1;
  const Int64 bias1 = TopLeft(cx, cy, ax, ay) ? 0 : -1;
  const Int64 bias2 = TopLeft(ax, ay, bx, by) ? 0 : -1;
  const Int64 sx0 = -(cy - by) * kSub, sx1 = -(ay - cy) * kSub, sx2 = -(by - ay) * kSub;
  const Int64 sy0 = (cx - bx) * kSub, sy1 = (ax - cx) * kSub, sy2 = (bx - ax) * kSub;
  const Int64 px0 = minX * kSub + kSub / 2, py0 = minY * kSub + kSub / 2;
  Int64 row0 = Orient(bx, by, cx, cy, px0, py0);
  Int64 row1 = Orient(cx, cy, ax, ay, px0, py0);
  Int64 row2 = Orient(ax, ay, bx, by, px0, py0);
  const Single invA = 1.0f / Single(area);
  const Int64 lastK = maxX - minX;
  // Channels the three corners share come out as that value (the weights add up to one, far from a
  // rounding step); only the others are interpolated per pixel. An anti-aliased fringe varies in
  // alpha alone.
  const TZDColor differ = (a.Color ^ b.Color) | (a.Color ^ c.Color);
  bool varying[4];
  LongWord varyingMask = 0;
  for (int k = 0; k < 4; ++k) {
    varying[k] = ((differ >> (k * 8)) & 0xFFu) != 0;
    if (varying[k]) varyingMask |= 0xFFu << (k * 8);
  }
  const TZDColor fixedChannels = a.Color & ~varyingMask;
  Single ca[4], cb[4], cc[4];
  ChannelsOf(a.Color, ca);
  ChannelsOf(b.Color, cb);
  ChannelsOf(c.Color, cc);
#ifdef __SSE2__
  // Four pixels at a time for an untextured shaded triangle in the alpha, multiply or additive blend.
  // Inside the triangle every edge value lies between 0 and the area, so below 2^52 it converts to a
  // double exactly and from there to the same single as the scalar loop's conversion.
  const bool quadPath = uniformTexel == 0xFFFFFFFFu && area < (Int64(1) << 52) &&
                        (blend == zbAlpha || blend == zbMultiply || blend == zbAdditive);
  const bool additive = blend == zbAdditive;
  TQuadShade quad(sx0, sx1, sx2, invA, ca, cb, cc, varyingMask, fixedChannels);
#endif
  TEdgeWalk e0(row0 + bias0, sx0, sy0), e1(row1 + bias1, sx1, sy1), e2(row2 + bias2, sx2, sy2);
  for (Int64 y = minY; y <= maxY; ++y, e0.NextRow(), e1.NextRow(), e2.NextRow()) {
    // A triangle covers one run of each row: the columns where all three edge values (plus their
    // fill-rule bias) stay at or above zero, worked out per edge instead of tested pixel by pixel.
    Int64 kLo = 0, kHi = lastK;
    e0.Narrow(kLo, kHi);
    e1.Narrow(kLo, kHi);
    e2.Narrow(kLo, kHi);
    TZDColor* rowPx = FPixels.data() + size_t(y) * size_t(Width);
    if (kLo <= kHi) {
      const Int64 start = minX + kLo, end = minX + kHi + 1;
      if (flat && uniformUV && (blend == zbAlpha || blend == zbMultiply)) {
        BlendSpanAlpha(rowPx + start, LongInt(end - start), flatColor);
      } else if (flat && uniformUV) {
        for (Int64 x = start; x < end; ++x) BlendInto(rowPx[x], flatColor, blend);
      } else {
        Int64 w0 = row0 + sx0 * kLo, w1 = row1 + sx1 * kLo, w2 = row2 + sx2 * kLo;
#ifdef __SSE2__
        if (uniformUV) {
          Int64 x = start;
          // A run of one or two pixels (the rows of a thin triangle) costs less pixel by pixel below,
          // in the same arithmetic, than setting up four lanes.
          if (quadPath && end - start > 2) {
            quad.Start(w0, w1, w2);
            for (; x + 4 <= end; x += 4) quad.Blend4(rowPx + x, additive);
            if (x < end && x + 4 <= Width)
              quad.BlendPart(rowPx + x, LongInt(end - x), additive);
            else if (x < end)
              quad.BlendTail(rowPx + x, LongInt(end - x), additive);
            x = end;
          }
          // The four channels at once, in the same single-precision steps as the loop below, and
          // RoundByte's rounding and clamping (a NaN comes out as 0 there too).
          const __m128 vca = _mm_loadu_ps(ca), vcb = _mm_loadu_ps(cb), vcc = _mm_loadu_ps(cc);
          const __m128 magic = _mm_set1_ps(12582912.0f), zero = _mm_setzero_ps(), top = _mm_set1_ps(255.0f);
          for (; x < end; ++x) {
            const Single l0 = Single(w0) * invA, l1 = Single(w1) * invA, l2 = Single(w2) * invA;
            __m128 v =
                _mm_add_ps(_mm_add_ps(_mm_mul_ps(_mm_set1_ps(l0), vca), _mm_mul_ps(_mm_set1_ps(l1), vcb)),
                           _mm_mul_ps(_mm_set1_ps(l2), vcc));
            v = _mm_sub_ps(_mm_add_ps(v, magic), magic);
            v = _mm_min_ps(_mm_max_ps(v, zero), top);
            __m128i bytes = _mm_cvttps_epi32(v);
            bytes = _mm_packs_epi32(bytes, bytes);
            bytes = _mm_packus_epi16(bytes, bytes);
            const TZDColor vc = (LongWord(_mm_cvtsi128_si32(bytes)) & varyingMask) | fixedChannels;
            BlendInto(rowPx[x], MulColor(uniformTexel, vc), blend);
            w0 += sx0;
            w1 += sx1;
            w2 += sx2;
          }
        }
        for (Int64 x = uniformUV ? end : start; x < end; ++x) {
#else
        for (Int64 x = start; x < end; ++x) {
#endif
          const Single l0 = Single(w0) * invA, l1 = Single(w1) * invA, l2 = Single(w2) * invA;
          TZDColor vc = fixedChannels;
          for (int k = 0; k < 4; ++k)
            if (varying[k]) vc |= LongWord(RoundByte(l0 * ca[k] + l1 * cb[k] + l2 * cc[k])) << (k * 8);
          const TZDColor texel =
              uniformUV ? uniformTexel
                        : ZDSoftSample(tex, l0 * a.U + l1 * b.U + l2 * c.U, l0 * a.V + l1 * b.V + l2 * c.V);
          BlendInto(rowPx[x], MulColor(texel, vc), blend);
          w0 += sx0;
          w1 += sx1;
          w2 += sx2;
        }
      }
    }
    row0 += sy0;
    row1 += sy1;
    row2 += sy2;
  }
}

}  // namespace zp
