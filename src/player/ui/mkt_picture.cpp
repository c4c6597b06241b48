#include "player/ui/mkt_picture.h"

#include <png.h>

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstring>

#include <jpeglib.h>

#include "foundation/base/exceptions.h"
#include "foundation/base/log.h"
#include "foundation/base/sysutils.h"
#include "foundation/base/utf.h"
#include "foundation/platform/stream.h"
#include "gui/controls/surface.h"

namespace zp {

namespace {

// Where a decode stopped: done, refused for its size, or failed with the job's message.
enum TDecodeEnd : int { deDone, deRefused, deFailed };

bool SizeAllowed(Int64 w, Int64 h) {
  return w <= MKT_MAX_PICTURE_SIDE && h <= MKT_MAX_PICTURE_SIDE && w * h <= MKT_MAX_PICTURE_PIXELS;
}

LongInt StepFor(LongInt w, LongInt h, LongInt maxSide) {
  const Double longest = Double(std::max(w, h));
  const Double s = std::ceil(longest / Double(std::max<LongInt>(1, maxSide)));
  return std::max<LongInt>(1, LongInt(s));
}

// The plain data a decode shares with its setjmp frame: nothing here has a destructor that a longjmp
// could skip; the buffers belong to the caller.
struct TRowJob {
  const Byte* Data = nullptr;
  size_t Size = 0;
  size_t Pos = 0;
  LongInt MaxSide = 1;
  LongInt SourceW = 0, SourceH = 0, Step = 1;
  TMktPixels* Out = nullptr;
  std::vector<Byte>* Row = nullptr;
  std::vector<Byte>* Kept = nullptr;
  char Message[JMSG_LENGTH_MAX > 256 ? JMSG_LENGTH_MAX : 256] = {};
  jmp_buf Jump;
};

void PrepareOut(TRowJob& job) {
  job.Step = StepFor(job.SourceW, job.SourceH, job.MaxSide);
  job.Out->W = job.SourceW / job.Step;
  job.Out->H = job.SourceH / job.Step;
  job.Out->Pixels.assign(size_t(job.Out->W) * size_t(job.Out->H), 0);
}

// One source row of bytes B, G, R, A into output row y: every step-th pixel.
void SampleRow(const TRowJob& job, const Byte* src, LongInt y) {
  TZDColor* dst = job.Out->Pixels.data() + size_t(y) * size_t(job.Out->W);
  const size_t stride = size_t(job.Step) * 4;
  for (LongInt x = 0; x < job.Out->W; ++x, src += stride)
    dst[x] = TZDColor(src[0]) | TZDColor(src[1]) << 8 | TZDColor(src[2]) << 16 | TZDColor(src[3]) << 24;
}

// ---- PNG through libpng, one row at a time ----

void OnPngError(png_structp png, png_const_charp message) {
  auto* job = static_cast<TRowJob*>(png_get_error_ptr(png));
  std::snprintf(job->Message, sizeof(job->Message), "%s", message ? message : "PNG error");
  longjmp(job->Jump, 1);
}

void OnPngWarning(png_structp, png_const_charp) {}

void OnPngRead(png_structp png, png_bytep out, size_t count) {
  auto* job = static_cast<TRowJob*>(png_get_io_ptr(png));
  if (count > job->Size - job->Pos) png_error(png, "the file ends inside the picture");
  std::memcpy(out, job->Data + job->Pos, count);
  job->Pos += count;
}

int DecodePngRows(TRowJob& job) {
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &job, OnPngError, OnPngWarning);
  if (!png) {
    std::snprintf(job.Message, sizeof(job.Message), "out of memory");
    return deFailed;
  }
  png_infop info = png_create_info_struct(png);
  if (setjmp(job.Jump)) {
    png_destroy_read_struct(&png, &info, nullptr);
    return deFailed;
  }
  if (!info) png_error(png, "out of memory");
  png_set_read_fn(png, &job, OnPngRead);
  png_read_info(png, info);
  job.SourceW = LongInt(png_get_image_width(png, info));
  job.SourceH = LongInt(png_get_image_height(png, info));
  if (!SizeAllowed(job.SourceW, job.SourceH)) {
    png_destroy_read_struct(&png, &info, nullptr);
    return deRefused;
  }
  // 8-bit B, G, R, A: palettes and low bit depths expanded, tRNS to alpha, 16-bit samples cut to their
  // high byte, grey to RGB, an opaque filler where the file has no alpha. No gamma.
  png_set_expand(png);
  png_set_strip_16(png);
  png_set_gray_to_rgb(png);
  png_set_filler(png, 0xFF, PNG_FILLER_AFTER);
  png_set_bgr(png);
  const int passes = png_set_interlace_handling(png);
  png_read_update_info(png, info);
  if (png_get_rowbytes(png, info) != size_t(job.SourceW) * 4) png_error(png, "unexpected row layout");
  PrepareOut(job);
  const size_t rowBytes = size_t(job.SourceW) * 4;
  job.Row->assign(rowBytes, 0);
  const LongInt outH = job.Out->H;
  if (passes <= 1) {
    // Rows after the last kept one are never read.
    const LongInt lastRow = outH > 0 ? (outH - 1) * job.Step : -1;
    for (LongInt y = 0; y <= lastRow; ++y) {
      png_read_row(png, job.Row->data(), nullptr);
      if (y % job.Step == 0) SampleRow(job, job.Row->data(), y / job.Step);
    }
  } else {
    // Interlaced: a row is built over several passes, so the kept rows are held whole; the others
    // go through one scratch row.
    job.Kept->assign(rowBytes * size_t(outH), 0);
    for (int pass = 0; pass < passes; ++pass)
      for (LongInt y = 0; y < job.SourceH; ++y) {
        const bool keep = y % job.Step == 0 && y / job.Step < outH;
        png_read_row(png, keep ? job.Kept->data() + rowBytes * size_t(y / job.Step) : job.Row->data(),
                     nullptr);
      }
    for (LongInt y = 0; y < outH; ++y) SampleRow(job, job.Kept->data() + rowBytes * size_t(y), y);
  }
  png_destroy_read_struct(&png, &info, nullptr);
  return deDone;
}

// ---- JPEG through libjpeg, one scan line at a time ----

struct TJpegErrorMgr {
  jpeg_error_mgr Mgr;
  TRowJob* Job;
};

void OnJpegError(j_common_ptr cinfo) {
  auto* e = reinterpret_cast<TJpegErrorMgr*>(cinfo->err);
  (*cinfo->err->format_message)(cinfo, e->Job->Message);
  longjmp(e->Job->Jump, 1);
}

void OnJpegMessage(j_common_ptr) {}

int DecodeJpegRows(TRowJob& job) {
  jpeg_decompress_struct cinfo;
  TJpegErrorMgr err;
  cinfo.err = jpeg_std_error(&err.Mgr);
  err.Mgr.error_exit = OnJpegError;
  err.Mgr.output_message = OnJpegMessage;
  err.Job = &job;
  if (setjmp(job.Jump)) {
    jpeg_destroy_decompress(&cinfo);
    return deFailed;
  }
  jpeg_create_decompress(&cinfo);
  jpeg_mem_src(&cinfo, job.Data, static_cast<unsigned long>(job.Size));
  jpeg_read_header(&cinfo, TRUE);
  job.SourceW = LongInt(cinfo.image_width);
  job.SourceH = LongInt(cinfo.image_height);
  if (!SizeAllowed(job.SourceW, job.SourceH)) {
    jpeg_destroy_decompress(&cinfo);
    return deRefused;
  }
  // The library's defaults (accurate integer transform, smooth chroma upsampling), as its one-call
  // decode uses them, so the kept pixels are those of a full decode.
  cinfo.out_color_space = JCS_EXT_BGRA;
  jpeg_start_decompress(&cinfo);
  if (LongInt(cinfo.output_width) != job.SourceW || cinfo.output_components != 4) {
    std::snprintf(job.Message, sizeof(job.Message), "unexpected scan line layout");
    jpeg_destroy_decompress(&cinfo);
    return deFailed;
  }
  PrepareOut(job);
  job.Row->assign(size_t(job.SourceW) * 4, 0);
  const LongInt lastRow = job.Out->H > 0 ? (job.Out->H - 1) * job.Step : -1;
  for (LongInt y = 0; y <= lastRow; y += job.Step) {
    JSAMPROW rows[1] = {job.Row->data()};
    if (jpeg_read_scanlines(&cinfo, rows, 1) != 1) {
      std::snprintf(job.Message, sizeof(job.Message), "the file ends inside the picture");
      jpeg_destroy_decompress(&cinfo);
      return deFailed;
    }
    SampleRow(job, job.Row->data(), y / job.Step);
    // The rows between two kept ones are decoded only as far as the next kept row needs them (no colour
    // conversion); the library keeps the kept rows exactly as a full decode gives them.
    if (job.Step > 1 && y < lastRow &&
        jpeg_skip_scanlines(&cinfo, JDIMENSION(job.Step - 1)) != JDIMENSION(job.Step - 1)) {
      std::snprintf(job.Message, sizeof(job.Message), "the file ends inside the picture");
      jpeg_destroy_decompress(&cinfo);
      return deFailed;
    }
  }
  // The rows after the last kept one are left unread.
  jpeg_abort_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
  return deDone;
}

UnicodeString LowerExtension(const UnicodeString& path) {
  const size_t dot = path.find_last_of(u'.');
  const size_t slash = path.find_last_of(u'/');
  if (dot == UnicodeString::npos || (slash != UnicodeString::npos && dot < slash)) return {};
  return LowerCase(UnicodeStringView(path).substr(dot));
}

}  // namespace

