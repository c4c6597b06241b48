/*
 * Converts colours between raw bytes, colour words with red in the lowest byte and float colours
 * on a 0..1 scale, and uses these for whole-picture work. The cropping and masking routines first
 * bring the picture to 32 bits and then walk its scan lines in steps of four bytes. NewCrop and
 * Minimum build their result in an owning holder and release it to the caller at the end, so an
 * error on the way frees it. The colour matrix gathers float colours before they become a bitmap,
 * and the file routines turn a PNG into raw words or read a JPEG's size.
 */
#include "graphics/image_routines.h"

#include <cmath>
#include <cstring>

#include "foundation/base/exceptions.h"
#include "foundation/base/sysutils.h"
#include "foundation/platform/atomic_file.h"
#include "foundation/platform/stream.h"
#include "graphics/fast_bitmap.h"
#include "graphics/jpeg_codec.h"
#include "graphics/png_object.h"

namespace zp {

namespace {

// A pixel buffer's canvas lock held for a scope.
class TFastCanvasLock {
 public:
  // Keeps the canvas pointer so that the destructor unlocks the same canvas that was locked, also
  // on an early return or an exception. The bitmap must outlive this object.
  explicit TFastCanvasLock(TFastBitmap* b) : FCanvas(b->Canvas) { FCanvas->Lock(); }
  ~TFastCanvasLock() { FCanvas->Unlock(); }
  // A copy would unlock the same canvas a second time.
  TFastCanvasLock(const TFastCanvasLock&) = delete;
  TFastCanvasLock& operator=(const TFastCanvasLock&) = delete;

