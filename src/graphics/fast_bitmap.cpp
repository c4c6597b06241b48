/*
 * Stores a picture as one block of pixel rows and converts it to and from JPEG, PNG, BMP, a headed
 * raw format and plain streams. In 32-bit form a pixel lies in memory as alpha, blue, green, red.
 * Allocate sets the size and cleared rows together, while the direct JPEG and PNG loads swap in
 * finished rows instead. Some methods go pixel by pixel through Canvas, which works in any pixel
 * format and minds HasAlpha; others copy whole scanlines and need 4 bytes a pixel. HasAlpha
 * therefore has to be right before pixels are written through Canvas.
 */
#include "graphics/fast_bitmap.h"

#include <cstring>

#include "foundation/base/exceptions.h"
#include "foundation/base/sysutils.h"
#include "foundation/objects/binary_search.h"
#include "foundation/platform/atomic_file.h"
#include "foundation/platform/stream.h"
#include "foundation/streams/stream_routines.h"
#include "graphics/bmp_codec.h"
#include "graphics/jpeg_codec.h"
#include "graphics/png_object.h"

namespace zp {

namespace {

UnicodeString LowerExt(const UnicodeString& name) {
  const size_t dot = name.find_last_of(u'.');
  const size_t slash = name.find_last_of(u'/');
  // A dot before the last slash belongs to a folder, so "a.b/file" has no extension, while
  // "x/Pic.JPG" gives ".jpg" with its dot.
  if (dot == UnicodeString::npos || (slash != UnicodeString::npos && slash > dot)) return u"";
  return LowerCase(UnicodeStringView(name).substr(dot));
}

}  // namespace

TFastBitmap::TFastBitmap() {
  Canvas = zp::New<TFastCanvas>();
  Canvas->SetOwner(this);
}

TFastBitmap::~TFastBitmap() {
  FreeObject(Canvas);
  Canvas = nullptr;
}

// The caller owns the result. TOwned frees the new bitmap if the copy throws, and release hands it
// over once the copy is done. A nil source gives an empty bitmap.
TFastBitmap* TFastBitmap::CopyCreate(const TFastBitmap* source) {
  TOwned<TFastBitmap> b(zp::New<TFastBitmap>());
  b->FromFastBitmap(source);
  return b.release();
}

IPtr<IHolder<TFastBitmap>> TFastBitmap::CreateH() {
  return MakeHolder(zp::New<TFastBitmap>());
}

IPtr<IHolder<TFastBitmap>> TFastBitmap::CopyCreateH(const TFastBitmap* source) {
  return MakeHolder(CopyCreate(source));
}

IPtr<IHolder<TFastBitmap>> TFastBitmap::CopyCreateH(const IPtr<IHolder<TFastBitmap>>& source) {
  return CopyCreateH(source->o());
}

// Clears the picture at its present size and makes it 32-bit. SetPixelFormat returns at once if
// the format already matches, so the rows are then allocated only once. With a zero side nothing
// changes, not even the format.
void TFastBitmap::New() {
  if (Width > 0 && Height > 0) {
    Allocate(Width, Height);
    SetPixelFormat(xpf32bit);
  }
}

void TFastBitmap::Allocate(LongInt w, LongInt h) {
  CheckPictureSize(w, h);
  const size_t bytes = static_cast<size_t>(w) * static_cast<size_t>(h) * static_cast<size_t>(BytesPerPixel);
  // The test compares byte counts, not shapes: at 4 bytes a pixel, 20 x 10 and 10 x 20 both take
  // 800 bytes and reuse the block.
  if (FRows.size() == bytes) {
    // Same size: the rows are cleared where they lie (a new block would fault in every page again).
    std::fill(FRows.begin(), FRows.end(), Byte(0));
  } else {
    // The new block is built in a local, so if memory runs out the old rows and the old size are
    // still in step.
    std::vector<Byte> rows;
    try {
      rows.assign(bytes, 0);
    } catch (const std::bad_alloc&) {
      throw ECritical(u"mem alloc error");
    }
    FRows = std::move(rows);
  }
  Width = w;
  Height = h;
  AllocatedRows = h;
}

// Width and Height keep their values, so a later New can bring back rows of the same size. The
// clear alone would keep the vector's capacity.
void TFastBitmap::FreeAllocation() {
  FRows.clear();
  FRows.shrink_to_fit();
  AllocatedRows = 0;
}

// A change of format discards the picture, because Allocate clears the rows; asking for the
// present format leaves the pixels alone. The byte count comes from the enum's position, so
// xpf32bit gives 4.
void TFastBitmap::SetPixelFormat(TXPixelFormat format) {
  if (format == PixelFormat) return;
  PixelFormat = format;
  BytesPerPixel = static_cast<LongInt>(format) + 1;
  Allocate(Width, Height);
}

void TFastBitmap::RemoveAlpha(TColor) {
  for (LongInt y = 0; y < Height; ++y)
    for (LongInt x = 0; x < Width; ++x)
      Canvas->SetPixels(x, y, TColor(Canvas->GetPixels(x, y) | 0xFF000000u));
  // This has to follow the loop: once HasAlpha is false, SetPixels stores 0 in the fourth byte,
  // and the 0xFF written above would be lost.
  HasAlpha = false;
}

// Copies through both canvases, so this bitmap keeps its own pixel format. The source must be
// another bitmap, since Allocate clears the rows before they are read, and HasAlpha is taken over
// before the first pixel is stored.
void TFastBitmap::Assign(TFastBitmap* source) {
  Allocate(source->Width, source->Height);
  HasAlpha = source->HasAlpha;
  for (LongInt y = 0; y < Height; ++y)
    for (LongInt x = 0; x < Width; ++x) Canvas->SetPixels(x, y, source->Canvas->GetPixels(x, y));
}

// Copies raw rows, alpha bytes included, and ignores any canvas translation. The source must hold
// 4 bytes a pixel. The format fields are set directly because SetPixelFormat would first allocate
// rows at the old size.
void TFastBitmap::FromFastBitmap(const TFastBitmap* source) {
  if (!source || source == this) return;
  if (PixelFormat != xpf32bit) {
    PixelFormat = xpf32bit;
    BytesPerPixel = 4;
  }
  Allocate(source->Width, source->Height);
  HasAlpha = source->HasAlpha;
  for (LongInt y = 0; y < Height; ++y)
    std::memcpy(GetScanline(y), source->GetScanline(y), static_cast<size_t>(Width) * 4);
}

void TFastBitmap::FromFastBitmapRect(TFastBitmap* source, const TPixelRect& rect) {
  Allocate(static_cast<LongInt>(rect.Width), static_cast<LongInt>(rect.Height));
  for (LongInt y = 0; y < Height; ++y)
    for (LongInt x = 0; x < Width; ++x)
      Canvas->SetPixels(
          x, y,
          source->Canvas->GetPixels(static_cast<LongInt>(rect.Left) + x, static_cast<LongInt>(rect.Top) + y));
}

// Compares the colours the canvases report, so two bitmaps of different pixel formats can be
// equal. The HasAlpha flags themselves are not compared.
bool TFastBitmap::IsEqualTo(const TFastBitmap* other) const {
  if (Width != other->Width || Height != other->Height) return false;
  for (LongInt y = 0; y < Height; ++y)
    for (LongInt x = 0; x < Width; ++x)
      if (Canvas->GetPixels(x, y) != other->Canvas->GetPixels(x, y)) return false;
  return true;
}

TBytes TFastBitmap::ToByteArray() const {
  return TBytes(FRows.begin(),
                FRows.begin() + static_cast<std::ptrdiff_t>(RowBytes() * static_cast<size_t>(Height)));
}

void TFastBitmap::FromByteArray(const TBytes& bytes) {
  // The second test catches a bitmap whose rows were released by FreeAllocation, which leaves
  // Width and Height standing.
  if (bytes.size() != RowBytes() * static_cast<size_t>(Height) || FRows.size() < bytes.size())
    throw ECritical(
        u"byte array is not exactly the right size for this bitmap.  Set Width and height prior to calleing "
        u"FromByteArray()");
  std::memcpy(FRows.data(), bytes.data(), bytes.size());
}

void TFastBitmap::From24BitRGB(const Byte* data, size_t size, LongInt w, LongInt h) {
  CheckPictureSize(w, h);
  // Dividing the size avoids multiplying the pixel count by 3, which could overflow. A 2 x 2
  // picture needs 12 bytes.
  if (size / 3 < static_cast<size_t>(w) * static_cast<size_t>(h))
    throw ECritical(u"24-bit RGB buffer is shorter than " + IntToStr(Int64(w) * h * 3) + u" bytes");
  Allocate(w, h);
  const Byte* p = data;
  // The data holds its bottom row first, so the first triple lands at the left of the last row.
  for (LongInt y = h - 1; y >= 0; --y)
    for (LongInt x = 0; x < w; ++x, p += 3)
      Canvas->SetPixels(x, y, TColor((LongWord(p[0]) << 16) | (LongWord(p[1]) << 8) | p[2]));
}

void TFastBitmap::FromPNG(TPngObject* png) {
  Allocate(png->GetWidth(), png->GetHeight());
  const TIntPoint t = Canvas->Translation;
  // The direct path is right only where a canvas write would reach the same bytes: 4 bytes a
  // pixel, no translation and rows present for the full height. Otherwise the loop at the end goes
  // through SetPixels.
  if (BytesPerPixel == 4 && t.x == 0 && t.y == 0 && AllocatedRows >= Height) {
    // What SetPixels stores, written along the rows: the fourth byte (alpha once the picture has it, else
    // 0), blue, green, red.
    for (LongInt y = 0; y < Height; ++y) {
      const Byte* alpha = png->GetAlphaScanline(y);
      if (alpha) HasAlpha = true;
      const LongWord* src = png->GetPixelRow(y);
      Byte* p = GetScanline(y);
      for (LongInt x = 0; x < Width; ++x, p += 4) {
        LongWord c = src[x];
        if (HasAlpha && alpha) c |= LongWord(alpha[x]) << 24;
        p[0] = HasAlpha ? static_cast<Byte>(c >> 24) : 0;
        p[1] = static_cast<Byte>(c >> 16);
        p[2] = static_cast<Byte>(c >> 8);
        p[3] = static_cast<Byte>(c);
      }
    }
    return;
  }
  for (LongInt y = 0; y < Height; ++y) {
    const Byte* alpha = png->GetAlphaScanline(y);
    if (alpha) HasAlpha = true;
    for (LongInt x = 0; x < Width; ++x) {
      LongWord c = png->GetPixel(x, y);
      if (HasAlpha && alpha) c |= LongWord(alpha[x]) << 24;
      Canvas->SetPixels(x, y, TColor(c));
    }
  }
}

TPngObject* TFastBitmap::ToPNG() const {
  // PNG colour type 6 is RGB with alpha and 2 is plain RGB, here with 8 bits a channel. Alpha is
  // written through its own scanline, so SetPixel gets the colour without its top byte.
  TOwned<TPngObject> png(TPngObject::CreateBlank(HasAlpha ? 6 : 2, 8, Width, Height));
  for (LongInt y = 0; y < Height; ++y) {
    Byte* alpha = HasAlpha ? png->GetAlphaScanline(y) : nullptr;
    for (LongInt x = 0; x < Width; ++x) {
      const TColor c = Canvas->GetPixels(x, y);
      png->SetPixel(x, y, TColor(c & 0xFFFFFFu));
      if (alpha) alpha[x] = FourthByte(c);
    }
  }
  if (!HasAlpha) png->RemoveTransparency();
  return png.release();
}

// The extension alone picks the decoder, and whatever is neither .jpg nor .png, a name without
// extension included, is read as BMP. FileName is set first and so keeps the new name even if the
// load fails.
void TFastBitmap::LoadFromFile(const UnicodeString& name) {
  FileName = name;
  const UnicodeString ext = LowerExt(name);
  if (ext == u".jpg")
    LoadFromFile_JPG(name);
  else if (ext == u".png")
    LoadFromFile_PNG(name);
  else
    LoadFromFile_BMP(name);
}

void TFastBitmap::LoadFromFile_JPG(const UnicodeString& name) {
  TFileStream fs(name, fmOpenRead | fmShareDenyNone);
  LoadFromStream_JPG(&fs);
}

void TFastBitmap::LoadFromStream_JPG(TStream* stream) {
  // Reads from the current position to the end of the stream, so the JPEG must be the last thing
  // in it.
  const Int64 avail = stream->GetSize() - stream->GetPosition();
  if (avail <= 0) throw ECritical(u"JPEG read error: no data");
  TBytes bytes(static_cast<size_t>(avail));
  stream->ReadBuffer(bytes.data(), avail);
  DecodeJPG(bytes.data(), bytes.size());
}

namespace {

// A picture decoded into rows of its own, 4 bytes a pixel: decode is handed the size once it knows it.
// The bitmap's rows are replaced only after the decode succeeded.
struct TDecodedRows {
  std::vector<Byte> Rows;
  LongInt Width = 0;
  LongInt Height = 0;
};

using TRowDecoder = void (*)(const Byte*, size_t, const std::function<Byte*(LongInt, LongInt)>&);

TDecodedRows DecodeIntoNewRows(TRowDecoder decode, const Byte* data, size_t size) {
  TDecodedRows d;
  // The rows are sized inside the callback, as the dimensions are known only once the decoder has
  // read them. The pointer handed out stays good only until the callback runs again, since a
  // resize may move the block.
  decode(data, size, [&](LongInt w, LongInt h) {
    d.Width = w;
    d.Height = h;
    d.Rows.resize(static_cast<size_t>(w) * static_cast<size_t>(h) * 4);
    return d.Rows.data();
  });
  return d;
}

}  // namespace

void TFastBitmap::LoadFromMemory_JPG(const void* data, size_t size) {
  DecodeJPG(static_cast<const Byte*>(data), size);
}

void TFastBitmap::DecodeJPG(const Byte* data, size_t size) {
  // Decoded straight into new rows (the library's XBGR order is this buffer's alpha, blue, green, red),
  // which replace the old ones only when the decode succeeded.
  TDecodedRows d = DecodeIntoNewRows(DecodeJPEGToXBGR, data, size);
  // The JPEG carries no alpha: stored alpha is what the canvas would write for an opaque colour.
  const Byte a = HasAlpha ? 0xFF : 0;
  for (size_t i = 0; i < d.Rows.size(); i += 4) d.Rows[i] = a;
  // Decoding is over here and the remaining steps cannot throw, so format, rows and size change
  // together. SetPixelFormat would not do, as it allocates and clears rows that are about to be
  // replaced.
  PixelFormat = xpf32bit;
  BytesPerPixel = 4;
  FRows = std::move(d.Rows);
  Width = d.Width;
  Height = d.Height;
  AllocatedRows = d.Height;
}

void TFastBitmap::LoadFromFile_PNG(const UnicodeString& name) {
  TFileStream fs(name, fmOpenRead | fmShareDenyNone);
  const TBytes bytes = fs.ReadAllBytes();
  LoadFromMemory_PNG(bytes.data(), bytes.size());
}

void TFastBitmap::LoadFromMemory_PNG(const void* data, size_t size) {
  const Byte* bytes = static_cast<const Byte*>(data);
  // Unlike DecodeJPG, this load keeps a pixel format other than 32 bit, and such a bitmap cannot
  // take over the decoded rows as they are.
  if (BytesPerPixel != 4 || Canvas->Translation.x != 0 || Canvas->Translation.y != 0) {
    // Another pixel size or a moved canvas: through the picture object and the canvas, pixel by pixel.
    TOwned<TPngObject> png(zp::New<TPngObject>());
    png->LoadFromBytes(bytes, size);
    FromPNG(png.get());
    return;
  }
  // Decoded straight into new rows in this buffer's alpha, blue, green, red order (what FromPNG
  // stores from a loaded picture, which always has its alpha plane), which replace the old ones only
  // when the decode succeeded.
  TDecodedRows d = DecodeIntoNewRows(DecodePNGToABGR, bytes, size);
  FRows = std::move(d.Rows);
  Width = d.Width;
  Height = d.Height;
  AllocatedRows = d.Height;
  HasAlpha = true;
}

void TFastBitmap::LoadFromFile_BMP(const UnicodeString& name) {
  TFileStream fs(name, fmOpenRead | fmShareDenyNone);
  const TBytes bytes = fs.ReadAllBytes();
  LongInt w = 0, h = 0;
  // Decoding comes before Allocate, so an exception from it leaves the old picture in place.
  std::vector<LongWord> words = DecodeBMP(bytes.data(), bytes.size(), w, h);
  Allocate(w, h);
  // The toolkit bitmap path gives alpha 0 whatever the file holds; HasAlpha is not changed.
  for (LongInt y = 0; y < h; ++y)
    for (LongInt x = 0; x < w; ++x)
      Canvas->SetPixels(
          x, y,
          TColor(words[static_cast<size_t>(y) * static_cast<size_t>(w) + static_cast<size_t>(x)] &
                 0xFFFFFFu));
}

// The stream carries no size: Width and Height must be set beforehand, and exactly 4 bytes a pixel
// are read, 16 for a 2 x 2 picture. SaveToStream writes the same layout, rows from top to bottom.
void TFastBitmap::LoadFromStream(TStream* stream) {
  for (LongInt y = 0; y < Height; ++y)
    for (LongInt x = 0; x < Width; ++x) {
      LongWord c = 0;
      stream->ReadBuffer(&c, 4);
      Canvas->SetPixels(x, y, TColor(c));
    }
}

void TFastBitmap::SaveToStream(TStream* stream) const {
  for (LongInt y = 0; y < Height; ++y)
    for (LongInt x = 0; x < Width; ++x) {
      const LongWord c = Canvas->GetPixels(x, y);
      stream->WriteBuffer(&c, 4);
    }
}

// Where LoadFromFile falls back to BMP, an unknown extension here throws before anything is
// written.
void TFastBitmap::SaveToFile(const UnicodeString& name) {
  const UnicodeString ext = LowerExt(name);
  if (ext == u".jpg")
    SaveToFile_JPG(name);
  else if (ext == u".bmp")
    SaveToFile_BMP(name);
  else if (ext == u".png")
    SaveToFile_PNG(name);
  else if (ext == u".pgf")
    SaveToProprietaryFile(name);
  else
    throw ECritical(u"unsupported save file format " + name);
}

void TFastBitmap::SaveToFile_BMP(const UnicodeString& name) {
  FileName = name;
  std::vector<LongWord> words(static_cast<size_t>(Width) * static_cast<size_t>(Height));
  for (LongInt y = 0; y < Height; ++y)
    for (LongInt x = 0; x < Width; ++x)
      words[static_cast<size_t>(y) * static_cast<size_t>(Width) + static_cast<size_t>(x)] =
          Canvas->GetPixels(x, y);
  WriteFileAtomic(name, EncodeBMP32(words.data(), Width, Height));
}

void TFastBitmap::SaveToFile_JPG(const UnicodeString& name) {
  FileName = name;
  // Any other extension is written by the bitmap writer, as the toolkit's bitmap saves itself.
  if (LowerExt(name) == u".jpg")
    WriteFileAtomic(name, EncodeJPG(DEFAULT_JPEG_QUALITY));
  else
    SaveToFile_BMP(name);
}

void TFastBitmap::SaveToFile_PNG(const UnicodeString& name) {
  FileName = name;
  TOwned<TPngObject> png(ToPNG());
  png->SaveToFile(name);
}

std::string TFastBitmap::EncodeJPG(LongInt quality) const {
  // The rows are handed to the encoder as they lie (padding or alpha, blue, green, red): the same
  // picture as the repacked one, without the copy.
  if (BytesPerPixel == 4 && Width > 0 && Height > 0 &&
      FRows.size() >= RowBytes() * static_cast<size_t>(Height))
    return EncodeXBGRToJPEG(GetScanline(0), Width, Height, RowBytes(), quality);
  std::vector<Byte> rgba(static_cast<size_t>(Width) * static_cast<size_t>(Height) * 4);
  for (LongInt y = 0; y < Height; ++y) {
    const Byte* s = GetScanline(y);
    Byte* d = rgba.data() + static_cast<size_t>(y) * static_cast<size_t>(Width) * 4;
    for (LongInt x = 0; x < Width; ++x, s += 4, d += 4) {
      d[0] = s[3];
      d[1] = s[2];
      d[2] = s[1];
      d[3] = 0xFF;
    }
  }
  return EncodeRGBAToJPEG(rgba.data(), Width, Height, quality);
}

void TFastBitmap::SaveToStream_JPG(TStream* stream, LongInt quality) const {
  const std::string bytes = EncodeJPG(quality);
  stream->WriteBuffer(bytes.data(), static_cast<Int64>(bytes.size()));
}

// Searches the JPEG qualities 1 to 100 for a size within tolerance of the budget: for 100000 bytes
// and 0.1 it aims at 90000 to 110000. Each probe replaces the stream's whole content, so a
// successful search leaves its picture there already. Meanwhile the quality with the most points
// per byte is remembered as the fallback. A true result means the final size is below the upper
// bound; it may still be under the lower one.
bool TFastBitmap::SaveToStreamBudgeted_JPG(TStream* stream, Int64 budget, Single tolerance) const {
  const double b = static_cast<double>(budget);
  const Int64 upper = Round(b + b * static_cast<double>(tolerance));
  const Int64 lower = Round(b - b * static_cast<double>(tolerance));
  LongInt bestQuality = 1;
  double bestRatio = 1.0 / 99999999999999.0;
  auto write = [&](const std::string& bytes) {
    // Emptying the stream first keeps the tail of a longer earlier attempt from staying behind a
    // shorter one.
    stream->SetSize(0);
    stream->SetPosition(0);
    stream->WriteBuffer(bytes.data(), static_cast<Int64>(bytes.size()));
  };
  const TBinarySearchResult r = TBinarySearch::Search([&](Int64 q) -> TBinarySearchAction {
    if (q >= 101) return bsaTooHigh;
    if (q <= 0) return bsaTooLow;
    try {
      write(EncodeJPG(static_cast<LongInt>(q)));
    } catch (const Exception&) {
      return bsaTooLow;
    }
    const Int64 size = stream->GetSize();
    const double ratio = static_cast<double>(q) / static_cast<double>(size);
    if (ratio > bestRatio) {
      bestRatio = ratio;
      bestQuality = static_cast<LongInt>(q);
    }
    if (size > upper) return bsaTooHigh;
    if (size < lower) return bsaTooLow;
    return bsaStopSuccess;
  });
  // After an exhausted search the stream holds whichever quality was tried last, so the remembered
  // one is encoded again.
  if (r.Action == bsaStopExhausted) write(EncodeJPG(bestQuality));
  return stream->GetSize() < upper;
}

// Reads the scanlines in steps of 4 bytes, so the bitmap must be 32-bit. The file is the header
// followed by the rows without padding, 16 bytes of pixels for a 2 x 2 picture.
void TFastBitmap::SaveToProprietaryFile(const UnicodeString& name) {
  TFBMHeader header;
  header.Init();
  header.Width = Width;
  header.Height = Height;
  header.BytesPerPixel = 4;
  header.Zero = 0;
  std::string bytes(sizeof(header) + static_cast<size_t>(Width) * static_cast<size_t>(Height) * 4, '\0');
  std::memcpy(bytes.data(), &header, sizeof(header));
  Byte* d = reinterpret_cast<Byte*>(bytes.data()) + sizeof(header);
  for (LongInt y = 0; y < Height; ++y) {
    const Byte* s = GetScanline(y);
    for (LongInt x = 0; x < Width; ++x, s += 4, d += 4) {
      // alpha, blue, green, red in memory -> blue, green, red, alpha in the file
      d[0] = s[1];
      d[1] = s[2];
      d[2] = s[3];
      d[3] = s[0];
    }
  }
  WriteFileAtomic(name, bytes);
}

void TFastBitmap::LoadFromProprietaryFile(const UnicodeString& name) {
  TFileStream fs(name, fmOpenRead | fmShareDenyNone);
  // An empty file gives an empty bitmap without an exception, as do header sides outside 0 to
  // PGF_MAX_SIDE.
  if (fs.GetSize() == 0) {
    Allocate(0, 0);
    return;
  }
  TFBMHeader header;
  Stream_GuaranteeRead(&fs, &header, sizeof(header));
  // The bounds are tested before the sides are cast to LongInt and used to size the rows.
  if (header.Width < 0 || header.Height < 0 || header.Width > PGF_MAX_SIDE || header.Height > PGF_MAX_SIDE) {
    Allocate(0, 0);
    return;
  }
  if (PixelFormat != xpf32bit) {
    PixelFormat = xpf32bit;
    BytesPerPixel = 4;
  }
  Allocate(static_cast<LongInt>(header.Width), static_cast<LongInt>(header.Height));
  HasAlpha = true;
  for (LongInt y = 0; y < Height; ++y) {
    Byte* row = GetScanline(y);
    Stream_GuaranteeRead(&fs, row, static_cast<Int64>(Width) * 4);
    for (LongInt x = 0; x < Width; ++x) {
      Byte* p = row + static_cast<size_t>(x) * 4;
      // The reordering is done in place, so all four bytes are read first; writing alpha to p[0]
      // would otherwise destroy the blue value.
      const Byte b = p[0], g = p[1], r = p[2], a = p[3];
      p[0] = a;
      p[1] = b;
      p[2] = g;
      p[3] = r;
    }
  }
}

}  // namespace zp