TMktPixels MktDecodePicture(const UnicodeString& path, LongInt maxSide) {
  TMktPixels out;
  TBytes bytes;
  {
    TFileStream fs(path, fmOpenRead | fmShareDenyNone);
    bytes = fs.ReadAllBytes();
  }
  std::vector<Byte> row, kept;
  TRowJob job;
  job.Data = bytes.data();
  job.Size = bytes.size();
  job.MaxSide = maxSide;
  job.Out = &out;
  job.Row = &row;
  job.Kept = &kept;
  const bool png = LowerExtension(path) == u".png";
  const int end = png ? DecodePngRows(job) : DecodeJpegRows(job);
  if (end == deRefused) {
    const UnicodeString size = IntToStr(job.SourceW) + u" x " + IntToStr(job.SourceH);
    Log(u"Visualizers tab: picture refused, " + size + u" pixels is more than " +
        IntToStr(MKT_MAX_PICTURE_SIDE) + u" a side or 64 megapixels: " + path);
    throw ECritical(u"The picture is too large (" + size + u"): " + path);
  }
  if (end == deFailed) {
    out = TMktPixels{};
    throw ECritical(UnicodeString(png ? u"Not a readable PNG picture (" : u"Not a readable JPEG picture (") +
                    UTF8ToString(job.Message) + u"): " + path);
  }
  return out;
}