 private:
  TFastCanvas* FCanvas;
};

}  // namespace

TColor GetColorFromPointer(const Byte* p) {
  return TColor(LongWord(p[0]) | (LongWord(p[1]) << 8) | (LongWord(p[2]) << 16));
}

void SetColorToPointer(Byte* p, TColor c) {
  p[0] = Red(c);
  p[1] = Green(c);
  p[2] = Blue(c);
}

Byte GetAlphaFromPointer(const Byte* p) {
  return static_cast<Byte>(*p / 255);
}

// The rounded value is cut to its low byte and not clamped, so a has to lie within 0..1: 0.5 gives
// 128, but 2 gives 510 and stores 254. SetGiantColorToPointer clamps its alpha.
void SetAlphaToPointer(Byte* p, Single a) {
  *p = static_cast<Byte>(static_cast<Int64>(Round(static_cast<double>(a) * 255)) & 0xFF);
}

void SetGiantColorToPointer(const TGiantColor& gc, Byte* p, Byte* alpha) {
  SetColorToPointer(p, GiantColorToColor(gc));
  if (alpha) *alpha = static_cast<Byte>(std::clamp<Int64>(Round(static_cast<double>(gc.a) * 255), 0, 255));
}

TGiantColor ColorToGiantColor(TColor c) {
  return TGiantColor(static_cast<Single>(Red(c) / 255.0), static_cast<Single>(Green(c) / 255.0),
                     static_cast<Single>(Blue(c) / 255.0), 1);
}

TGiantColor SmallColorToGiantColor(const TSmallColor& s) {
  return TGiantColor(static_cast<Single>(s.r / 255.0), static_cast<Single>(s.g / 255.0),
                     static_cast<Single>(s.b / 255.0), static_cast<Single>(s.a / 255.0));
}

TColor GiantColorToColor(const TGiantColor& gc) {
  // Clamping matters for summed colours, which can leave 0..1: 1.5 becomes 255 and a negative
  // value 0. The fourth byte of the result is 0, so the alpha of gc is lost here.
  auto ch = [](Single v) {
    return static_cast<LongWord>(std::clamp<Int64>(Round(static_cast<double>(v) * 255), 0, 255));
  };
  return TColor(ch(gc.r) | (ch(gc.g) << 8) | (ch(gc.b) << 16));
}

// Exchanges the lowest and third bytes and keeps the other two: 0x80302010 becomes 0x80102030.
// Applying it twice gives the original word.
TColor RBSwap(TColor c) {
  return TColor((c & 0xFF00FF00u) | ((c & 0xFFu) << 16) | ((c >> 16) & 0xFFu));
}

TColor PointerToColor(LongInt x, LongInt y, LongInt width, LongInt height, const Byte* data,
                      LongInt bitsPerPixel) {
  if (!data) {
    const auto r = static_cast<LongWord>(Round(static_cast<double>(x) / width * 255)) & 0xFF;
    const auto b = static_cast<LongWord>(Round(static_cast<double>(y) / height * 255)) & 0xFF;
    return TColor(r | (b << 16));
  }
  switch (bitsPerPixel) {
    // A row takes width / 8 bytes without padding, and the lowest bit is the leftmost pixel. With
    // width 16, pixel (10, 1) is bit 2 of byte 3.
    case 1: {
      const Byte v = data[static_cast<size_t>((width / 8) * y + x / 8)];
      return TColor(((v >> (x % 8)) & 1) ? 0xFFFFFFu : 0u);
    }
    case 8: {
      const Byte v = data[static_cast<size_t>(y * width + x)];
      return TColor(LongWord((v >> 3) & 7) + (v & 7));
    }
    case 16: {
      const Byte* p = data + static_cast<size_t>(y * width + x) * 2;
      const LongWord v = LongWord(p[0]) | (LongWord(p[1]) << 8);
      return TColor(((v >> 5) & 63) + (v & 31));
    }
    // Rows are packed without padding and red is the third byte of a pixel; a fourth byte is
    // ignored. At 24 bits and width 10, pixel (3, 2) starts at byte (2 x 10 + 3) x 3 = 69. The
    // caller must keep x and y inside the data.
    case 24:
    case 32: {
      const Byte* p = data + static_cast<size_t>(y * width + x) * static_cast<size_t>(bitsPerPixel / 8);
      return TColor(LongWord(p[2]) | (LongWord(p[1]) << 8) | (LongWord(p[0]) << 16));
    }
    default:
      throw Exception(u"unimplemented bits depth - " + IntToStr(bitsPerPixel));
  }
}

TFastBitmap* NewCrop(TFastBitmap* source, LongInt x1, LongInt y1, LongInt x2, LongInt y2) {
  if (x2 < x1 || y2 < y1) throw ECritical(u"crop rectangle is inverted");
  // Converts the caller's picture itself, not a copy; the row copy below counts on four bytes a
  // pixel on both sides.
  source->SetPixelFormat(xpf32bit);
  TOwned<TFastBitmap> result(New<TFastBitmap>());
  result->Allocate(x2 - x1 + 1, y2 - y1 + 1);  // zero-filled: pixels outside the source stay 0
  for (LongInt y = std::max(y1, 0); y <= std::min(y2, source->Height - 1); ++y) {
    const LongInt xa = std::max(x1, 0), xb = std::min(x2, source->Width - 1);
    // A rectangle wholly to the left or right of the source has nothing to copy, and a negative
    // count would wrap in the size_t cast.
    if (xa > xb) continue;
    // For x1 = -2 and x2 = 3 the result is 6 pixels wide; source columns 0 to 3 are copied to its
    // columns 2 to 5, so the copy starts 8 bytes into the row.
    std::memcpy(result->GetScanline(y - y1) + static_cast<size_t>(xa - x1) * 4,
                source->GetScanline(y) + static_cast<size_t>(xa) * 4, static_cast<size_t>(xb - xa + 1) * 4);
  }
  return result.release();
}

void RemoveColorTotalWhite(TFastBitmap* b, LongInt tolerance, Single low, Single high) {
  TFastCanvasLock lock(b);
  // The format has to be set before any scan line is fetched, as the loop moves four bytes per
  // pixel.
  b->SetPixelFormat(xpf32bit);
  const Int64 lo = Round(static_cast<double>(low) * 255), hi = Round(static_cast<double>(high) * 255);
  for (LongInt y = 0; y < b->Height; ++y) {
    Byte* p = b->GetScanline(y);
    for (LongInt x = 0; x < b->Width; ++x, p += 4) {
      const int c0 = p[0], c1 = p[1], c2 = p[2];
      // All three pairs are compared because differences add up: with tolerance 1 the bytes 10,
      // 11, 12 pass two tests but 10 and 12 differ by 2. Brightness is then judged by byte 1
      // alone.
      const bool off = std::abs(c0 - c1) > tolerance || std::abs(c0 - c2) > tolerance ||
                       std::abs(c1 - c2) > tolerance || c1 < lo || c1 > hi;
      if (off) {
        std::memset(p, 0, 4);
      } else {
        p[0] = p[1] = p[2] = 255;
        p[3] = 0;
      }
    }
  }
}

void Invert(TFastBitmap* b, LongInt x1, LongInt y1, LongInt x2, LongInt y2, bool) {
  TFastCanvasLock lock(b);
  // Pictures in another format are left as they are and not converted; the lock is released by its
  // destructor.
  if (b->PixelFormat != xpf32bit) return;
  for (LongInt y = std::max(y1, 0); y <= std::min(y2, b->Height - 1); ++y)
    for (LongInt x = std::max(x1, 0); x <= std::min(x2, b->Width - 1); ++x) {
      Byte* p = b->GetScanline(y) + static_cast<size_t>(x) * 4;
      // Byte 0 is the alpha in this layout and is skipped.
      p[1] = static_cast<Byte>(255 - p[1]);
      p[2] = static_cast<Byte>(255 - p[2]);
      p[3] = static_cast<Byte>(255 - p[3]);
    }
}

TFastBitmap* Minimum(const std::vector<TFastBitmap*>& pictures) {
  if (pictures.empty()) throw ECritical(u"no pictures for the minimum");
  TFastBitmap* first = pictures[0];
  // Sizes are compared before the result is allocated, since every picture is read at the first
  // one's coordinates.
  for (const TFastBitmap* p : pictures)
    if (p->Width != first->Width || p->Height != first->Height) throw ECritical(u"pictures differ in size");
  TOwned<TFastBitmap> result(New<TFastBitmap>());
  result->Allocate(first->Width, first->Height);
  result->Canvas->Clear(TColor(0));
  for (LongInt y = 0; y < first->Height; ++y)
    for (LongInt x = 0; x < first->Width; ++x) {
      THSLnativefloatColor hsl = first->Canvas->GetHSLPixels(x, y);
      for (size_t i = 1; i < pictures.size(); ++i) {
        const THSLnativefloatColor other = pictures[i]->Canvas->GetHSLPixels(x, y);
        // The whole pixel is taken from one picture, so channels of different pictures do not mix.
        // On equal lightness the earlier picture in the list wins.
        if (other.l < hsl.l) hsl = other;
      }
      result->Canvas->SetPixels(x, y, hsl.ToColor());
    }
  return result.release();
}

void TGiantColorMatrix::Init(LongInt w, LongInt h) {
  width = w;
  height = h;
  // Replaces all earlier contents with zero cells. Negative sizes give no rows or cells, while
  // width and height keep the given value, so the range checks in GetPixels and SetPixels reject
  // every position.
  rows.assign(static_cast<size_t>(std::max(h, 0)),
              std::vector<TGiantColor>(static_cast<size_t>(std::max(w, 0)), TGiantColor(0, 0, 0, 0)));
}

void TGiantColorMatrix::Clear(const TGiantColor& c) {
  for (auto& row : rows)
    for (auto& cell : row) cell = c;
}

TGiantColor TGiantColorMatrix::GetPixels(LongInt x, LongInt y) const {
  if (x < 0 || y < 0 || y >= height || x >= width) return ColorToGiantColor(TColor(0));
  return rows[static_cast<size_t>(y)][static_cast<size_t>(x)];
}

void TGiantColorMatrix::SetPixels(LongInt x, LongInt y, const TGiantColor& c) {
  if (x < 0 || y < 0 || y >= height || x >= width) return;
  rows[static_cast<size_t>(y)][static_cast<size_t>(x)] = c;
}

// Adds to the nearest cell, so (2.6, 1.2) goes to cell (3, 1). A point outside the matrix needs no
// check here because SetPixels drops it.
void TGiantColorMatrix::AddPoint(Single x, Single y, const TGiantColor& c) {
  const auto rx = static_cast<LongInt>(Round(x)), ry = static_cast<LongInt>(Round(y));
  SetPixels(rx, ry, GetPixels(rx, ry) + c);
}

void TGiantColorMatrix::RetrieveBitmap(TFastBitmap* bitmap) const {
  // The bitmap takes the matrix's size first; its former size does not matter.
  bitmap->Allocate(width, height);
  for (LongInt y = 0; y < height; ++y)
    for (LongInt x = 0; x < width; ++x) bitmap->Canvas->SetPixels(x, y, GetPixels(x, y).ToColor(1));
}

void Tcmd_PngToRAw::InitExpense() {
  inherited::InitExpense();
  SetMemoryExpense(0.9f);
}

void Tcmd_PngToRAw::DoExecute() {
  TOwned<TPngObject> png(New<TPngObject>());
  png->LoadFromFile(Source);
  const LongInt w = png->GetWidth(), h = png->GetHeight();
  SetStepCount(h - 1);
  std::string bytes;
  // The factors are widened before multiplying, because 20000 x 30000 x 4 does not fit in a
  // LongInt.
  bytes.reserve(static_cast<size_t>(w) * static_cast<size_t>(h) * 4);
  for (LongInt y = 0; y < h; ++y) {
    SetStep(y);
    for (LongInt x = 0; x < w; ++x) {
      const LongWord c = png->GetPixel(x, y);
      // Appends the word's four bytes as they lie in memory, so their order in the file follows
      // the machine's byte order.
      bytes.append(reinterpret_cast<const char*>(&c), 4);
    }
  }
  // The file is written once, after every pixel has been converted, so a PNG that fails to load
  // leaves the destination untouched.
  WriteFileAtomic(Destination, bytes);
}

void PNGToRaw(const UnicodeString& source, const UnicodeString& destination) {
  TOwned<Tcmd_PngToRAw> c(New<Tcmd_PngToRAw>());
  c->Source = source;
  c->Destination = destination;
  c->Start();
  c->WaitFor();  // raises the command's error once it has ended; the holder frees it either way
}

bool GetImageFileDimensions(const UnicodeString& fileName, LongInt& w, LongInt& h) {
  const size_t dot = fileName.find_last_of(u'.');
  // The dot is part of the compared text: "photo.JPG" matches, while "photo.jpeg" and a name
  // without a dot give false.
  if (dot == UnicodeString::npos || LowerCase(UnicodeStringView(fileName).substr(dot)) != u".jpg")
    return false;
  return GetImageFileDimensions_JPG(fileName, w, h);
}

bool GetImageFileDimensions_JPG(const UnicodeString& fileName, LongInt& w, LongInt& h) {
  TFileStream fs(fileName, fmOpenRead | fmShareDenyNone);
  const TBytes bytes = fs.ReadAllBytes();
  // Local variables keep the caller's w and h unchanged if reading the size raises an error.
  // Failures show up as exceptions; the return value is true in all other cases.
  LongInt nw = 0, nh = 0;
  ReadJPEGSize(bytes.data(), bytes.size(), nw, nh);
  w = nw;
  h = nh;
  return true;
}

}  // namespace zp
