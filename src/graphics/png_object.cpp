#include "graphics/png_object.h"

#include <png.h>

#include <bit>
#include <csetjmp>
#include <cstdlib>
#include <cstring>

#include "foundation/base/exceptions.h"
#include "foundation/base/sysutils.h"
#include "foundation/base/utf.h"
#include "foundation/platform/atomic_file.h"
#include "foundation/platform/stream.h"
#include "graphics/png_fast_decode.h"

namespace zp {

void CheckPictureSize(Int64 w, Int64 h) {
  if (w < 0 || h < 0 || w > MAX_PICTURE_SIDE || h > MAX_PICTURE_SIDE || w * h > MAX_PICTURE_PIXELS)
    throw ECritical(u"picture size out of range: " + IntToStr(w) + u" x " + IntToStr(h));
}

namespace {

// libpng reports errors through longjmp; everything that crosses a setjmp here is plain data, and the
// C++ objects live in the callers, so no destructor is skipped.
struct TPngIO {
  png_structp png = nullptr;
  png_infop info = nullptr;
  const Byte* data = nullptr;
  size_t size = 0;
  size_t pos = 0;
  std::string* out = nullptr;
  char message[200] = {};
};

void OnPngError(png_structp png, png_const_charp msg) {
  auto* io = static_cast<TPngIO*>(png_get_error_ptr(png));
  std::snprintf(io->message, sizeof(io->message), "%s", msg ? msg : "PNG error");
  png_longjmp(png, 1);
}

void OnPngWarning(png_structp, png_const_charp) {}

// libpng allocates a text or unknown chunk's claimed length (up to 2 GiB) before reading its data. A
// request larger than what the file still holds plus libpng's own working memory (row buffers, zlib,
// text inflated up to its 8 MB limit) can only be such a claim, whose read would fail with "PNG data
// ends early": it fails at once with that text, without reserving the memory.
constexpr size_t kLibpngWorkingMemory = size_t(16) << 20;

png_voidp OnPngMalloc(png_structp png, png_alloc_size_t n) {
  const auto* io = static_cast<const TPngIO*>(png_get_mem_ptr(png));
  if (io && n > io->size - io->pos + kLibpngWorkingMemory) png_error(png, "PNG data ends early");
  return std::malloc(n);
}

void OnPngFree(png_structp, png_voidp p) {
  std::free(p);
}

void OnPngRead(png_structp png, png_bytep dest, size_t count) {
  auto* io = static_cast<TPngIO*>(png_get_io_ptr(png));
  if (count > io->size - io->pos) png_error(png, "PNG data ends early");
  std::memcpy(dest, io->data + io->pos, count);
  io->pos += count;
}

void OnPngWrite(png_structp png, png_bytep src, size_t count) {
  auto* io = static_cast<TPngIO*>(png_get_io_ptr(png));
  io->out->append(reinterpret_cast<const char*>(src), count);
}

void OnPngFlush(png_structp) {}

// Reads the header and sets the transforms that give 8-bit RGBA rows: palette and low grey depths
// expanded, tRNS to alpha, 16-bit samples cut to their high byte, grey to RGB, opaque filler. No gamma.
bool ReadPngHeader(TPngIO& io, png_uint_32& w, png_uint_32& h) {
  if (setjmp(png_jmpbuf(io.png))) return false;
  png_set_user_limits(io.png, static_cast<png_uint_32>(MAX_PICTURE_SIDE),
                      static_cast<png_uint_32>(MAX_PICTURE_SIDE));
  png_set_read_fn(io.png, &io, OnPngRead);
  png_read_info(io.png, io.info);
  w = png_get_image_width(io.png, io.info);
  h = png_get_image_height(io.png, io.info);
  png_set_expand(io.png);
  png_set_strip_16(io.png);
  png_set_gray_to_rgb(io.png);
  png_set_filler(io.png, 0xFF, PNG_FILLER_AFTER);
  png_set_interlace_handling(io.png);
  png_read_update_info(io.png, io.info);
  if (png_get_rowbytes(io.png, io.info) != static_cast<size_t>(w) * 4)
    png_error(io.png, "unexpected PNG row size");
  return true;
}

// Moves the alpha bytes (the top byte of each decoded word) of n pixels to their plane.
void SplitAlpha(LongWord* pixels, Byte* alpha, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    alpha[i] = static_cast<Byte>(pixels[i] >> 24);
    pixels[i] &= 0xFFFFFFu;
  }
}

// Decodes the rows and hands each finished row to rowDone(y). A picture stored
// row after row has each row handed over as soon as it is decoded, while it is still in the cache; an
// interlaced one is complete only after its last pass.
template <class F>
bool ReadPngRows(TPngIO& io, png_bytepp rows, png_uint_32 h, const F& rowDone) {
  if (setjmp(png_jmpbuf(io.png))) return false;
  if (png_get_interlace_type(io.png, io.info) == PNG_INTERLACE_NONE) {
    for (png_uint_32 y = 0; y < h; ++y) {
      png_read_row(io.png, rows[y], nullptr);
      rowDone(y);
    }
  } else {
    png_read_image(io.png, rows);
    for (png_uint_32 y = 0; y < h; ++y) rowDone(y);
  }
  png_read_end(io.png, nullptr);
  return true;
}

// A libpng reader over size bytes at data, destroyed with the object.
struct TPngReader {
  TPngIO io;
  TPngReader(const Byte* data, size_t size) {
    io.data = data;
    io.size = size;
    if (size < 8 || png_sig_cmp(data, 0, 8) != 0) throw ECritical(u"not a PNG file");
    io.png = png_create_read_struct_2(PNG_LIBPNG_VER_STRING, &io, OnPngError, OnPngWarning, &io, OnPngMalloc,
                                      OnPngFree);
    if (!io.png) throw ECritical(u"PNG reader could not be created");
    io.info = png_create_info_struct(io.png);
    if (!io.info) {
      png_destroy_read_struct(&io.png, nullptr, nullptr);
      throw ECritical(u"PNG reader could not be created");
    }
  }
  ~TPngReader() { png_destroy_read_struct(&io.png, &io.info, nullptr); }
  TPngReader(const TPngReader&) = delete;
  TPngReader& operator=(const TPngReader&) = delete;

