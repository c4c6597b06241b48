// The pixel buffer's conversions with the classic picture classes.
#include <cstring>

#include "foundation/base/exceptions.h"
#include "foundation/base/tick_count.h"
#include "foundation/platform/paths.h"
#include "graphics/fast_bitmap.h"
#include "graphics/lcl_picture.h"
#include "graphics/png_object.h"

namespace zp {

namespace {

// Holds a canvas lock for the life of the scope, so an exception from Allocate or ScanLine still
// unlocks it. The canvas must outlive the scope.
class TLockScope {
 public:
  explicit TLockScope(TCanvas* c) : FCanvas(c) { FCanvas->Lock(); }
  ~TLockScope() { FCanvas->Unlock(); }
  TLockScope(const TLockScope&) = delete;
  TLockScope& operator=(const TLockScope&) = delete;

 private:
  TCanvas* FCanvas;
};

}  // namespace

void TFastBitmap::FromBitmap(TBitmap* bitmap) {
  if (!bitmap) return;
  // The 24-bit case leaves before the lock below is taken, because FromBitmap24 takes its own.
  if (bitmap->GetPixelFormat() == pf24bit) {
    FromBitmap24(bitmap);
    return;
  }
  TLockScope lock(bitmap->Canvas());
  Allocate(bitmap->GetWidth(), bitmap->GetHeight());
  // Has to come before the first ScanLine, as the loop steps four bytes per source pixel.
  bitmap->SetPixelFormat(pf32bit);
  SetPixelFormat(xpf32bit);
  for (LongInt y = 0; y < Height; ++y) {
    const Byte* src = bitmap->ScanLine(y);
    Byte* dst = GetScanline(y);
    for (LongInt x = 0; x < Width; ++x) {
      LongWord w;
      std::memcpy(&w, src + size_t(x) * 4, 4);
      // On a little-endian machine this moves each byte up one place and drops the fourth: bytes
      // 10, 20, 30, 255 become 0, 10, 20, 30.
      w <<= 8;
      std::memcpy(dst + size_t(x) * 4, &w, 4);
    }
  }
}

void TFastBitmap::FromBitmap24(TBitmap* bitmap) {
  if (!bitmap) return;
  TLockScope lock(bitmap->Canvas());
  Allocate(bitmap->GetWidth(), bitmap->GetHeight());
  SetPixelFormat(xpf32bit);
  for (LongInt y = 0; y < Height; ++y) {
    const Byte* src = bitmap->ScanLine(y);
    for (LongInt x = 0; x < Width; ++x) {
      const Byte* p = src + size_t(x) * 3;
      // The top byte of this colour is 0, so SetPixels stores alpha 0 whether or not HasAlpha is
      // set.
      Canvas->SetPixels(x, y, TColor(LongWord(p[0]) << 16 | LongWord(p[1]) << 8 | p[2]));
    }
  }
}

void TFastBitmap::FromJPEG(TJPEGImage* jpeg) {
  TOwned<TBitmap> b(JPEGToBitmap(jpeg, true));
  FromBitmap(b.get());
}

void TFastBitmap::FromPicture(TPicture* picture) {
  if (!picture || !picture->Graphic()) throw ECritical(u"picture graphic is nil");
  TGraphic* g = picture->Graphic();
  // A graphic of none of the three classes leaves the bitmap unchanged and raises nothing.
  if (auto* png = dynamic_cast<TPortableNetworkGraphic*>(g))
    FromPNG(png->Png());
  else if (auto* b = dynamic_cast<TBitmap*>(g))
    FromBitmap(b);
  else if (auto* j = dynamic_cast<TJPEGImage*>(g))
    FromJPEG(j);
}

TBitmap* TFastBitmap::ToBitmap() const {
  TOwned<TBitmap> b(CreateBlankBitmap(Width, Height, pf32bit));
  // Declared after b, so on an exception the canvas is unlocked before the bitmap is freed.
  TLockScope lock(b->Canvas());
  for (LongInt y = 0; y < Height; ++y) {
    const Byte* src = GetScanline(y);
    Byte* dst = b->ScanLine(y);
    for (LongInt x = 0; x < Width; ++x) {
      LongWord w;
      std::memcpy(&w, src + size_t(x) * 4, 4);
      // Rotates the alpha byte from first to last place: bytes 40, 10, 20, 30 become 10, 20, 30,
      // 40.
      w = w >> 8 | w << 24;
      std::memcpy(dst + size_t(x) * 4, &w, 4);
    }
  }
  return b.release();
}

void TFastBitmap::AssignToControl(TGraphic* target) const {
  if (!target) throw ECritical(u"no picture to assign the pixel buffer to");
  TOwned<TBitmap> b(ToBitmap());
  target->Assign(b.get());
}

void TFastBitmap::AssignToPicture(TPicture* picture) const {
  if (!picture) throw ECritical(u"no picture to assign the pixel buffer to");
  picture->SetGraphic(ToBitmap());
}

void TFastBitmap::LoadFromFile_JPG_Guarantee(const UnicodeString& name, LongInt tries) {
  for (LongInt attempt = 1; attempt <= tries; ++attempt) {
    try {
      LoadFromFile_JPG(name);
      return;
    } catch (...) {
      // With tries at 3, the third failure leaves here as the same exception, after at most two
      // waits. A missing file is tried again at once.
      if (attempt >= tries) throw;
      // A file being written by another program gets a second to finish.
      if (FileExistsEx(name)) Sleep(1000);
    }
  }
}

}  // namespace zp
