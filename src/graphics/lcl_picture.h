// The thin picture classes of the classic widget sets, over our own codecs: a bitmap with scan lines
// (24 or 32 bits a pixel, rows from the top, bytes blue, green, red[, alpha]) and a canvas with a
// re-entrant lock, pixel access, rectangles and drawing of other pictures; a JPEG picture
// (TurboJPEG); a PNG picture (TPngObject); and a picture that holds any of them and loads a file by
// its extension. They exist so that the image routines that take these classes work unchanged.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "foundation/objects/better_object.h"
#include "foundation/platform/critical_section.h"
#include "graphics/color_conversion.h"

namespace zp {

class TPngObject;
class TGraphic;
class TBitmap;

ZP_EXCEPTION(EInvalidGraphic, Exception);
// An operation the picture's current kind does not allow.
ZP_EXCEPTION(EInvalidOperation, Exception);

enum TPenStyle : Byte { psSolid, psClear };

constexpr TColor clBlack = TColor(0x000000);
constexpr TColor clWhite = TColor(0xFFFFFF);

// The drawing surface of a bitmap. Colours are colour words (red in the low byte). Lock and Unlock
// nest on one thread and keep other threads out of the pixels. OnChange, when set, is told once after
// each drawing call (SetPixel, FillRect, Rectangle, Draw); writes through scan lines tell nothing.
class TCanvas {
 public:
  explicit TCanvas(TBitmap* owner);
  ~TCanvas();
  TCanvas(const TCanvas&) = delete;
  TCanvas& operator=(const TCanvas&) = delete;

  void Lock();
  void Unlock();
  LongInt LockCount() const { return FLocks; }

  // Outside the bitmap: reads give clBlack, writes are dropped.
  TColor GetPixel(LongInt x, LongInt y) const;
  void SetPixel(LongInt x, LongInt y, TColor c);
  // Fills [left, right) × [top, bottom) with the brush colour.
  void FillRect(LongInt left, LongInt top, LongInt right, LongInt bottom);
  // The brush fills the rectangle; a solid pen draws its one-pixel outline. The default pen is clear
  // (a fresh bitmap's Rectangle leaves only brush pixels).
  void Rectangle(LongInt left, LongInt top, LongInt right, LongInt bottom);
  // Draws a picture with its top-left corner at (x, y), clipped to the bitmap.
  void Draw(LongInt x, LongInt y, TGraphic* graphic);

  struct {
    TColor Color = clWhite;
  } Brush;
  struct {
    TColor Color = clBlack;
    TPenStyle Style = psClear;
  } Pen;
  std::function<void()> OnChange;

 private:
  void PutPixel(LongInt x, LongInt y, TColor c);
  void Changed() {
    if (OnChange) OnChange();
  }
  TBitmap* FOwner;
  mutable TCLXCriticalSection FLock;
  LongInt FLocks = 0;
};

class TGraphic : public TBetterObject {
  ZP_CLASS(TGraphic, TBetterObject)
 public:
  virtual LongInt GetWidth() const = 0;
  virtual LongInt GetHeight() const = 0;
  bool Empty() const { return GetWidth() <= 0 || GetHeight() <= 0; }
  // The colour word of a pixel (clBlack outside), and its alpha (255 for pictures without one).
  virtual TColor PixelColor(LongInt x, LongInt y) const = 0;
  virtual Byte PixelAlpha(LongInt, LongInt) const { return 255; }
  virtual void LoadFromFile(const UnicodeString& fileName) = 0;
  virtual void SaveToFile(const UnicodeString& fileName) = 0;
  // Takes the pixels of another picture; a kind it cannot take raises EConvertError.
  virtual void Assign(TGraphic* source) = 0;
};

class TBitmap : public TGraphic {
  ZP_CLASS(TBitmap, TGraphic)
 public:
  TBitmap();
  ~TBitmap() override;
  LongInt GetWidth() const override { return FWidth; }
  LongInt GetHeight() const override { return FHeight; }
  // New size; the pixels become 0 (black, alpha 0).
  void SetSize(LongInt w, LongInt h);
  void SetWidth(LongInt w) { SetSize(w, FHeight); }
  void SetHeight(LongInt h) { SetSize(FWidth, h); }
  TPixelFormat GetPixelFormat() const { return FFormat; }
  // pf24bit or pf32bit (any other format is held as 32 bits); the pixels are converted, alpha 255
  // where 24-bit pixels grow a fourth byte.
  void SetPixelFormat(TPixelFormat format);
  LongInt BytesPerPixel() const { return FFormat == pf24bit ? 3 : 4; }
  // Row y, top first (nullptr outside the picture).
  Byte* ScanLine(LongInt y);
  const Byte* ScanLine(LongInt y) const;
  TCanvas* Canvas() { return FCanvas.get(); }