  // Reads the header; raises ECritical for bad data and sizes beyond the bounds.
  void ReadHeader(png_uint_32& w, png_uint_32& h) {
    if (!ReadPngHeader(io, w, h)) Fail();
    CheckPictureSize(w, h);
  }
  [[noreturn]] void Fail() { throw ECritical(u"PNG read error: " + UTF8ToString(io.message)); }
};

bool WritePng(TPngIO& io, png_uint_32 w, png_uint_32 h, png_bytepp rows) {
  if (setjmp(png_jmpbuf(io.png))) return false;
  png_set_write_fn(io.png, &io, OnPngWrite, OnPngFlush);
  png_set_IHDR(io.png, io.info, w, h, 8, PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(io.png, io.info);
  png_write_image(io.png, rows);
  png_write_end(io.png, nullptr);
  return true;
}

}  // namespace

TPngObject* TPngObject::CreateBlank(LongInt colorType, LongInt /*bitDepth*/, LongInt w, LongInt h) {
  TOwned<TPngObject> p(New<TPngObject>());
  p->SetSize(w, h);
  if (colorType == 6) p->CreateAlpha();
  return p.release();
}

void TPngObject::SetSize(LongInt w, LongInt h) {
  CheckPictureSize(w, h);
  FWidth = w;
  FHeight = h;
  FPixels.assign(static_cast<size_t>(w) * static_cast<size_t>(h), 0);
}

void TPngObject::CreateAlpha() {
  AlphaPlane.assign(static_cast<size_t>(FWidth) * static_cast<size_t>(FHeight), 255);
}

void TPngObject::RemoveTransparency() {
  AlphaPlane.clear();
}

bool TPngObject::HasAlphaPlane() const {
  return FWidth > 0 && FHeight > 0 &&
         AlphaPlane.size() == static_cast<size_t>(FWidth) * static_cast<size_t>(FHeight);
}

Byte* TPngObject::GetAlphaScanline(LongInt y) {
  if (y < 0 || y >= FHeight || !HasAlphaPlane()) return nullptr;
  return AlphaPlane.data() + static_cast<size_t>(y) * static_cast<size_t>(FWidth);
}

TColor TPngObject::GetPixel(LongInt x, LongInt y) const {
  if (x < 0 || y < 0 || x >= FWidth || y >= FHeight) return TColor(0);
  return TColor(FPixels[static_cast<size_t>(y) * static_cast<size_t>(FWidth) + static_cast<size_t>(x)]);
}

void TPngObject::SetPixel(LongInt x, LongInt y, TColor c) {
  if (x < 0 || y < 0 || x >= FWidth || y >= FHeight) return;
  FPixels[static_cast<size_t>(y) * static_cast<size_t>(FWidth) + static_cast<size_t>(x)] = c & 0xFFFFFFu;
}

void TPngObject::Assign(const TPngObject& source) {
  if (&source == this) return;
  FWidth = source.FWidth;
  FHeight = source.FHeight;
  FPixels = source.FPixels;
  AlphaPlane = source.AlphaPlane;
}

void TPngObject::LoadFromBytes(const Byte* data, size_t size) {
  TPngReader reader(data, size);
  png_uint_32 w = 0, h = 0;
  reader.ReadHeader(w, h);
  // The rows are decoded as red, green, blue, alpha bytes straight into the colour words (on a
  // little-endian machine a word of those bytes is the colour word plus alpha in its top byte), and
  // the alpha bytes move to their plane: no third copy of the picture.
  static_assert(std::endian::native == std::endian::little);
  std::vector<LongWord> pixels(static_cast<size_t>(w) * h);
  std::vector<png_bytep> rows(h);
  for (png_uint_32 y = 0; y < h; ++y)
    rows[y] = reinterpret_cast<png_bytep>(pixels.data() + static_cast<size_t>(y) * w);
  TBytes alpha(pixels.size());
  const auto splitRow = [&](png_uint_32 y) {
    SplitAlpha(reinterpret_cast<LongWord*>(rows[y]), alpha.data() + static_cast<size_t>(y) * w, w);
  };
  if (!ReadPngRows(reader.io, rows.data(), h, splitRow)) reader.Fail();
  FWidth = static_cast<LongInt>(w);
  FHeight = static_cast<LongInt>(h);
  FPixels = std::move(pixels);
  AlphaPlane = std::move(alpha);
}

void DecodePNGToABGR(const Byte* data, size_t size, const std::function<Byte*(LongInt w, LongInt h)>& alloc) {
  if (TryDecodePNGToABGRFast(data, size, alloc)) return;
  DecodePNGToABGRWithLibpng(data, size, alloc);
}

void DecodePNGToABGRWithLibpng(const Byte* data, size_t size,
                               const std::function<Byte*(LongInt w, LongInt h)>& alloc) {
  TPngReader reader(data, size);
  png_uint_32 w = 0, h = 0;
  reader.ReadHeader(w, h);
  Byte* pixels = alloc(static_cast<LongInt>(w), static_cast<LongInt>(h));
  std::vector<png_bytep> rows(h);
  for (png_uint_32 y = 0; y < h; ++y) rows[y] = pixels + static_cast<size_t>(y) * w * 4;
  // Decoded as red, green, blue, alpha (libpng's fastest form: no transform for an 8-bit RGBA file) and
  // turned round in place, a whole word at a time, while the row is still in the cache: alpha, blue,
  // green, red is the same four bytes in reverse order.
  const auto reverseRow = [&](png_uint_32 y) {
    auto* p = reinterpret_cast<LongWord*>(rows[y]);
    for (png_uint_32 x = 0; x < w; ++x) p[x] = __builtin_bswap32(p[x]);
  };
  if (!ReadPngRows(reader.io, rows.data(), h, reverseRow)) reader.Fail();
}

void TPngObject::LoadFromStream(TStream* stream) {
  const Int64 avail = stream->GetSize() - stream->GetPosition();
  if (avail <= 0) throw ECritical(u"not a PNG file");
  TBytes bytes(static_cast<size_t>(avail));
  stream->ReadBuffer(bytes.data(), avail);
  LoadFromBytes(bytes.data(), bytes.size());
}

std::string TPngObject::SaveToBytes() const {
  if (FWidth <= 0 || FHeight <= 0) throw ECritical(u"cannot save an empty PNG picture");
  const bool alpha = HasAlphaPlane();
  std::vector<Byte> rgba(FPixels.size() * 4);
  for (size_t i = 0; i < FPixels.size(); ++i) {
    const TColor c = TColor(FPixels[i]);
    Byte* p = rgba.data() + i * 4;
    p[0] = Red(c);
    p[1] = Green(c);
    p[2] = Blue(c);
    p[3] = alpha ? AlphaPlane[i] : 255;
  }
  std::vector<png_bytep> rows(static_cast<size_t>(FHeight));
  for (size_t y = 0; y < rows.size(); ++y) rows[y] = rgba.data() + y * static_cast<size_t>(FWidth) * 4;
  std::string out;
  TPngIO io;
  io.out = &out;
  io.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &io, OnPngError, OnPngWarning);
  if (!io.png) throw ECritical(u"PNG writer could not be created");
  io.info = png_create_info_struct(io.png);
  struct TGuard {
    TPngIO& io;
    ~TGuard() { png_destroy_write_struct(&io.png, io.info ? &io.info : nullptr); }
  } guard{io};
  if (!io.info) throw ECritical(u"PNG writer could not be created");
  if (!WritePng(io, static_cast<png_uint_32>(FWidth), static_cast<png_uint_32>(FHeight), rows.data()))
    throw ECritical(u"PNG write error: " + UTF8ToString(io.message));
  return out;
}

void TPngObject::SaveToStream(TStream* stream) const {
  const std::string bytes = SaveToBytes();
  stream->WriteBuffer(bytes.data(), static_cast<Int64>(bytes.size()));
}

void TPngObject::LoadFromFile(const UnicodeString& fileName) {
  TFileStream fs(fileName, fmOpenRead | fmShareDenyNone);
  LoadFromStream(&fs);
}

void TPngObject::SaveToFile(const UnicodeString& fileName) const {
  WriteFileAtomic(fileName, SaveToBytes());
}

}  // namespace zp
