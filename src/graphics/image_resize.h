// Resizing of a TFastBitmap in place: the bilinear spread for any new size and the box average for
// shrinking, and a single bilinear sample of a canvas.
#pragma once

#include "graphics/color_conversion.h"

namespace zp {

class TFastBitmap;
class TFastCanvas;

// h below 1 keeps the aspect ratio (trunc(sH / sW x w)). Same size: nothing. aspectRows takes
// trunc(h / w x sW) source rows (the source height of the destination's aspect), else every row; noBlend
// fills each span with the upper-left neighbour's colour. The last source column and row reach the
// destination's edges, so an enlarged picture has no empty border. Raises ECritical for an empty source
// or a non-positive width.
void ResizeImage(TFastBitmap* fb, LongInt w, LongInt h, bool aspectRows = true, bool noBlend = false);
// Box average when shrinking in both directions; otherwise ResizeImage(fb, w, h, true, false).
void FasterResizeImage(TFastBitmap* fb, LongInt w, LongInt h);
// Bilinear sample at a fractional position from the four pixels around it; fourth byte 0.
TColor CanvasResample(TFastCanvas* canvas, Single x, Single y);

}  // namespace zp
