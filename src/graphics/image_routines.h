// The image routine library on raw pixel memory, TFastBitmap and the bitmap picture class: pixel
// pointers, cropping, per-pixel effects, a per-pixel minimum, the accumulating colour matrix, a
// PNG-to-raw-colour-words command, PNG and JPEG pictures to bitmaps and the picture size of a JPEG file.
// The routines on TBitmap (image_routines_lcl.cpp) hold the bitmap's canvas lock while they work on its
// scan lines; rectangles include both corners and are clipped to the picture.
#pragma once

#include <vector>

#include "foundation/commands/command.h"
#include "graphics/color_conversion.h"

namespace zp {

class TFastBitmap;
class TPngObject;
class TBitmap;
class TJPEGImage;
class TPicture;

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

// ---- on the bitmap picture class (the effects set the bitmap to 32 bits a pixel first) ----

// A new 32-bit bitmap of the rectangle (caller owns), filled with the default brush where the
// rectangle leaves the source. Raises ECritical for an inverted rectangle.
TBitmap* NewCrop(TBitmap* source, LongInt x1, LongInt y1, LongInt x2, LongInt y2);
// Every byte of every pixel in the rectangle, the fourth included, becomes round(byte x factor).
// Raises ECritical for a factor outside 0..1.
void Darken(TBitmap* b, LongInt x1, LongInt y1, LongInt x2, LongInt y2, Single factor);
// Pixels whose three colour bytes are not all equal become 0 in all four bytes; greys stay.
void RemoveColor(TBitmap* b);
// Each colour byte c becomes 255 - c; the fourth byte stays.
void NegativeImage(TBitmap* b);
// Each colour byte of b becomes min(255, b + other) with the other's byte at the same place; b's fourth
// byte stays. Raises ECritical when other is missing or smaller than b.
void AddBlend(TBitmap* b, TBitmap* other);
// As on TFastBitmap: a white mask (fourth byte 0) of the grey pixels whose brightness lies in low..high.
void RemoveColorTotalWhite(TBitmap* b, LongInt tolerance, Single low, Single high);
// All four bytes of every pixel in the rectangle become 255 - byte.
void Invert(TBitmap* b, LongInt x1, LongInt y1, LongInt x2, LongInt y2);
// White where b holds an exact grey from 60 % brightness up, or a near grey (tolerance 1) from about 5 to
// 15 % (its negative within 85..95 %); everything else black; the fourth byte 0.
void TotalWhiteAndTotalBlack(TBitmap* b);
// Every inner pixel (not on the border) that differs from its right, lower or lower-right neighbour is
// written back through the canvas with its own colour (on a 32-bit bitmap its fourth byte becomes 255).
// The format is not changed.
void GobbleBlack(TBitmap* b);

// A new 32-bit bitmap of the PNG picture through a pixel buffer (caller owns).
TBitmap* PNGToBMP(TPngObject* png);

// The JPEG-to-bitmap conversion as a command on the background processor. Its set-up is not built:
// creating it raises Exception "unimplemented".
class Tcmd_JpegToBitmap : public TCommand {
  ZP_CLASS(Tcmd_JpegToBitmap, TCommand)
 public:
  void Init() override;
  TJPEGImage* Jpeg = nullptr;
  bool Keep = true;
  TBitmap* Result = nullptr;

 protected:
  // On the GUI thread: Result = JPEGToBitmap_MT(Jpeg, Keep).
  void DoExecute() override;
};

// Converts through a Tcmd_JpegToBitmap; as that command cannot be created it raises Exception
// "unimplemented", and the JPEG picture stays the caller's whatever keep says.
TBitmap* JPEGToBitmap_TS(TJPEGImage* jpeg, bool keep);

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
  // The same through a 24-bit bitmap that the bitmap or the picture then takes.
  void RetrieveBitmap(TBitmap* bitmap) const;
  void RetrieveBitmap(TPicture* picture) const;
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
