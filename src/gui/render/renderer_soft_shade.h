// The software renderer's per-pixel shading of shaded, untextured triangles, shared by its files: edge
// functions, the fill rule, and four pixels shaded at a time.
#pragma once

#include <algorithm>
#include <cstring>

#include "gui/core/draw_list.h"

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace zp::softshade {

inline Int64 Orient(Int64 px, Int64 py, Int64 qx, Int64 qy, Int64 sx, Int64 sy) {
  return (qx - px) * (sy - py) - (qy - py) * (sx - px);
}
inline Int64 FloorDiv(Int64 a, Int64 b) {  // b > 0
  return a >= 0 ? a / b : -((-a + b - 1) / b);
}

// Narrows [lo, hi] to the steps j where w + step * j >= 0.
inline void NarrowToStep(Int64 w, Int64 step, Int64& lo, Int64& hi) {
  if (step == 0) {
    if (w < 0) hi = lo - 1;
  } else if (step > 0) {
    lo = std::max(lo, -FloorDiv(w, step));
  } else {
    hi = std::min(hi, FloorDiv(w, -step));
  }
}
// The column path takes triangles with at most this many pixel columns that are at least this many
// times as tall as they are wide (below that, finding each column's rows costs more than the rows).
constexpr Int64 kColumnPathMaxColumns = 4;
constexpr Int64 kColumnPathRowsPerColumn = 3;

inline bool TopLeft(Int64 px, Int64 py, Int64 qx, Int64 qy) {
  return (py == qy && px < qx) || qy < py;
}
inline LongWord Ch(TZDColor c, int shift) {
  return (c >> shift) & 0xFFu;
}
// The four channels of a colour (blue, green, red, alpha) as singles.
inline void ChannelsOf(TZDColor c, Single* out) {
#ifdef __SSE2__
  const __m128i zero = _mm_setzero_si128();
  const __m128i bytes = _mm_cvtsi32_si128(int(c));
  _mm_storeu_ps(out, _mm_cvtepi32_ps(_mm_unpacklo_epi16(_mm_unpacklo_epi8(bytes, zero), zero)));
#else
  for (int k = 0; k < 4; ++k) out[k] = Single(Ch(c, k * 8));
#endif
}

#ifdef __SSE2__
// Four neighbouring pixels of a shaded, untextured triangle: the corner weights, the channels and their
// rounding in the scalar loop's single-precision steps and order, lane by lane, then SoftBlend's integer
// blend in 16-bit lanes ((x + 1 + (x shr 8)) shr 8 is x div 255 below 65,535). The four pixels are the
// next ones along a row, or, made with the edges' row steps, the next ones down a column.
struct TQuadShade {
  TQuadShade(Int64 sx0, Int64 sx1, Int64 sx2, Single invA, const Single* ca, const Single* cb,
             const Single* cc, LongWord varyingMask, TZDColor fixedChannels)
      : Sx{sx0, sx1, sx2} {
    Step[0] = _mm_set1_epi64x(4 * sx0);
    Step[1] = _mm_set1_epi64x(4 * sx1);
    Step[2] = _mm_set1_epi64x(4 * sx2);
    InvA = _mm_set1_ps(invA);
    for (int k = 0; k < 4; ++k) {
      Ca[k] = _mm_set1_ps(ca[k]);
      Cb[k] = _mm_set1_ps(cb[k]);
      Cc[k] = _mm_set1_ps(cc[k]);
    }
    VaryingMask = varyingMask;
    Keep = _mm_set1_epi32(int(varyingMask));
    Fixed = _mm_set1_epi32(int(fixedChannels));
  }
  // The edge values at the first pixel of a run.
  void Start(Int64 w0, Int64 w1, Int64 w2) {
    const Int64 w[3] = {w0, w1, w2};
    for (int e = 0; e < 3; ++e) {
      W[e][0] = _mm_set_epi64x(w[e] + Sx[e], w[e]);
      W[e][1] = _mm_set_epi64x(w[e] + 3 * Sx[e], w[e] + 2 * Sx[e]);
    }
  }
  // Pixels 0 .. n - 1 (n below 4) through a copy, so nothing past them is read or written.
  void BlendTail(TZDColor* p, LongInt n, bool additive) {
    TZDColor tmp[4] = {0, 0, 0, 0};
    std::memcpy(tmp, p, size_t(n) * 4);
    Blend4(tmp, additive);
    std::memcpy(p, tmp, size_t(n) * 4);
  }
  // The weight of one corner at the four pixels: edge value (0 .. 2^52) to double exactly, to single
  // rounded once, times the reciprocal area.
  __m128 Weight(int e) const {
    const __m128i magicI = _mm_set1_epi64x(0x4330000000000000LL);
    const __m128d magicD = _mm_set1_pd(4503599627370496.0);
    const __m128d lo = _mm_sub_pd(_mm_castsi128_pd(_mm_or_si128(W[e][0], magicI)), magicD);
    const __m128d hi = _mm_sub_pd(_mm_castsi128_pd(_mm_or_si128(W[e][1], magicI)), magicD);
    return _mm_mul_ps(_mm_movelh_ps(_mm_cvtpd_ps(lo), _mm_cvtpd_ps(hi)), InvA);
  }
  // The four pixels d blended with their colours; the edge values move on four pixels.
  [[gnu::always_inline]] __m128i Shade(__m128i d, bool additive) {
    const __m128 l0 = Weight(0), l1 = Weight(1), l2 = Weight(2);
    const __m128 magic = _mm_set1_ps(12582912.0f), zero = _mm_setzero_ps(), top = _mm_set1_ps(255.0f);
    __m128i src = _mm_setzero_si128();
    for (int k = 0; k < 4; ++k) {
      // A channel the corners share comes from Fixed.
      if (!((VaryingMask >> (k * 8)) & 0xFFu)) continue;
      __m128 v = _mm_add_ps(_mm_add_ps(_mm_mul_ps(l0, Ca[k]), _mm_mul_ps(l1, Cb[k])), _mm_mul_ps(l2, Cc[k]));
      v = _mm_sub_ps(_mm_add_ps(v, magic), magic);
      v = _mm_min_ps(_mm_max_ps(v, zero), top);
      src = _mm_or_si128(src, _mm_slli_epi32(_mm_cvttps_epi32(v), k * 8));
    }
    src = _mm_or_si128(_mm_and_si128(src, Keep), Fixed);
    for (int e = 0; e < 3; ++e) {
      W[e][0] = _mm_add_epi64(W[e][0], Step[e]);
      W[e][1] = _mm_add_epi64(W[e][1], Step[e]);
    }
    const __m128i zero16 = _mm_setzero_si128(), one = _mm_set1_epi16(1), bias = _mm_set1_epi16(127);
    const __m128i full = _mm_set1_epi16(255);
    auto half = [&](__m128i s16, __m128i d16) {
      // Each pixel's alpha in all four of its lanes.
      __m128i a = _mm_shufflelo_epi16(s16, _MM_SHUFFLE(3, 3, 3, 3));
      a = _mm_shufflehi_epi16(a, _MM_SHUFFLE(3, 3, 3, 3));
      __m128i x = _mm_add_epi16(_mm_mullo_epi16(s16, a), bias);
      if (!additive) x = _mm_add_epi16(x, _mm_mullo_epi16(d16, _mm_sub_epi16(full, a)));
      x = _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(x, one), _mm_srli_epi16(x, 8)), 8);
      if (additive) x = _mm_min_epi16(_mm_add_epi16(x, d16), full);
      return x;
    };
    const __m128i lo = half(_mm_unpacklo_epi8(src, zero16), _mm_unpacklo_epi8(d, zero16));
    const __m128i hi = half(_mm_unpackhi_epi8(src, zero16), _mm_unpackhi_epi8(d, zero16));
    return _mm_or_si128(_mm_packus_epi16(lo, hi), _mm_set1_epi32(int(0xFF000000u)));
  }
  // keep > 0: only pixels 0 .. keep - 1 change.
  [[gnu::always_inline]] void Blend4(TZDColor* p, bool additive, LongInt keep = 0) {
    const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i out = Shade(d, additive);
    if (keep == 0) {
      _mm_storeu_si128(reinterpret_cast<__m128i*>(p), out);
      return;
    }
    // Pixels keep..3 are not the run's: they are written back as they were (the same row, so the same
    // thread, and nothing between the read and the write).
    const __m128i lane = _mm_setr_epi32(0, 1, 2, 3);
    const __m128i mine = _mm_cmplt_epi32(lane, _mm_set1_epi32(int(keep)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p),
                     _mm_or_si128(_mm_and_si128(mine, out), _mm_andnot_si128(mine, d)));
  }
  // Pixels 0 .. n - 1 (n below 4) of a row that has four pixels from p on: read four, write back the
  // ones past the run unchanged.
  void BlendPart(TZDColor* p, LongInt n, bool additive) { Blend4(p, additive, n); }
  // Pixels 0 .. n - 1 (n from 1 to 4) of a column, stride pixels apart; only those are read and written.
  [[gnu::always_inline]] void BlendColumn(TZDColor* p, LongInt stride, LongInt n, bool additive) {
    if (n == 4) {
      const __m128i out =
          Shade(_mm_setr_epi32(int(p[0]), int(p[stride]), int(p[2 * stride]), int(p[3 * stride])), additive);
      p[0] = TZDColor(_mm_cvtsi128_si32(out));
      p[stride] = TZDColor(_mm_cvtsi128_si32(_mm_srli_si128(out, 4)));
      p[2 * stride] = TZDColor(_mm_cvtsi128_si32(_mm_srli_si128(out, 8)));
      p[3 * stride] = TZDColor(_mm_cvtsi128_si32(_mm_srli_si128(out, 12)));
      return;
    }
    alignas(16) TZDColor px[4] = {0, 0, 0, 0};
    for (LongInt i = 0; i < n; ++i) px[i] = p[i * stride];
    _mm_store_si128(reinterpret_cast<__m128i*>(px),
                    Shade(_mm_load_si128(reinterpret_cast<const __m128i*>(px)), additive));
    for (LongInt i = 0; i < n; ++i) p[i * stride] = px[i];
  }
  Int64 Sx[3];
  LongWord VaryingMask;
  __m128i W[3][2];
  __m128i Step[3];
  __m128 InvA;
  __m128 Ca[4], Cb[4], Cc[4];
  __m128i Keep, Fixed;
};
#endif

}  // namespace zp::softshade
