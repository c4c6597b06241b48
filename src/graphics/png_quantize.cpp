/*
 * Counts the distinct colours of a PNG picture and reduces them by ordered dithering. ColorKey
 * packs a pixel and its alpha into one 32-bit key, and both counting functions collect such keys
 * in a hash set. QuantizePNG rewrites a picture in place, sending each channel through
 * DitherQuantize, which picks between neighbouring levels by the pixel's place in a repeating 12 x
 * 12 cell. AutoQuantizePNG joins the two: it dithers a fresh copy at one level count after
 * another, lets the colour count steer the next try, and assigns the copy to the caller's picture
 * at the end.
 */
#include "graphics/png_quantize.h"

#include <unordered_set>

#include "foundation/base/sysutils.h"
#include "graphics/image_routines.h"
#include "graphics/png_object.h"

namespace zp {

// One cell in nine.
const LongInt Pattern1[144] = {
    // clang-format off
    1, 0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    1, 0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    1, 0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    1, 0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0
    // clang-format on
};

// One cell in four.
const LongInt Pattern2[144] = {
    // clang-format off
    1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0
    // clang-format on
};

// Seven cells in sixteen.
const LongInt Pattern3[144] = {
    // clang-format off
    1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0,
    0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1,
    1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0,
    0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1,
    1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0,
    0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1,
    1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0,
    0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1,
    1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0,
    0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1,
    1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0,
    0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1
    // clang-format on
};

// The checkerboard.
const LongInt Pattern4[144] = {
    // clang-format off
    1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0,
    0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1,
    1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0,
    0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1,
    1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0,
    0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1,
    1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0,
    0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1,
    1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0,
    0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1,
    1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0,
    0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1
    // clang-format on
};

LongWord ColorKey(TPngObject* png, LongInt x, LongInt y) {
  const Byte* alpha = png->GetAlphaScanline(y);
  const LongWord a = alpha ? alpha[x] : 255;
  if (a == 0) return 0;
  // The shift pushes the top byte of the colour word out of the 32 bits, so only the low three
  // bytes count. Opaque black gives 0x000000FF and so stays distinct from the transparent key 0.
  return (LongWord(png->GetPixel(x, y)) << 8) | a;
}

LongInt CountPNGColors(TPngObject* png, LongInt limit) {
  // A hash set gives the same answer as a linear search of the keys found so far, without its cost.
  std::unordered_set<LongWord> keys;
  for (LongInt y = 0; y < png->GetHeight(); ++y)
    for (LongInt x = 0; x < png->GetWidth(); ++x) {
      if (!keys.insert(ColorKey(png, x, y)).second) continue;
      // Reaching the limit already counts as too many: with limit 256, a picture of 255 colours
      // returns 255 and one of 256 returns 257. The value 256 itself is not returned.
      if (static_cast<LongInt>(keys.size()) >= limit) return limit + 1;
    }
  return static_cast<LongInt>(keys.size());
}

LongInt GetPNGColors(TPngObject* png, std::vector<TColor>& colors) {
  colors.clear();
  std::unordered_set<LongWord> keys;
  for (LongInt y = 0; y < png->GetHeight(); ++y)
    for (LongInt x = 0; x < png->GetWidth(); ++x) {
      const LongWord k = ColorKey(png, x, y);
      if (!keys.insert(k).second) continue;
      // The entry stored is the whole key, with alpha in its low byte, not the word GetPixel
      // returned. Entries stand in order of first appearance, row by row.
      colors.push_back(TColor(k));
      if (colors.size() >= 254) return 254;
    }
  return static_cast<LongInt>(colors.size());
}

// Divides each gap between two levels into eight shades and imitates a shade by raising a share of
// the cells to the upper level. With 5 levels and value 0.4, steps is 32 and g is 13, so base is 1
// and sub is 5: the nine cells in sixteen where Pattern3 is 0 return 0.5, the others 0.25, on
// average about 0.39.
Single DitherQuantizeHalftone(LongInt x, LongInt y, Single value, LongInt levels) {
  if (levels < 2) levels = 2;
  const LongInt steps = (levels - 1) * 8;
  const auto g = static_cast<LongInt>(
      Round(static_cast<double>(static_cast<Single>(static_cast<double>(value) * steps))));
  const LongInt base = g / 8, sub = g % 8;
  // x and y must not be negative, or the remainder would index before the table.
  const LongInt i = (y % 12) * 12 + (x % 12);
  LongInt step = base;
  switch (sub) {
    case 0:
      break;
    case 1:
      step = Pattern1[i] == 1 ? base + 1 : base;
      break;
    case 2:
      step = Pattern2[i] == 1 ? base + 1 : base;
      break;
    case 3:
      step = Pattern3[i] == 1 ? base + 1 : base;
      break;
    case 4:
      // Half of the cells rise, those with an odd x + y. From here on the shares are the
      // complements of the earlier ones: 9/16, 3/4 and 8/9.
      step = (x + y) % 2 == 0 ? base : base + 1;
      break;
    case 5:
      step = Pattern3[i] == 0 ? base + 1 : base;
      break;
    case 6:
      step = Pattern2[i] == 0 ? base + 1 : base;
      break;
    case 7:
      step = Pattern1[i] == 0 ? base + 1 : base;
      break;
    default:
      // The remainder takes the sign of g, so a g of -3 gives sub -3 and lands here.
      step = 0;  // negative values
  }
  return static_cast<Single>(static_cast<double>(step) / (levels - 1));
}

Single DitherQuantize(LongInt x, LongInt y, Single value, LongInt levels) {
  return DitherQuantizeHalftone(x, y, value, levels);
}

// Works pixel by pixel without carrying an error to the neighbours, so the visiting order does not
// affect the result. The three colour channels use the same cell position, so equal channels with
// equal level counts stay equal and grey remains grey.
void QuantizePNG(TPngObject* png, LongInt levels0, LongInt levels1, LongInt levels2, LongInt alphaLevels,
                 bool, bool ditherAlpha) {
  for (LongInt y = 0; y < png->GetHeight(); ++y) {
    Byte* alphaRow = png->GetAlphaScanline(y);
    for (LongInt x = 0; x < png->GetWidth(); ++x) {
      TGiantColor gc = ColorToGiantColor(png->GetPixel(x, y));
      Single a = alphaRow ? static_cast<Single>(alphaRow[x] / 255.0) : 1.0f;
      gc.r = DitherQuantize(x, y, gc.r, levels0);
      gc.g = DitherQuantize(x, y, gc.g, levels1);
      gc.b = DitherQuantize(x, y, gc.b, levels2);
      // Without ditherAlpha the alpha is rounded to 0 or 1 and alphaLevels has no effect.
      a = ditherAlpha ? DitherQuantize(x, y, a, alphaLevels) : static_cast<Single>(Round(a));
      png->SetPixel(x, y, GiantColorToColor(gc));
      if (alphaRow)
        alphaRow[x] = static_cast<Byte>(std::clamp<Int64>(Round(static_cast<double>(a) * 255), 0, 255));
    }
  }
}

// Walks the level count n down and up with shrinking steps: down by 128, 32, 8 and 2 while the
// count is at or above maxColors, up by 64, 16, 4 and 1 while it is not above maxColors and n is
// below 256. The lambdas share n, step, c and first by reference.
void AutoQuantizePNG(TPngObject* png, LongInt maxColors, bool flag, bool ditherAlpha) {
  TOwned<TPngObject> copy(New<TPngObject>());
  LongInt n = 256, step = 128, c = 0;
  bool first = true;
  auto trial = [&](bool count) {
    // Each trial starts from the untouched picture; dithering the previous result again would add
    // up the losses of all earlier trials.
    copy->Assign(*png);
    QuantizePNG(copy.get(), n, n, n, 2, flag, ditherAlpha);
    if (count) c = CountPNGColors(copy.get(), 256);
  };
  auto search = [&] {
    copy->Assign(*png);
    c = CountPNGColors(copy.get(), 256);
    for (;;) {
      if (!first) n -= step;
      copy->Assign(*png);
      if (n > 0) {
        trial(true);
        // The first trial uses 256 levels, which return a channel value k/255 unchanged (g = 8k,
        // sub = 0). A picture that already has few enough colours therefore leaves here with its
        // colour channels intact and only its alpha reduced to two levels.
        if (first && c < maxColors) return;
        first = false;
        // The next pass goes down by the same step. If 256 and 128 are both too many, n becomes 0,
        // the trial is skipped, and the upward walk begins at 64.
        if (c >= maxColors) continue;
      }
      step /= 2;
      if (step < 1) {
        n -= 1;
        trial(false);
      } else {
        do {
          n += step;
          trial(true);
        } while (c <= maxColors && n < 256);
      }
      step /= 2;
      if (step == 0) return;
    }
  };
  // The picture takes the last dithering also when the search raises.
  try {
    search();
  } catch (...) {
    png->Assign(*copy);
    throw;
  }
  png->Assign(*copy);
}

}  // namespace zp