TZDTexture* MakeTexture(TZDControl* control, const TMktPixels& pixels) {
  if (pixels.W < 1 || pixels.H < 1 || !control || !control->Surface || !control->Surface->Renderer)
    return nullptr;
  if (pixels.Pixels.size() != size_t(pixels.W) * size_t(pixels.H)) return nullptr;
  TZDTexture* tex = nullptr;
  try {
    tex = control->Surface->Renderer->CreateTexture(pixels.W, pixels.H);
    if (!tex) return nullptr;
    tex->Upload(pixels.Pixels.data(), pixels.W * 4);
    return tex;
  } catch (const std::exception& e) {
    Log(u"Visualizers tab: picture to the GPU: " + ExceptionMessage(e));
    if (tex) tex->Free();
    return nullptr;
  }
}

TZDRect FitRect(const TZDRect& r, LongInt w, LongInt h) {
  if (w <= 0 || h <= 0) return r;
  const Double rw = r.Width(), rh = r.Height();
  const Double scale = std::min(rw / w, rh / h);
  const Double sw = scale * w, sh = scale * h;
  return ZDRect(Single(r.Left + (rw - sw) / 2), Single(r.Top + (rh - sh) / 2), Single(r.Left + (rw + sw) / 2),
                Single(r.Top + (rh + sh) / 2));
}

TZDRect CoverUV(const TZDRect& r, LongInt w, LongInt h) {
  if (w <= 0 || h <= 0) return ZDRect(0, 0, 1, 1);
  const Double rectAspect = Double(r.Width()) / std::max<Double>(1, r.Height());
  const Double pictureAspect = Double(w) / h;
  if (rectAspect < pictureAspect) {
    const Double k = rectAspect / pictureAspect;
    return ZDRect(Single(0.5 - k / 2), 0, Single(0.5 + k / 2), 1);
  }
  const Double k = pictureAspect / rectAspect;
  return ZDRect(0, Single(0.5 - k / 2), 1, Single(0.5 + k / 2));
}

}  // namespace zp
