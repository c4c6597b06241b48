// The image routines that take the picture classes: cropping and per-pixel effects on bitmaps, a PNG
// picture to a bitmap, the JPEG conversion command and the colour matrix into a bitmap or a picture.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "foundation/base/exceptions.h"
#include "foundation/base/sysutils.h"
#include "foundation/threads/gui_queue.h"
#include "graphics/fast_bitmap.h"
#include "graphics/image_routines.h"
#include "graphics/lcl_picture.h"
#include "graphics/png_object.h"

namespace zp {

namespace {

// A bitmap's canvas lock held for a scope.
class TBitmapLock {
 public:
  // Needs a bitmap that is not null and that outlives the lock, so the routines below call Checked
  // before they create one.
  explicit TBitmapLock(TBitmap* b) : FCanvas(b->Canvas()) { FCanvas->Lock(); }
  ~TBitmapLock() { FCanvas->Unlock(); }
  TBitmapLock(const TBitmapLock&) = delete;
  TBitmapLock& operator=(const TBitmapLock&) = delete;

 private:
  TCanvas* FCanvas;
};

TBitmap* Checked(TBitmap* b) {
  if (!b) throw ECritical(u"no bitmap given");
  return b;
}

// Runs f(p) on the 4 bytes of every pixel of the rectangle clipped to the 32-bit bitmap.
template <class F>
void EachPixel(TBitmap* b, LongInt x1, LongInt y1, LongInt x2, LongInt y2, F f) {
  // Relies on the caller having set 32 bits a pixel. A rectangle beside the bitmap ends here, and
  // one above or below it runs no row.
  const LongInt xa = std::max<LongInt>(x1, 0), xb = std::min(x2, b->GetWidth() - 1);
  if (xa > xb) return;
  for (LongInt y = std::max<LongInt>(y1, 0); y <= std::min(y2, b->GetHeight() - 1); ++y) {
    Byte* p = b->ScanLine(y) + size_t(xa) * 4;
    for (LongInt x = xa; x <= xb; ++x, p += 4) f(p);
  }
}

template <class F>
void EachPixel(TBitmap* b, F f) {
  EachPixel(b, 0, 0, b->GetWidth() - 1, b->GetHeight() - 1, f);
}

}  // namespace

TBitmap* NewCrop(TBitmap* source, LongInt x1, LongInt y1, LongInt x2, LongInt y2) {
  Checked(source);
  if (x2 < x1 || y2 < y1) throw ECritical(u"crop rectangle is inverted");
  TOwned<TBitmap> result(CreateBlankBitmap(x2 - x1 + 1, y2 - y1 + 1, pf32bit));
  // Declared after the holder, so that on an error the canvas is unlocked before the bitmap is
  // freed. On success the released bitmap is still alive when the unlock happens.
  TBitmapLock lockResult(result.get());
  TBitmapLock lockSource(source);
  // Changes the caller's bitmap to 32 bits and leaves it so, because the rows are copied in units
  // of four bytes.
  source->SetPixelFormat(pf32bit);
  const LongInt xa = std::max<LongInt>(x1, 0), xb = std::min(x2, source->GetWidth() - 1);
  if (xa <= xb)
    for (LongInt y = std::max<LongInt>(y1, 0); y <= std::min(y2, source->GetHeight() - 1); ++y)
      std::memcpy(result->ScanLine(y - y1) + size_t(xa - x1) * 4, source->ScanLine(y) + size_t(xa) * 4,
                  size_t(xb - xa + 1) * 4);
  return result.release();
}

void Darken(TBitmap* b, LongInt x1, LongInt y1, LongInt x2, LongInt y2, Single factor) {
  Checked(b);
  // Written as a negated range so that a NaN factor, for which both comparisons are false, is
  // rejected too.
  if (!(factor >= 0 && factor <= 1)) throw ECritical(u"darken factor outside 0..1");
  TBitmapLock lock(b);
  b->SetPixelFormat(pf32bit);
  const double k = factor;
  EachPixel(b, x1, y1, x2, y2, [k](Byte* p) {
    // With factor 0.5 a byte of 200 becomes 100. As the factor is at most 1, the result always
    // fits in a byte.
    for (int i = 0; i < 4; ++i) p[i] = static_cast<Byte>(Round(p[i] * k));
  });
}

void RemoveColor(TBitmap* b) {
  Checked(b);
  TBitmapLock lock(b);
  b->SetPixelFormat(pf32bit);
  EachPixel(b, [](Byte* p) {
    if (p[0] != p[1] || p[1] != p[2]) std::memset(p, 0, 4);
  });
}

void NegativeImage(TBitmap* b) {
  Checked(b);
  TBitmapLock lock(b);
  b->SetPixelFormat(pf32bit);
  EachPixel(b, [](Byte* p) {
    // Applying the routine twice restores the picture.
    for (int i = 0; i < 3; ++i) p[i] = static_cast<Byte>(255 - p[i]);
  });
}

void AddBlend(TBitmap* b, TBitmap* other) {
  Checked(b);
  if (!other) throw ECritical(u"no bitmap to blend");
  TBitmapLock lock(b);
  TBitmapLock lockOther(other);
  // Checked before b changes its format, so a bitmap that is too small leaves b as it was.
  if (other->GetWidth() < b->GetWidth() || other->GetHeight() < b->GetHeight())
    throw ECritical(u"the blended bitmap is smaller than the bitmap");
  b->SetPixelFormat(pf32bit);
  // Only the colour bytes of the other bitmap are read, at its own pixel size.
  const size_t step = size_t(other->BytesPerPixel());
  for (LongInt y = 0; y < b->GetHeight(); ++y) {
    Byte* p = b->ScanLine(y);
    const Byte* q = other->ScanLine(y);
    // The two pointers advance by different steps, since other keeps its own format. The sum is
    // formed as an int, so 200 + 100 reaches min as 300 and is stored as 255.
    for (LongInt x = 0; x < b->GetWidth(); ++x, p += 4, q += step)
      for (int i = 0; i < 3; ++i) p[i] = static_cast<Byte>(std::min(255, p[i] + q[i]));
  }
}

void RemoveColorTotalWhite(TBitmap* b, LongInt tolerance, Single low, Single high) {
  Checked(b);
  TBitmapLock lock(b);
  b->SetPixelFormat(pf32bit);
  // The limits become byte values once, before the pixel loop: 0.85 and 0.95 give 217 and 242,
  // both included.
  const Int64 lo = Round(static_cast<double>(low) * 255), hi = Round(static_cast<double>(high) * 255);
  EachPixel(b, [&](Byte* p) {
    const int c0 = p[0], c1 = p[1], c2 = p[2];
    const bool off = std::abs(c0 - c1) > tolerance || std::abs(c0 - c2) > tolerance ||
                     std::abs(c1 - c2) > tolerance || c1 < lo || c1 > hi;
    if (off) {
      std::memset(p, 0, 4);
    } else {
      p[0] = p[1] = p[2] = 255;
      p[3] = 0;
    }
  });
}

void Invert(TBitmap* b, LongInt x1, LongInt y1, LongInt x2, LongInt y2) {
  Checked(b);
  TBitmapLock lock(b);
  b->SetPixelFormat(pf32bit);
  EachPixel(b, x1, y1, x2, y2, [](Byte* p) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<Byte>(255 - p[i]);
  });
}

