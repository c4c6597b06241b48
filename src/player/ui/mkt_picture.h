// The marketplace tab's picture routines: a PNG or JPEG file read at a reduced size (covers and
// screenshots), the reduced pixels made into a texture of the toolkit, and the two rectangle routines
// that place a picture in a box (the whole picture with bars, or the box filled and the overflow cut).
//
// MktDecodePicture runs on worker threads and touches nothing shared; MakeTexture runs on the GUI thread.
#pragma once

#include <vector>

#include "gui/controls/control.h"

namespace zp {

// A reduced picture: W x H words 0xAARRGGBB, rows from the top, each row left to right. Empty: W = H = 0.
struct TMktPixels {
  LongInt W = 0;
  LongInt H = 0;
  std::vector<TZDColor> Pixels;
};

// The largest picture the tab decodes: a side of at most 16,384 pixels and at most 64 megapixels.
constexpr LongInt MKT_MAX_PICTURE_SIDE = 16384;
constexpr Int64 MKT_MAX_PICTURE_PIXELS = Int64(64) * 1000 * 1000;

// Reads the file as PNG when its extension, in lower case, is ".png", else as JPEG. The size comes from
// the header first; a picture above the limits is logged and refused before any pixel memory is taken.
// step = max(1, ceil(max(width, height) / maxSide)); the result is (width div step) x (height div step)
// and its pixel (x, y) is the source's pixel (x * step, y * step), alpha included. The file is decoded
// row by row and only every step-th row is kept. Raises ECritical for a missing file, bad data or a
// refused size.
TMktPixels MktDecodePicture(const UnicodeString& path, LongInt maxSide);

// A W x H texture of the control's renderer holding the pixels; nullptr for an empty buffer, a control
// without a surface or a surface without a renderer. A failure on the way is logged and gives nullptr.
TZDTexture* MakeTexture(TZDControl* control, const TMktPixels& pixels);

// The w x h picture scaled to fit r whole, centred (bars where the shapes differ); r itself when w or
// h is not positive.
TZDRect FitRect(const TZDRect& r, LongInt w, LongInt h);
// Texture coordinates (0..1) that fill r with the w x h picture without distortion, the overflow cut
// evenly on both sides; (0, 0, 1, 1) when w or h is not positive.
TZDRect CoverUV(const TZDRect& r, LongInt w, LongInt h);

}  // namespace zp
