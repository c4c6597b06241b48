/*
 * Implements bitmap, JPEG and PNG pictures that exchange pixels through one shared view:
 * PixelColor, with red in the low byte, and PixelAlpha. Each Assign reads its source through that
 * view unless both sides are the same bitmap or JPEG class, in which case the buffers are copied
 * whole. A canvas has no pixels of its own and writes into its bitmap's rows. The free functions
 * at the end build new pictures from these parts, hold them in an owner while work can still
 * throw, and release the finished object to the caller.
 */
#include "graphics/lcl_picture.h"

#include <algorithm>
#include <cstring>
#include <filesystem>

#include "foundation/base/exceptions.h"
#include "foundation/base/sysutils.h"
#include "foundation/base/utf.h"
#include "foundation/files/file_find.h"
#include "foundation/platform/atomic_file.h"
#include "foundation/platform/paths.h"
#include "foundation/platform/stream.h"
#include "graphics/bmp_codec.h"
#include "graphics/fast_bitmap.h"
#include "graphics/image_resize.h"
#include "graphics/jpeg_codec.h"
#include "graphics/png_object.h"

namespace zp {

namespace {

TBytes ReadFileBytes(const UnicodeString& name) {
  TFileStream fs(name, fmOpenRead | fmShareDenyNone);
  return fs.ReadAllBytes();
}

// The result is lower case and includes the dot: "A.JPG" gives ".jpg". A dot before the last slash
// belongs to a folder, so "pics.old/photo" gives an empty string.
UnicodeString ExtOf(const UnicodeString& name) {
  const size_t dot = name.find_last_of(u'.');
  const size_t slash = name.find_last_of(u"/\\");
  if (dot == UnicodeString::npos || (slash != UnicodeString::npos && dot < slash)) return {};
  return LowerCase(UnicodeStringView(name).substr(dot));
}

// Red 0x12, green 0x34 and blue 0x56 make 0x563412.
constexpr TColor MakeColor(Byte r, Byte g, Byte b) {
  return TColor(LongWord(r) | LongWord(g) << 8 | LongWord(b) << 16);
}

// The canvas lock held for a scope.
class TCanvasLock {
 public:
  // A null canvas is accepted and makes the lock do nothing.
  explicit TCanvasLock(TCanvas* c) : FCanvas(c) {
    if (FCanvas) FCanvas->Lock();
  }
  ~TCanvasLock() {
    if (FCanvas) FCanvas->Unlock();
  }
  TCanvasLock(const TCanvasLock&) = delete;
  TCanvasLock& operator=(const TCanvasLock&) = delete;

