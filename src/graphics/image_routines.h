// The image routine library on raw pixel memory and TFastBitmap: pixel pointers, cropping, per-pixel
// effects, a per-pixel minimum, the accumulating colour matrix, a PNG-to-raw-colour-words command and
// the picture size of a JPEG file.
#pragma once

#include <vector>

#include "foundation/commands/command.h"
#include "graphics/color_conversion.h"

namespace zp {

class TFastBitmap;
class TPngObject;

// Three bytes as a colour word (fourth byte 0), and back.
TColor GetColorFromPointer(const Byte* p);
void SetColorToPointer(Byte* p, TColor c);
Byte GetAlphaFromPointer(const Byte* p);
void SetAlphaToPointer(Byte* p, Single a);
// The colour at p; with an alpha pointer also its alpha (the byte round(alpha x 255)).
void SetGiantColorToPointer(const TGiantColor& gc, Byte* p, Byte* alpha = nullptr);
TGiantColor ColorToGiantColor(TColor c);
TGiantColor SmallColorToGiantColor(const TSmallColor& s);
TColor GiantColorToColor(const TGiantColor& gc);
TColor RBSwap(TColor c);
// Colour of pixel (x, y) of raw data of the given depth; nil data gives a red/blue test gradient.
// Raises Exception "unimplemented bits depth - " + depth for depths other than 1, 8, 16, 24 and 32.
TColor PointerToColor(LongInt x, LongInt y, LongInt width, LongInt height, const Byte* data,
                      LongInt bitsPerPixel);

// A new (x2 - x1 + 1) x (y2 - y1 + 1) picture of the rectangle (caller owns); pixels outside the
// source are 0. Raises ECritical for an inverted rectangle.
TFastBitmap* NewCrop(TFastBitmap* source, LongInt x1, LongInt y1, LongInt x2, LongInt y2);
// Memory bytes 0-2 of each pixel: grey within tolerance and byte 1 within low..high (0..1) becomes
// 255, 255, 255 with byte 3 = 0; anything else all zero.
void RemoveColorTotalWhite(TFastBitmap* b, LongInt tolerance, Single low, Single high);
// Blue, green and red inverted in the rectangle (corners included, clipped to the picture); alpha kept.
void Invert(TFastBitmap* b, LongInt x1, LongInt y1, LongInt x2, LongInt y2, bool unused = false);
// Per pixel, the darkest (HSL lightness) of the pictures; all of the first one's size. Caller owns.
TFastBitmap* Minimum(const std::vector<TFastBitmap*>& pictures);

struct TGiantColorMatrix {
  LongInt height = 0;
  LongInt width = 0;
  std::vector<std::vector<TGiantColor>> rows;

  void Init(LongInt w, LongInt h);
  void Clear(const TGiantColor& c);
  // Outside the matrix: black with alpha 1.
  TGiantColor GetPixels(LongInt x, LongInt y) const;
  void SetPixels(LongInt x, LongInt y, const TGiantColor& c);
  void AddPoint(Single x, Single y, const TGiantColor& c);
  // The matrix as an opaque-free 24-bit picture (ToColor(1) per cell) into the bitmap.
  void RetrieveBitmap(TFastBitmap* bitmap) const;
};

// Writes the PNG file's pixels as raw colour words (4 bytes, red lowest), rows top first, no header.
class Tcmd_PngToRAw : public TCommand {
  ZP_CLASS(Tcmd_PngToRAw, TCommand)
 public:
  UnicodeString Source;
  UnicodeString Destination;
  void InitExpense() override;

 protected:
  void DoExecute() override;
};

// Runs a Tcmd_PngToRAw from source to destination and waits for it; its error reaches the caller.
void PNGToRaw(const UnicodeString& source, const UnicodeString& destination);

// Width and height of a ".jpg" file (extension compared in lower case) from its header; false for
// any other extension, w and h then unchanged.
bool GetImageFileDimensions(const UnicodeString& fileName, LongInt& w, LongInt& h);
bool GetImageFileDimensions_JPG(const UnicodeString& fileName, LongInt& w, LongInt& h);

}  // namespace zp