  TColor PixelColor(LongInt x, LongInt y) const override;
  Byte PixelAlpha(LongInt x, LongInt y) const override;
  // ".bmp" (24/32-bit or palette files) and, by content, PNG and JPEG files.
  void LoadFromFile(const UnicodeString& fileName) override;
  // A 32-bit Windows bitmap file, written atomically.
  void SaveToFile(const UnicodeString& fileName) override;
  // A bitmap is copied with its format; any other picture arrives as 24 bits (32 with alpha for PNG).
  void Assign(TGraphic* source) override;

 private:
  LongInt FWidth = 0, FHeight = 0;
  TPixelFormat FFormat = pf32bit;
  std::vector<Byte> FBits;
  std::unique_ptr<TCanvas> FCanvas;
};

class TJPEGImage : public TGraphic {
  ZP_CLASS(TJPEGImage, TGraphic)
 public:
  LongInt GetWidth() const override { return FWidth; }
  LongInt GetHeight() const override { return FHeight; }
  TColor PixelColor(LongInt x, LongInt y) const override;
  void LoadFromFile(const UnicodeString& fileName) override;
  void LoadFromBytes(const Byte* data, size_t size);
  // Compressed at CompressionQuality, written atomically.
  void SaveToFile(const UnicodeString& fileName) override;
  std::string SaveToBytes() const;
  void Assign(TGraphic* source) override;

  LongInt CompressionQuality = 75;

 private:
  LongInt FWidth = 0, FHeight = 0;
  std::vector<Byte> FRGBA;
};

// A PNG picture: TPngObject's pixels and alpha plane.
class TPortableNetworkGraphic : public TGraphic {
  ZP_CLASS(TPortableNetworkGraphic, TGraphic)
 public:
  TPortableNetworkGraphic();
  ~TPortableNetworkGraphic() override;
  LongInt GetWidth() const override;
  LongInt GetHeight() const override;
  TColor PixelColor(LongInt x, LongInt y) const override;
  Byte PixelAlpha(LongInt x, LongInt y) const override;
  void LoadFromFile(const UnicodeString& fileName) override;
  void SaveToFile(const UnicodeString& fileName) override;
  void Assign(TGraphic* source) override;
  TPngObject* Png() const { return FPng.get(); }

 private:
  std::unique_ptr<TPngObject> FPng;
};

// Holds one picture of any kind (owned).
class TPicture : public TBetterObject {
  ZP_CLASS(TPicture, TBetterObject)
 public:
  ~TPicture() override;
  TGraphic* Graphic() const { return FGraphic; }
  // Takes ownership of graphic (the old one is freed).
  void SetGraphic(TGraphic* graphic);
  // ".jpg"/".jpeg" → JPEG, ".png" → PNG, ".bmp" → bitmap; another extension raises EInvalidGraphic.
  // The picture is replaced only when the file loaded.
  void LoadFromFile(const UnicodeString& fileName);
  LongInt Width() const { return FGraphic ? FGraphic->GetWidth() : 0; }
  LongInt Height() const { return FGraphic ? FGraphic->GetHeight() : 0; }

 private:
  TGraphic* FGraphic = nullptr;
};

// Helpers of the image routines that only create, copy and convert these pictures.
// A new w × h bitmap of that format, filled by Rectangle(0, 0, w, h) with the default brush and pen.
TBitmap* CreateBlankBitmap(LongInt w, LongInt h, TPixelFormat format);
TBitmap* CopyCreateBitmap(TGraphic* graphic);
// A copy made while both canvases are locked.
TBitmap* DuplicateBitmap(TBitmap* b);
TJPEGImage* GetJPEGFromBitmap(TBitmap* b);
void SaveAsJPEG(TBitmap* b, const UnicodeString& fileName);
// A new bitmap of the JPEG picture; with keep false the JPEG picture is freed.
TBitmap* JPEGToBitmap(TJPEGImage* jpeg, bool keep);
TBitmap* JPEGToBitmap_MT(TJPEGImage* jpeg, bool keep);
void LockCanvasIfNeeded(TCanvas* canvas);
void UnlockCanvasIfNeeded(TCanvas* canvas);
// Never built: raises "unimplemented".
void FocusPNG(TPngObject* png, LongInt x, LongInt y);
// Resizes the bitmap in place (through the 32-bit pixel buffer's resizing); h below 1 keeps the
// aspect ratio.
void ResizeImage(TBitmap* b, LongInt w, LongInt h);
// Resizes the JPEG picture in place through a bitmap.
void ResizeImage(TJPEGImage* jpeg, LongInt w, LongInt h);
// Every file of the folder matching fileSpec is loaded as JPEG, resized and saved under its name.
void ResizeImages(const UnicodeString& folder, const UnicodeString& fileSpec, LongInt w, LongInt h);

}  // namespace zp