 private:
  TCanvas* FCanvas;
};

}  // namespace

// ---- canvas ----

TCanvas::TCanvas(TBitmap* owner) : FOwner(owner) {
  ICS(FLock, u"TCanvas");
}

TCanvas::~TCanvas() {
  DCS(FLock);
}

// FLocks changes only while FLock is held: it is raised after entering and lowered before leaving.
// Each Lock needs its own Unlock on the same thread.
void TCanvas::Lock() {
  ECS(FLock);
  ++FLocks;
}

void TCanvas::Unlock() {
  --FLocks;
  LCS(FLock);
}

TColor TCanvas::GetPixel(LongInt x, LongInt y) const {
  return FOwner->PixelColor(x, y);
}

void TCanvas::SetPixel(LongInt x, LongInt y, TColor c) {
  PutPixel(x, y, c);
  Changed();
}

// Writes without calling Changed, so the loops that use it can notify once at their end. ScanLine
// rejects a bad y; x is checked here. On 32-bit bitmaps the pixel becomes opaque.
void TCanvas::PutPixel(LongInt x, LongInt y, TColor c) {
  Byte* row = FOwner->ScanLine(y);
  if (!row || x < 0 || x >= FOwner->GetWidth()) return;
  Byte* p = row + size_t(x) * size_t(FOwner->BytesPerPixel());
  p[0] = Blue(c);
  p[1] = Green(c);
  p[2] = Red(c);
  if (FOwner->BytesPerPixel() == 4) p[3] = 255;
}

void TCanvas::FillRect(LongInt left, LongInt top, LongInt right, LongInt bottom) {
  // The loop bounds are clipped to the bitmap, so far-off coordinates cost no time: left -5 and
  // right 1000 on a bitmap 10 wide visit x 0 to 9.
  for (LongInt y = std::max<LongInt>(top, 0); y < std::min(bottom, FOwner->GetHeight()); ++y)
    for (LongInt x = std::max<LongInt>(left, 0); x < std::min(right, FOwner->GetWidth()); ++x)
      PutPixel(x, y, Brush.Color);
  Changed();
}

void TCanvas::Rectangle(LongInt left, LongInt top, LongInt right, LongInt bottom) {
  for (LongInt y = std::max<LongInt>(top, 0); y < std::min(bottom, FOwner->GetHeight()); ++y)
    for (LongInt x = std::max<LongInt>(left, 0); x < std::min(right, FOwner->GetWidth()); ++x)
      PutPixel(x, y, Brush.Color);
  // Right and bottom are exclusive, hence the -1. Rectangle(0, 0, 4, 3) outlines rows 0 and 2 and
  // columns 0 and 3. These loops are not clipped; PutPixel drops what falls outside.
  if (Pen.Style != psClear && right > left && bottom > top) {
    for (LongInt x = left; x < right; ++x) {
      PutPixel(x, top, Pen.Color);
      PutPixel(x, bottom - 1, Pen.Color);
    }
    for (LongInt y = top; y < bottom; ++y) {
      PutPixel(left, y, Pen.Color);
      PutPixel(right - 1, y, Pen.Color);
    }
  }
  Changed();
}

// Copies colours without blending: the source's alpha is ignored, and 32-bit targets get alpha
// 255.
void TCanvas::Draw(LongInt x, LongInt y, TGraphic* graphic) {
  if (!graphic) return;
  for (LongInt sy = 0; sy < graphic->GetHeight(); ++sy)
    for (LongInt sx = 0; sx < graphic->GetWidth(); ++sx)
      PutPixel(x + sx, y + sy, graphic->PixelColor(sx, sy));
  Changed();
}

// ---- bitmap ----

TBitmap::TBitmap() : FCanvas(std::make_unique<TCanvas>(this)) {}

TBitmap::~TBitmap() = default;

// Negative sizes become 0. The buffer is sized from the current format, so set the format first
// where both change. Rows carry no padding: 5 x 2 pixels at 24 bits take 30 bytes.
void TBitmap::SetSize(LongInt w, LongInt h) {
  w = std::max<LongInt>(w, 0);
  h = std::max<LongInt>(h, 0);
  FWidth = w;
  FHeight = h;
  FBits.assign(size_t(w) * size_t(h) * size_t(BytesPerPixel()), 0);
}

void TBitmap::SetPixelFormat(TPixelFormat format) {
  const TPixelFormat next = format == pf24bit ? pf24bit : pf32bit;
  if (next == FFormat) {
    FFormat = format == pf24bit ? pf24bit : format;
    return;
  }
  const LongInt from = BytesPerPixel(), to = next == pf24bit ? 3 : 4;
  std::vector<Byte> bits(size_t(FWidth) * size_t(FHeight) * size_t(to));
  for (size_t i = 0, n = size_t(FWidth) * size_t(FHeight); i < n; ++i) {
    // Blue, green and red lead both layouts, so three bytes move and only the offset differs.
    // Growing from 24 to 32 bits takes pixel 2 from byte 6 to byte 8.
    std::memcpy(&bits[i * size_t(to)], &FBits[i * size_t(from)], 3);
    if (to == 4) bits[i * 4 + 3] = 255;
  }
  FBits.swap(bits);
  FFormat = format == pf24bit ? pf24bit : format;
}

// The pointer goes into FBits, so it must not be used after SetSize, SetPixelFormat or Assign.
// With width 5 at 24 bits, row 2 starts at byte 30.
Byte* TBitmap::ScanLine(LongInt y) {
  if (y < 0 || y >= FHeight || FWidth <= 0) return nullptr;
  return FBits.data() + size_t(y) * size_t(FWidth) * size_t(BytesPerPixel());
}

const Byte* TBitmap::ScanLine(LongInt y) const {
  return const_cast<TBitmap*>(this)->ScanLine(y);
}

TColor TBitmap::PixelColor(LongInt x, LongInt y) const {
  const Byte* row = ScanLine(y);
  if (!row || x < 0 || x >= FWidth) return clBlack;
  const Byte* p = row + size_t(x) * size_t(BytesPerPixel());
  return MakeColor(p[2], p[1], p[0]);
}

Byte TBitmap::PixelAlpha(LongInt x, LongInt y) const {
  const Byte* row = ScanLine(y);
  if (!row || x < 0 || x >= FWidth || BytesPerPixel() == 3) return 255;
  return row[size_t(x) * 4 + 3];
}

// The leading bytes choose the decoder and the file name plays no part; data that matches neither
// PNG nor JPEG goes to the BMP decoder.
void TBitmap::LoadFromFile(const UnicodeString& fileName) {
  const TBytes bytes = ReadFileBytes(fileName);
  if (bytes.size() >= 8 && bytes[0] == 0x89 && bytes[1] == 'P') {
    TPortableNetworkGraphic png;
    png.Png()->LoadFromBytes(bytes.data(), bytes.size());
    Assign(&png);
    return;
  }
  if (bytes.size() >= 3 && bytes[0] == 0xFF && bytes[1] == 0xD8) {
    TJPEGImage jpeg;
    jpeg.LoadFromBytes(bytes.data(), bytes.size());
    Assign(&jpeg);
    return;
  }
  LongInt w = 0, h = 0;
  // Decoding comes before any change to this bitmap, so a throw here leaves the old picture in
  // place.
  const std::vector<LongWord> words = DecodeBMP(bytes.data(), bytes.size(), w, h);
  SetPixelFormat(pf32bit);
  SetSize(w, h);
  for (LongInt y = 0; y < h; ++y)
    for (LongInt x = 0; x < w; ++x) {
      Byte* p = ScanLine(y) + size_t(x) * 4;
      const LongWord c = words[size_t(y) * size_t(w) + size_t(x)];
      // The word holds red lowest and alpha highest, while the row wants blue first: 0x80112233 is
      // stored as 11, 22, 33, 80.
      p[0] = Byte(c >> 16);
      p[1] = Byte(c >> 8);
      p[2] = Byte(c);
      p[3] = Byte(c >> 24);
    }
}

// Writes BMP data whatever the extension says. A 24-bit bitmap gets alpha 255 from PixelAlpha.
void TBitmap::SaveToFile(const UnicodeString& fileName) {
  std::vector<LongWord> words(size_t(FWidth) * size_t(FHeight));
  for (LongInt y = 0; y < FHeight; ++y)
    for (LongInt x = 0; x < FWidth; ++x)
      words[size_t(y) * size_t(FWidth) + size_t(x)] = LongWord(PixelColor(x, y)) | LongWord(PixelAlpha(x, y))
                                                                                       << 24;
  WriteFileAtomic(fileName, EncodeBMP32(words.data(), FWidth, FHeight));
}

// Null empties the bitmap, whereas the JPEG and PNG versions raise. The canvas keeps its own
// brush, pen and OnChange, and OnChange is not called.
void TBitmap::Assign(TGraphic* source) {
  if (source == this) return;
  if (!source) {
    SetSize(0, 0);
    return;
  }
  if (auto* b = dynamic_cast<TBitmap*>(source)) {
    FFormat = b->FFormat;
    FWidth = b->FWidth;
    FHeight = b->FHeight;
    FBits = b->FBits;
    return;
  }
  const bool alpha = dynamic_cast<TPortableNetworkGraphic*>(source) != nullptr;
  // Set directly instead of through SetPixelFormat, since the old pixels are about to be
  // discarded. It must precede SetSize, which takes the pixel size from it.
  FFormat = alpha ? pf32bit : pf24bit;
  SetSize(source->GetWidth(), source->GetHeight());
  for (LongInt y = 0; y < FHeight; ++y)
    for (LongInt x = 0; x < FWidth; ++x) {
      Byte* p = ScanLine(y) + size_t(x) * size_t(BytesPerPixel());
      const TColor c = source->PixelColor(x, y);
      p[0] = Blue(c);
      p[1] = Green(c);
      p[2] = Red(c);
      if (alpha) p[3] = source->PixelAlpha(x, y);
    }
}

// ---- JPEG ----

TColor TJPEGImage::PixelColor(LongInt x, LongInt y) const {
  if (x < 0 || y < 0 || x >= FWidth || y >= FHeight) return clBlack;
  // FRGBA has red first, the reverse of a bitmap row.
  const Byte* p = FRGBA.data() + (size_t(y) * size_t(FWidth) + size_t(x)) * 4;
  return MakeColor(p[0], p[1], p[2]);
}

void TJPEGImage::LoadFromFile(const UnicodeString& fileName) {
  const TBytes bytes = ReadFileBytes(fileName);
  LoadFromBytes(bytes.data(), bytes.size());
}

void TJPEGImage::LoadFromBytes(const Byte* data, size_t size) {
  LongInt w = 0, h = 0;
  // Decoded into a local buffer, so the current picture survives a throw.
  std::vector<Byte> rgba = DecodeJPEGToRGBA(data, size, w, h);
  FRGBA.swap(rgba);
  FWidth = w;
  FHeight = h;
}

std::string TJPEGImage::SaveToBytes() const {
  if (FWidth <= 0 || FHeight <= 0) throw EInvalidGraphic(u"Cannot save an empty JPEG picture");
  return EncodeRGBAToJPEG(FRGBA.data(), FWidth, FHeight, std::clamp<LongInt>(CompressionQuality, 1, 100));
}

void TJPEGImage::SaveToFile(const UnicodeString& fileName) {
  WriteFileAtomic(fileName, SaveToBytes());
}

// CompressionQuality is taken over only from another JPEG picture; other sources leave it as it
// was.
void TJPEGImage::Assign(TGraphic* source) {
  if (source == this) return;
  if (auto* j = dynamic_cast<TJPEGImage*>(source)) {
    FWidth = j->FWidth;
    FHeight = j->FHeight;
    FRGBA = j->FRGBA;
    CompressionQuality = j->CompressionQuality;
    return;
  }
  // A null source passes the cast above as null and ends up here.
  if (!source) throw EConvertError(u"Cannot assign nil to a TJPEGImage.");
  FWidth = source->GetWidth();
  FHeight = source->GetHeight();
  // Filling with 255 sets every alpha byte, so the loop writes just three bytes a pixel.
  FRGBA.assign(size_t(FWidth) * size_t(FHeight) * 4, 255);
  for (LongInt y = 0; y < FHeight; ++y)
    for (LongInt x = 0; x < FWidth; ++x) {
      Byte* p = FRGBA.data() + (size_t(y) * size_t(FWidth) + size_t(x)) * 4;
      const TColor c = source->PixelColor(x, y);
      p[0] = Red(c);
      p[1] = Green(c);
      p[2] = Blue(c);
    }
}

// ---- PNG ----

TPortableNetworkGraphic::TPortableNetworkGraphic() : FPng(std::make_unique<TPngObject>()) {}
// Defined here because the header only declares TPngObject, and unique_ptr needs the full type to
// delete it.
TPortableNetworkGraphic::~TPortableNetworkGraphic() = default;

LongInt TPortableNetworkGraphic::GetWidth() const {
  return FPng->GetWidth();
}

LongInt TPortableNetworkGraphic::GetHeight() const {
  return FPng->GetHeight();
}

TColor TPortableNetworkGraphic::PixelColor(LongInt x, LongInt y) const {
  // The mask drops the top byte, leaving a plain colour word.
  return TColor(LongWord(FPng->GetPixel(x, y)) & 0xFFFFFFu);
}

Byte TPortableNetworkGraphic::PixelAlpha(LongInt x, LongInt y) const {
  // Without an alpha row the pixel counts as opaque.
  const Byte* row = FPng->GetAlphaScanline(y);
  return row && x >= 0 && x < GetWidth() ? row[x] : 255;
}

void TPortableNetworkGraphic::LoadFromFile(const UnicodeString& fileName) {
  FPng->LoadFromFile(fileName);
}

void TPortableNetworkGraphic::SaveToFile(const UnicodeString& fileName) {
  FPng->SaveToFile(fileName);
}

void TPortableNetworkGraphic::Assign(TGraphic* source) {
  if (source == this) return;
  if (!source) throw EConvertError(u"Cannot assign nil to a TPortableNetworkGraphic.");
  FPng->SetSize(source->GetWidth(), source->GetHeight());
  // An alpha plane is requested for every source; sources without alpha fill it with 255.
  FPng->CreateAlpha();
  for (LongInt y = 0; y < source->GetHeight(); ++y) {
    Byte* alpha = FPng->GetAlphaScanline(y);
    for (LongInt x = 0; x < source->GetWidth(); ++x) {
      FPng->SetPixel(x, y, source->PixelColor(x, y));
      if (alpha) alpha[x] = source->PixelAlpha(x, y);
    }
  }
}

// ---- picture ----

TPicture::~TPicture() {
  FreeAndNil(FGraphic);
}

void TPicture::SetGraphic(TGraphic* graphic) {
  // Without this test, setting the picture already held would free it and keep a dangling pointer.
  // Null is allowed and leaves the holder empty.
  if (graphic == FGraphic) return;
  FreeAndNil(FGraphic);
  FGraphic = graphic;
}

void TPicture::LoadFromFile(const UnicodeString& fileName) {
  const UnicodeString ext = ExtOf(fileName);
  // Owns the new picture until it has loaded; a throw frees it and FGraphic is untouched. The
  // extension picks the class alone, so a PNG file named .bmp still loads, as a TBitmap.
  TOwned<TGraphic> g;
  if (ext == u".jpg" || ext == u".jpeg")
    g.reset(New<TJPEGImage>());
  else if (ext == u".png")
    g.reset(New<TPortableNetworkGraphic>());
  else if (ext == u".bmp")
    g.reset(New<TBitmap>());
  else
    throw EInvalidGraphic(u"Unknown picture extension (" + ext + u")");
  g->LoadFromFile(fileName);
  SetGraphic(g.release());
}

// ---- helpers ----

TBitmap* CreateBlankBitmap(LongInt w, LongInt h, TPixelFormat format) {
  TOwned<TBitmap> b(New<TBitmap>());
  b->SetPixelFormat(format);
  b->SetSize(w, h);
  // Declared after b, so it unlocks first: if drawing throws, the canvas is unlocked before the
  // bitmap is freed. On success b has already let go of the bitmap, which outlives the lock.
  TCanvasLock lock(b->Canvas());
  // SetSize left zeros; this turns them into opaque white.
  b->Canvas()->Rectangle(0, 0, w, h);
  return b.release();
}

// The result always has the default 32-bit format with alpha 255, unlike DuplicateBitmap, which
// keeps format and alpha. Null gives an empty bitmap.
TBitmap* CopyCreateBitmap(TGraphic* graphic) {
  TOwned<TBitmap> b(New<TBitmap>());
  if (!graphic) return b.release();
  b->SetSize(graphic->GetWidth(), graphic->GetHeight());
  TCanvasLock lock(b->Canvas());
  b->Canvas()->Draw(0, 0, graphic);
  return b.release();
}

TBitmap* DuplicateBitmap(TBitmap* b) {
  TOwned<TBitmap> copy(New<TBitmap>());
  if (!b) return copy.release();
  {
    TCanvasLock lockSource(b->Canvas());
    TCanvasLock lockCopy(copy->Canvas());
    copy->Assign(b);
  }
  if (b->GetWidth() > 0 && b->GetHeight() > 0) {
    TCanvasLock lock(b->Canvas());
    b->Canvas()->SetPixel(0, 0, b->Canvas()->GetPixel(0, 0));
  }
  return copy.release();
}

TJPEGImage* GetJPEGFromBitmap(TBitmap* b) {
  TOwned<TJPEGImage> j(New<TJPEGImage>());
  // Alpha is lost here and the quality stays at the default 75. A null bitmap raises
  // EConvertError.
  j->Assign(b);
  return j.release();
}

void SaveAsJPEG(TBitmap* b, const UnicodeString& fileName) {
  TOwned<TJPEGImage> j(GetJPEGFromBitmap(b));
  j->SaveToFile(fileName);
}

TBitmap* JPEGToBitmap(TJPEGImage* jpeg, bool keep) {
  return JPEGToBitmap_MT(jpeg, keep);
}

TBitmap* JPEGToBitmap_MT(TJPEGImage* jpeg, bool keep) {
  TOwned<TBitmap> b(New<TBitmap>());
  {
    TCanvasLock lock(b->Canvas());
    b->Assign(jpeg);
  }
  // Freed only after the copy succeeded, so a throw leaves the JPEG picture with the caller. With
  // keep false the caller's pointer is dead after a normal return.
  if (!keep && jpeg) jpeg->Free();
  return b.release();
}

// Locks unconditionally, so it must be paired with UnlockCanvasIfNeeded.
void LockCanvasIfNeeded(TCanvas* canvas) {
  canvas->Lock();
}

void UnlockCanvasIfNeeded(TCanvas* canvas) {
  canvas->Unlock();
}

void FocusPNG(TPngObject*, LongInt, LongInt) {
  throw Exception(u"unimplemented");
}

void ResizeImage(TBitmap* b, LongInt w, LongInt h) {
  // Besides skipping empty pictures, this rules out a zero width in the division below.
  if (!b || b->Empty()) return;
  // The fraction is cut off: 300 x 200 at width 100 gives 66.67, so h becomes 66.
  if (h < 1) h = LongInt(Double(b->GetHeight()) / Double(b->GetWidth()) * w);
  if (w == b->GetWidth() && h == b->GetHeight()) return;
  TCanvasLock lock(b->Canvas());
  TOwned<TFastBitmap> fb(New<TFastBitmap>());
  fb->FromBitmap(b);
  ResizeImage(fb.get(), w, h);
  TOwned<TBitmap> out(fb->ToBitmap());
  // Assign takes over the format of out, so the bitmap's own format is saved here and restored
  // afterwards.
  const TPixelFormat format = b->GetPixelFormat();
  b->Assign(out.get());
  b->SetPixelFormat(format);
}

void ResizeImage(TJPEGImage* jpeg, LongInt w, LongInt h) {
  if (!jpeg) return;
  TOwned<TBitmap> b(New<TBitmap>());
  b->Assign(jpeg);
  ResizeImage(b.get(), w, h);
  TOwned<TJPEGImage> out(GetJPEGFromBitmap(b.get()));
  // The intermediate JPEG has quality 75 and Assign copies it; without saving and restoring, a
  // picture set to 90 would drop to 75.
  const LongInt quality = jpeg->CompressionQuality;
  jpeg->Assign(out.get());
  jpeg->CompressionQuality = quality;
}

void ResizeImages(const UnicodeString& folder, const UnicodeString& fileSpec, LongInt w, LongInt h) {
  namespace fs = std::filesystem;
  // All names are collected before any file is saved, so the listing never runs over a folder that
  // this function is changing.
  std::vector<UnicodeString> names;
  std::error_code ec;
  // With ec, a folder that cannot be opened gives an empty listing, and the function then does
  // nothing.
  for (const fs::directory_entry& e : fs::directory_iterator(fs::path(U8(folder)), ec)) {
    if (!e.is_regular_file(ec)) continue;
    const UnicodeString name = UTF8ToString(e.path().filename().string());
    if (MatchesMask(name, fileSpec)) names.push_back(UTF8ToString(e.path().string()));
  }
  // Directory order is unspecified; sorting makes the processing order repeatable.
  std::sort(names.begin(), names.end());
  for (const UnicodeString& name : names) {
    TOwned<TJPEGImage> jpeg(New<TJPEGImage>());
    // A file that fails to load raises and ends the run; files handled before it have already been
    // overwritten.
    jpeg->LoadFromFile(name);
    ResizeImage(jpeg.get(), w, h);
    jpeg->SaveToFile(name);
  }
}

}  // namespace zp
