/*
 * Loads a picture file and shrinks it to a given side length by keeping one pixel in Step along
 * both directions, without averaging. ReadPictureSampled reads the whole file and picks the PNG,
 * BMP or JPEG path by extension. Each path checks the source size, has Prepare size the output and
 * fills it with words that hold alpha on top, then red, green and blue. Failures are thrown; false
 * means the cancelled callback stopped the work, and rows not reached stay 0.
 */
#include "graphics/picture_sampler.h"

#include <csetjmp>
#include <cstdio>
#include <cstring>

#include <jpeglib.h>

#include "foundation/base/exceptions.h"
#include "foundation/base/sysutils.h"
#include "foundation/base/utf.h"
#include "foundation/platform/stream.h"
#include "graphics/bmp_codec.h"
#include "graphics/png_object.h"

namespace zp {

namespace {

LongInt StepFor(LongInt w, LongInt h, LongInt maxSide) {
  const LongInt longest = w > h ? w : h;
  if (maxSide < 1) return 1;
  // Rounds up so that the result doesn't exceed maxSide: 1000 against 300 gives (1000 + 299) / 300
  // = 4 and so 250 pixels, where rounding down would give 3 and 333.
  const LongInt s = (longest + maxSide - 1) / maxSide;
  return s < 1 ? 1 : s;
}

void CheckSource(LongInt w, LongInt h, Int64 maxPixels) {
  if (w <= 0 || h <= 0) throw ECritical(u"picture has no pixels");
  if (Int64(w) * Int64(h) > maxPixels)
    throw ECritical(u"picture too large (" + IntToStr(w) + u" x " + IntToStr(h) + u")");
}

void Prepare(TSampledPicture& out, LongInt w, LongInt h, LongInt maxSide) {
  out.SourceWidth = w;
  out.SourceHeight = h;
  out.Step = StepFor(w, h, maxSide);
  // Leftover columns and rows are dropped: width 1002 at step 4 gives 250, whose last sample is
  // column 996. A side shorter than the step gives 0 and leaves Pixels empty.
  out.Width = w / out.Step;
  out.Height = h / out.Step;
  out.Pixels.assign(size_t(out.Width) * size_t(out.Height), 0);
}

// libjpeg reports errors through longjmp; the frame below holds only plain data.
struct TJpegError {
  // Must stay the first member, because OnJpegError casts the pointer to it back to the whole
  // struct.
  jpeg_error_mgr Mgr;
  jmp_buf Jump;
  char Message[JMSG_LENGTH_MAX] = {};
};

void OnJpegError(j_common_ptr cinfo) {
  auto* e = reinterpret_cast<TJpegError*>(cinfo->err);
  (*cinfo->err->format_message)(cinfo, e->Message);
  longjmp(e->Jump, 1);
}

void OnJpegMessage(j_common_ptr) {}

struct TJpegJob {
  const Byte* Data;
  size_t Size;
  LongInt MaxSide;
  Int64 MaxPixels;
  const std::function<bool()>* Cancelled;
  TSampledPicture* Out;
  Byte* Row;  // one source row, set up by the caller once the width is known
  // Belongs to the caller: longjmp runs no destructors, so the vector must not live in the frame
  // that is jumped out of.
  std::vector<Byte>* RowStore;
  bool Refused = false;
  bool WasCancelled = false;
  LongInt W = 0, H = 0;
};

// 0: done, 1: libjpeg error (message in err), 2: refused size, 3: cancelled.
int DecodeJpegRows(TJpegJob& job, TJpegError& err) {
  jpeg_decompress_struct cinfo;
  cinfo.err = jpeg_std_error(&err.Mgr);
  err.Mgr.error_exit = OnJpegError;
  err.Mgr.output_message = OnJpegMessage;
  // Returns a second time, with 1, when OnJpegError jumps, so it has to be armed before the
  // libjpeg calls that can fail.
  if (setjmp(err.Jump)) {
    jpeg_destroy_decompress(&cinfo);
    return 1;
  }
  jpeg_create_decompress(&cinfo);
  jpeg_mem_src(&cinfo, job.Data, static_cast<unsigned long>(job.Size));
  jpeg_read_header(&cinfo, TRUE);
  job.W = LongInt(cinfo.image_width);
  job.H = LongInt(cinfo.image_height);
  if (job.W <= 0 || job.H <= 0 || Int64(job.W) * Int64(job.H) > job.MaxPixels) {
    jpeg_destroy_decompress(&cinfo);
    return 2;
  }
  // Has to come after jpeg_read_header, which sets the output colour space to its default, and
  // before jpeg_start_decompress, which acts on it.
  cinfo.out_color_space = JCS_EXT_RGBA;
  jpeg_start_decompress(&cinfo);
  job.RowStore->resize(size_t(cinfo.output_width) * 4);
  Byte* row = job.RowStore->data();
  TSampledPicture& out = *job.Out;
  if (out.Pixels.size() != size_t(out.Width) * size_t(out.Height)) {
    jpeg_destroy_decompress(&cinfo);
    return 2;
  }
  while (cinfo.output_scanline < cinfo.output_height) {
    const LongInt y = LongInt(cinfo.output_scanline);
    JSAMPROW rows[1] = {row};
    jpeg_read_scanlines(&cinfo, rows, 1);
    // JPEG rows arrive strictly in order, so skipped ones are decoded too. The second test drops
    // the leftover: of 1002 rows at step 4, row 1000 would be output row 250, one past the last.
    if (y % out.Step == 0 && y / out.Step < out.Height) {
      LongWord* dst = out.Pixels.data() + size_t(y / out.Step) * size_t(out.Width);
      for (LongInt x = 0; x < out.Width; ++x) {
        const Byte* p = row + size_t(x) * size_t(out.Step) * 4;
        dst[x] = LongWord(p[3]) << 24 | LongWord(p[0]) << 16 | LongWord(p[1]) << 8 | p[2];
      }
    }
    if ((*job.Cancelled)()) {
      // jpeg_finish_decompress reports an error while rows are unread, so cancelling goes straight
      // to destroy.
      jpeg_destroy_decompress(&cinfo);
      return 3;
    }
  }
  jpeg_finish_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
  return 0;
}

// The JPEG header's size without decoding (libjpeg), so the output can be sized first.
bool JpegSize(const Byte* data, size_t size, LongInt& w, LongInt& h, TJpegError& err) {
  jpeg_decompress_struct cinfo;
  cinfo.err = jpeg_std_error(&err.Mgr);
  err.Mgr.error_exit = OnJpegError;
  err.Mgr.output_message = OnJpegMessage;
  if (setjmp(err.Jump)) {
    jpeg_destroy_decompress(&cinfo);
    return false;
  }
  jpeg_create_decompress(&cinfo);
  jpeg_mem_src(&cinfo, data, static_cast<unsigned long>(size));
  jpeg_read_header(&cinfo, TRUE);
  w = LongInt(cinfo.image_width);
  h = LongInt(cinfo.image_height);
  jpeg_destroy_decompress(&cinfo);
  return true;
}

UnicodeString LowerExtOf(const UnicodeString& name) {
  const size_t dot = name.find_last_of(u'.');
  const size_t slash = name.find_last_of(u'/');
  // A dot before the last slash belongs to a folder: "a.b/photo" has no extension and yields an
  // empty string.
  if (dot == UnicodeString::npos || (slash != UnicodeString::npos && dot < slash)) return {};
  return LowerCase(UnicodeStringView(name).substr(dot));
}

bool SampleWords(const LongWord* words, LongInt w, LongInt h, bool opaque, TSampledPicture& out,
                 const std::function<bool()>& cancelled) {
  for (LongInt y = 0; y < out.Height; ++y) {
    const LongWord* src = words + size_t(y) * size_t(out.Step) * size_t(w);
    LongWord* dst = out.Pixels.data() + size_t(y) * size_t(out.Width);
    for (LongInt x = 0; x < out.Width; ++x)
      dst[x] = src[size_t(x) * size_t(out.Step)] | (opaque ? 0xFF000000u : 0);
    if (cancelled()) return false;
  }
  (void)h;
  return true;
}

}  // namespace

bool ReadPictureSampled(const UnicodeString& fileName, LongInt maxSide, Int64 maxSourcePixels,
                        const std::function<bool()>& cancelled, TSampledPicture& out) {
  out = TSampledPicture{};
  TBytes bytes;
  {
    TFileStream fs(fileName, fmOpenRead | fmShareDenyNone);
    bytes = fs.ReadAllBytes();
  }
  const UnicodeString ext = LowerExtOf(fileName);
  if (ext == u".png") {
    // The size from the header (IHDR) before anything is decoded.
    if (bytes.size() < 24 || std::memcmp(bytes.data() + 12, "IHDR", 4) != 0)
      throw ECritical(u"not a PNG file");
    // PNG stores width and height big-endian, here at bytes 16 and 20. A value with the top bit
    // set turns negative, and CheckSource refuses it.
    auto be = [&](size_t o) {
      return LongInt(LongWord(bytes[o]) << 24 | LongWord(bytes[o + 1]) << 16 | LongWord(bytes[o + 2]) << 8 |
                     bytes[o + 3]);
    };
    CheckSource(be(16), be(20), maxSourcePixels);
    TPngObject png;
    png.LoadFromBytes(bytes.data(), bytes.size());
    const LongInt w = png.GetWidth(), h = png.GetHeight();
    Prepare(out, w, h, maxSide);
    for (LongInt y = 0; y < out.Height; ++y) {
      const LongInt sy = y * out.Step;
      const LongWord* row = png.GetPixelRow(sy);
      const Byte* alpha = png.GetAlphaScanline(sy);
      LongWord* dst = out.Pixels.data() + size_t(y) * size_t(out.Width);
      for (LongInt x = 0; x < out.Width; ++x) {
        const LongInt sx = x * out.Step;
        const LongWord c = row[sx];  // red in the low byte
        const LongWord a = alpha ? alpha[sx] : 255u;
        // Swaps red and blue: c = 0x332211 with alpha 255 becomes 0xFF112233.
        dst[x] = a << 24 | (c & 0xFFu) << 16 | (c & 0xFF00u) | (c >> 16 & 0xFFu);
      }
      if (cancelled()) return false;
    }
    return true;
  }
  if (ext == u".bmp") {
    LongInt w = 0, h = 0;
    std::vector<LongWord> words = DecodeBMP(bytes.data(), bytes.size(), w, h);
    CheckSource(w, h, maxSourcePixels);
    // The same swap as for PNG; the top byte is masked off here, and SampleWords fills it with
    // 0xFF.
    for (LongWord& c : words) c = (c & 0xFFu) << 16 | (c & 0xFF00u) | (c >> 16 & 0xFFu);
    Prepare(out, w, h, maxSide);
    return SampleWords(words.data(), w, h, true, out, cancelled);
  }
  // Files with another extension, or none, are tried as JPEG and fail with libjpeg's message if
  // they aren't.
  TJpegError err;
  LongInt w = 0, h = 0;
  if (!JpegSize(bytes.data(), bytes.size(), w, h, err)) throw ECritical(UTF8ToString(err.Message));
  CheckSource(w, h, maxSourcePixels);
  // Has to precede DecodeJpegRows, which refuses to go on when the size of Pixels doesn't match
  // Width times Height.
  Prepare(out, w, h, maxSide);
  std::vector<Byte> rowStore;
  TJpegJob job{bytes.data(), bytes.size(), maxSide, maxSourcePixels, &cancelled, &out, nullptr, &rowStore};
  switch (DecodeJpegRows(job, err)) {
    case 1:
      throw ECritical(UTF8ToString(err.Message));
    case 2:
      throw ECritical(u"picture too large");
    case 3:
      return false;
    default:
      return true;
  }
}

}  // namespace zp
