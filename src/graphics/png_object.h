// TPngObject: a 24-bit picture with an optional 8-bit alpha plane, read and written as PNG through
// libpng. The pixel buffer loads and saves PNG files through it; the image routines count and reduce
// its colours through the alpha rows.
#pragma once

#include <functional>
#include <vector>

#include "foundation/base/object.h"
#include "foundation/base/types.h"
#include "graphics/color_conversion.h"

namespace zp {

class TStream;

// The largest picture a decoder accepts: a side of at most 16384 pixels and at most 2^26 pixels
// (256 MiB at 4 bytes per pixel). A file that claims more raises instead of allocating.
constexpr Int64 MAX_PICTURE_SIDE = 16384;
constexpr Int64 MAX_PICTURE_PIXELS = Int64(1) << 26;
// Raises ECritical when w x h is outside those bounds or negative.
void CheckPictureSize(Int64 w, Int64 h);

// Decodes a PNG into memory that alloc(w, h) hands out (w x h x 4 bytes, rows top first), each pixel as
// the bytes alpha, blue, green, red (the pixel buffer's layout; alpha 255 where the file has none), with
// the same transforms as TPngObject::LoadFromBytes. Raises ECritical as LoadFromBytes does; alloc is
// called only for sizes within the bounds, and the memory may be half written when a later part fails.
// 8-bit RGB (without tRNS) and RGBA files stored row after row take a fast path of their own
// (graphics/png_fast_decode.h) that gives the same pixels; every other file, and any flaw, goes through
// libpng.
void DecodePNGToABGR(const Byte* data, size_t size, const std::function<Byte*(LongInt w, LongInt h)>& alloc);
// The libpng decode alone, with DecodePNGToABGR's contract (the tests compare the fast path with it).
void DecodePNGToABGRWithLibpng(const Byte* data, size_t size,
                               const std::function<Byte*(LongInt w, LongInt h)>& alloc);

class TPngObject : public TObject {
  ZP_CLASS(TPngObject, TObject)
 public:
  // 0 = transparent, 255 = opaque; one byte per pixel, row by row from the top. Present only when its
  // length is width x height.
  TBytes AlphaPlane;

  // A new picture of w x h (pixels 0); colour type 6 (truecolour with alpha) also gets an opaque alpha
  // plane. The bit depth is accepted and not used.
  static TPngObject* CreateBlank(LongInt colorType, LongInt bitDepth, LongInt w, LongInt h);

  LongInt GetWidth() const { return FWidth; }
  LongInt GetHeight() const { return FHeight; }
  // Resizes the colour pixels (content lost, pixels 0); the alpha plane is left as it is.
  void SetSize(LongInt w, LongInt h);
  void CreateAlpha();
  void RemoveTransparency();
  bool HasAlphaPlane() const;
  // nullptr when y is outside the picture, the plane is absent or the width is not positive.
  Byte* GetAlphaScanline(LongInt y);
  // Colour words (red in the low byte, fourth byte 0); outside the picture: 0, and writes are dropped.
  TColor GetPixel(LongInt x, LongInt y) const;
  // Row y's colour words (GetPixel of x = 0 .. width - 1); nil outside the picture.
  const LongWord* GetPixelRow(LongInt y) const {
    return y < 0 || y >= FHeight ? nullptr
                                 : FPixels.data() + static_cast<size_t>(y) * static_cast<size_t>(FWidth);
  }
  void SetPixel(LongInt x, LongInt y, TColor c);
  // Copies size, pixels and alpha plane.
  void Assign(const TPngObject& source);

  // Reads a PNG from the stream's position; the picture is replaced only when the whole file decoded.
  // Every file loads with a present alpha plane (255 where the file has no alpha). Raises ECritical
  // with libpng's message for bad data and for pictures beyond the bounds above.
  void LoadFromStream(TStream* stream);
  void LoadFromBytes(const Byte* data, size_t size);
  // Writes an 8-bit RGBA PNG: alpha from the plane when present, else opaque.
  void SaveToStream(TStream* stream) const;
  std::string SaveToBytes() const;
  void LoadFromFile(const UnicodeString& fileName);
  // Written atomically (".tmp", then renamed into place).
  void SaveToFile(const UnicodeString& fileName) const;

 private:
  LongInt FWidth = 0;
  LongInt FHeight = 0;
  std::vector<LongWord> FPixels;
};

}  // namespace zp