void TotalWhiteAndTotalBlack(TBitmap* b) {
  Checked(b);
  // The copy must be made first, because the next call overwrites b with its mask.
  TOwned<TBitmap> d(DuplicateBitmap(b));
  // No lock is held here; each of the called routines takes its own.
  RemoveColorTotalWhite(b, 0, 0.6f, 1.0f);
  NegativeImage(d.get());
  // On the negative, bytes 217 to 242 stand for 13 to 38 in the picture, so this mask selects the
  // dark near greys.
  RemoveColorTotalWhite(d.get(), 1, 0.85f, 0.95f);
  // Adding the masks acts as an "or": a pixel is white if either mask has 255 there, and black if
  // both have 0.
  AddBlend(b, d.get());
}

void GobbleBlack(TBitmap* b) {
  Checked(b);
  TBitmapLock lock(b);
  TCanvas* c = b->Canvas();
  // Stopping one short of the last row and column keeps the x + 1 and y + 1 neighbours inside. A
  // bitmap less than 3 pixels wide or high is left alone.
  for (LongInt y = 1; y <= b->GetHeight() - 2; ++y)
    for (LongInt x = 1; x <= b->GetWidth() - 2; ++x) {
      const TColor own = c->GetPixel(x, y);
      // A pixel is written back with the colour just read, so earlier writes do not change the
      // colours that later comparisons see.
      if (c->GetPixel(x + 1, y) != own || c->GetPixel(x, y + 1) != own || c->GetPixel(x + 1, y + 1) != own)
        c->SetPixel(x, y, own);
    }
}

TBitmap* PNGToBMP(TPngObject* png) {
  if (!png) throw ECritical(u"no PNG picture given");
  TOwned<TFastBitmap> fb(New<TFastBitmap>());
  fb->FromPNG(png);
  // The pixel buffer is only an intermediate step and is freed on return; the new bitmap goes to
  // the caller.
  return fb->ToBitmap();
}

void Tcmd_JpegToBitmap::Init() {
  inherited::Init();
  throw Exception(u"unimplemented");
}

void Tcmd_JpegToBitmap::DoExecute() {
  Synchronize([this] { Result = JPEGToBitmap_MT(Jpeg, Keep); });
}

TBitmap* JPEGToBitmap_TS(TJPEGImage* jpeg, bool keep) {
  TOwned<Tcmd_JpegToBitmap> c(New<Tcmd_JpegToBitmap>());
  c->Jpeg = jpeg;
  c->Keep = keep;
  c->Start();
  c->WaitFor(-1);
  TBitmap* result = c->Result;
  c->Result = nullptr;
  return result;
}

void TGiantColorMatrix::RetrieveBitmap(TBitmap* bitmap) const {
  if (!bitmap) throw ECritical(u"no bitmap given");
  TOwned<TBitmap> t(CreateBlankBitmap(width, height, pf24bit));
  {
    // The lock covers only the drawing; its block ends before Assign reads the temporary bitmap.
    // The target is not touched until the matrix has been drawn completely.
    TBitmapLock lock(t.get());
    for (LongInt y = 0; y < height; ++y)
      for (LongInt x = 0; x < width; ++x) t->Canvas()->SetPixel(x, y, GetPixels(x, y).ToColor(1));
  }
  bitmap->Assign(t.get());
}

void TGiantColorMatrix::RetrieveBitmap(TPicture* picture) const {
  if (!picture) throw ECritical(u"no picture given");
  TOwned<TBitmap> b(New<TBitmap>());
  RetrieveBitmap(b.get());
  // Releasing the holder means this routine no longer frees the bitmap once it is handed to the
  // picture. An error while drawing comes earlier, and the holder then frees it.
  picture->SetGraphic(b.release());
}

}  // namespace zp
