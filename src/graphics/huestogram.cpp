/*
 * Sorts a picture's pixels into nine hue bins, weighs each pixel by saturation times lightness and
 * picks the two heaviest bins as its colours. FromFastBitmap fills Bins only; CalcPrimes then
 * derives Total, Primary and Secondary from them and has to run before GetResult can report the
 * new picture. LoadFromStream calls CalcPrimes itself, because the stored record holds the bins
 * and their sum but not the two colours.
 */
#include "graphics/huestogram.h"

#include <cmath>
#include <vector>

#include "foundation/base/exceptions.h"
#include "foundation/base/sysutils.h"
#include "foundation/platform/stream.h"
#include "foundation/streams/stream_routines.h"
#include "graphics/fast_bitmap.h"

namespace zp {

const TColor HueBinColors[9] = {TColor(0x0000FF), TColor(0x007FFF), TColor(0x00FFFF),
                                TColor(0x00FF00), TColor(0xFFFF00), TColor(0xFF0000),
                                TColor(0xFF009F), TColor(0xFF00FF), TColor(0xFFFFFF)};

void THuestogram::Init() {
  inherited::Init();
  for (int i = 0; i < 9; ++i) {
    Bins[i].Color = HueBinColors[i];
    Bins[i].Weight = 0;
  }
  Total = 0;
}

void THuestogram::FromFastBitmap(TFastBitmap* bitmap) {
  Init();
  Single binHue[9];
  for (int k = 0; k < 9; ++k) {
    THSLnativefloatColor hsl;
    hsl.FromRGB(ColorToNativeFloatRGB(HueBinColors[k]));
    binHue[k] = hsl.h;
  }
  // The whole picture is converted at once by the frame conversion (vector code; a large picture is
  // split over the global multi-queue's workers while this thread waits), then binned pixel by pixel in
  // the same order as before, so the sums come out the same.
  TFastCanvas* c = bitmap->Canvas;
  // A negative size counts as 0, since it would wrap to a huge number in the size_t product below.
  const LongInt w = bitmap->Width > 0 ? bitmap->Width : 0, h = bitmap->Height > 0 ? bitmap->Height : 0;
  std::vector<TColor> colors(static_cast<size_t>(w) * static_cast<size_t>(h));
  for (LongInt y = 0; y < h; ++y)
    for (LongInt x = 0; x < w; ++x)
      colors[static_cast<size_t>(y) * static_cast<size_t>(w) + static_cast<size_t>(x)] = c->GetPixels(x, y);
  std::vector<THSLnativefloatColor> hsl(colors.size());
  ColorsToHSL(colors.data(), hsl.data(), static_cast<NativeInt>(colors.size()));
  for (const THSLnativefloatColor& p : hsl) {
    const bool grey = p.s < 0.1f;
    int best = 0;
    double bestDist = 0;
    for (int k = 0; k < 9; ++k) {
      // A grey pixel may have saturation 0, so it gets a fixed distance in place of the division;
      // its bin is set to 8 after the loop anyway. On equal distances the lower bin index wins.
      const double d = grey ? 1e8 : std::fabs(static_cast<double>(binHue[k]) - p.h) / p.s;
      if (k == 0 || d < bestDist) {
        best = k;
        bestDist = d;
      }
    }
    if (grey || p.l < 0.1f) best = 8;
    // Saturation 0.8 with lightness 0.5 adds 0.4; a pixel with saturation 0 adds nothing to bin 8.
    Bins[best].Weight += static_cast<double>(p.s) * static_cast<double>(p.l);
  }
}

void THuestogram::CalcPrimes() {
  int candidate = 8;
  Single sum = 0;
  for (int i = 0; i < 9; ++i) {
    sum = static_cast<Single>(static_cast<double>(sum) + Bins[i].Weight);
    if (Bins[i].Weight > 0) candidate = i;
  }
  Total = sum;
  // Bin 8 needs no turn here: with any weight it is already the candidate, and without weight it
  // cannot win. Weights of 5 in bin 2 and 3 in bin 5 start with candidate 5 and end with 2, and
  // bin 5 becomes the secondary. With all weights 0 the result is bin 8, then bin 0.
  for (int j = 0; j < 8; ++j)
    if (Bins[j].Weight > Bins[candidate].Weight) candidate = j;
  int secondary = -1;
  for (int j = 0; j < 9; ++j) {
    if (j == candidate) continue;
    if (secondary < 0 || Bins[j].Weight > Bins[secondary].Weight) secondary = j;
  }
  Primary = TColor(Bins[candidate].Color);
  Secondary = TColor(Bins[secondary].Color);
}

THueResult THuestogram::GetResult() const {
  return {TColor(Primary | 0xFF000000u), TColor(Secondary | 0xFF000000u)};
}

void THuestogram::SaveToStream(TStream* stream) const {
  double sum = 0;
  for (const auto& b : Bins) {
    Stream_GuaranteeWrite(stream, &b, sizeof(b));
    // Summed afresh from the bins, because Total is still 0 when FromFastBitmap has run without
    // CalcPrimes.
    sum += b.Weight;
  }
  Stream_GuaranteeWrite(stream, &sum, sizeof(sum));
}

void THuestogram::LoadFromStream(TStream* stream) {
  for (auto& b : Bins) {
    // Read into a scratch record so that a short read keeps the bin's previous contents.
    THuestogramRecord r;
    try {
      Stream_GuaranteeRead(stream, &r, sizeof(r));
      b = r;
    } catch (const Exception&) {
    }
  }
  double sum = 0;
  try {
    Stream_GuaranteeRead(stream, &sum, sizeof(sum));
  } catch (const Exception&) {
    sum = 0;
  }
  Total = sum;
  CalcPrimes();
}

UnicodeString THuestogram::Debug() const {
  UnicodeString s;
  for (const auto& b : Bins) s += IntToHex(Round(b.Weight), 4);
  return s;
}

}  // namespace zp
