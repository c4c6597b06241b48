// Whole-picture operations of TFastBitmap: per-pixel effects in HSL space that also leave lightness
// statistics on the bitmap, canvas and picture re-sizing, resampling, a paste that grows the canvas,
// difference measures and the size-budgeted JPEG encoding that shrinks the picture until it fits.
// Everything but the motion picture runs on the calling thread; nobody else may touch the bitmap meanwhile.
#pragma once

#include <functional>

#include "graphics/color_conversion.h"
#include "graphics/fast_bitmap.h"

namespace zp {

class TStream;

struct TContrastResults {
  Single Min = 0;
  Single Range = 1;
};

enum TResampleStyle : Byte { rsNearest = 0, rsTrunc = 1, rsOffset = 2, rsVUWrap = 3, rsVUClamp = 4 };

// ---- per-pixel effects (alpha kept unless said otherwise) ----
void Effect_Saturation(TFastBitmap* b, Single factor);
void Effect_BlackAndWhite(TFastBitmap* b);
void Effect_SaturationFloor(TFastBitmap* b, Single threshold);
void Effect_LuminanceFloor(TFastBitmap* b, Single threshold);
// Pixels darker than the threshold become black with their hue and saturation; others are not written.
void Effect_LGate(TFastBitmap* b, Single threshold);
// Scales the lightness so that the brightest pixel reaches 1; returns that maximum (pixels unchanged
// when it is 0).
Single Effect_Normalize(TFastBitmap* b);
void Effect_Denormalize(TFastBitmap* b, Single factor);
// Stretches the lightness to 0..1; the result undoes it through Effect_ReverseAutoContrast. A picture
// of one lightness is left unchanged and gives (0, 1).
TContrastResults Effect_AutoContrast(TFastBitmap* b);
void Effect_ReverseAutoContrast(TFastBitmap* b, Single offset, Single scale);
void Effect_LBloom(TFastBitmap* b);
void Effect_MaskDetail(TFastBitmap* b);
// Negative x1/y1 become 0, a negative x2/y2 the last column/row.
void Effect_Invert(TFastBitmap* b, NativeInt x1, NativeInt y1, NativeInt x2, NativeInt y2);
void Effect_AddHalfSignedByte(TFastBitmap* b, TFastBitmap* other);
void Effect_SubtractHalfSignedByte(TFastBitmap* b, TFastBitmap* other);
void Effect_Difference(TFastBitmap* b, TFastBitmap* other, bool halveAverage, bool centroid);
// The picture becomes the grey motion picture of the two; leaves the largest and the average motion
// and the motion's centre (0..1) on b. Large pictures are worked in tiles on the background command
// processor (the caller waits). The two flags are accepted for call compatibility and not used.
void Effect_MotionDetect(TFastBitmap* b, TFastBitmap* other, bool unused1 = false, bool unused2 = false);

// ---- sizes ----
void ResizeCanvas(TFastBitmap* b, LongInt newWidth, LongInt newHeight, LongInt offsetX, LongInt offsetY,
                  TColor fill);
void ResizeCanvas(TFastBitmap* b, LongInt newWidth, LongInt newHeight, LongInt offsetX, LongInt offsetY,
                  TFastBitmap* fill);
// A new height of 0 keeps the aspect. Raises ECritical for a new width below 1, a negative height or a
// bitmap without pixels (the scale would divide by zero).
void ResizeImage(TFastBitmap* b, LongInt newWidth, LongInt newHeight, TResampleStyle style,
                 bool roundPosition);
// Grows the bitmap so that source pasted at the logical position (x, y) fits, then pastes without
// blending; the old content keeps its logical positions.
void Paste_AutoExpand(TFastCanvas* canvas, TFastBitmap* source, LongInt x, LongInt y);

// ---- resampling ----
Single ClampResample(Single v, Single size, Single limit);
TGiantColor ResamplePixel(const TFastCanvas* canvas, Single x, Single y, TResampleStyle style);

// ---- differences ----
// Raises ECritical "cannot sumDifferences when different dimensions" when the sizes differ.
Int64 SumDifferences(const TFastBitmap* a, const TFastBitmap* b);
// Raises ECritical for pictures without pixels.
Double SummarizeDifferences(const TFastBitmap* a, const TFastBitmap* b);

// ---- budgeted JPEG with shrinking ----
// Works on a copy: tries the budgeted encoding, and while it does not fit halves the width and the
// height in turn (an odd axis starts with the width) until a side is below 64 or 17 shrinks were made.
// onTry, when given, sees the size of every attempt.
using TBudgetTryEvent = std::function<void(LongInt width, LongInt height)>;
bool SaveToStreamBudgetedResized_JPG(const TFastBitmap* b, TStream* stream, Int64 budget, LongInt axis,
                                     Single tolerance, const TBudgetTryEvent& onTry = nullptr);

}  // namespace zp
