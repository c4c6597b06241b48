/*
 * Wraps TurboJPEG so that each call makes its own codec handle, works on one picture in memory and
 * reports failure by throwing. Decoding parses the header first, checks the size it gives, and
 * only then obtains pixel memory and decompresses into it. Both encoders only choose a pixel
 * layout and row pitch before sharing one compression routine. No state survives between calls.
 */
#include "graphics/jpeg_codec.h"

#include <turbojpeg.h>

#include "foundation/base/exceptions.h"
#include "foundation/base/utf.h"
#include "graphics/png_object.h"

namespace zp {

namespace {

// Owns one TurboJPEG handle, so every exit, thrown errors included, destroys it.
struct THandle {
  tjhandle h;
  ~THandle() {
    if (h) tjDestroy(h);
  }
};

// The handle must still be alive here: the library's message is copied into the exception before
// unwinding destroys the handle.
[[noreturn]] void Fail(const char16_t* what, tjhandle h) {
  throw ECritical(UnicodeString(what) + UTF8ToString(tjGetErrorStr2(h)));
}

}  // namespace

std::vector<Byte> DecodeJPEGToRGBA(const Byte* data, size_t size, LongInt& w, LongInt& h) {
  THandle t{tjInitDecompress()};
  if (!t.h) throw ECritical(u"JPEG decoder could not be created");
  // This limit keeps the size within a signed 32-bit range, so the cast to unsigned long loses
  // nothing even where that type has 32 bits.
  if (size == 0 || size > 0x7FFFFFFFu) throw ECritical(u"JPEG read error: bad data size");
  int width = 0, height = 0, subsamp = 0, colorspace = 0;
  if (tjDecompressHeader3(t.h, data, static_cast<unsigned long>(size), &width, &height, &subsamp,
                          &colorspace) != 0)
    Fail(u"JPEG read error: ", t.h);
  CheckPictureSize(width, height);
  if (width == 0 || height == 0) throw ECritical(u"JPEG read error: empty picture");
  // Widening to size_t before multiplying keeps the product out of int arithmetic. A 640 x 480
  // picture takes 1,228,800 bytes.
  std::vector<Byte> rgba(static_cast<size_t>(width) * static_cast<size_t>(height) * 4);
  // Pitch 0 means tightly packed rows. A non-zero result may be just a warning, for example for
  // damaged data the library could work around; the picture is then kept, and only a fatal error
  // throws.
  if (tjDecompress2(t.h, data, static_cast<unsigned long>(size), rgba.data(), width, 0, height, TJPF_RGBA,
                    0) != 0 &&
      tjGetErrorCode(t.h) == TJERR_FATAL)
    Fail(u"JPEG read error: ", t.h);
  // Written last, so a failed decode leaves the caller's values alone.
  w = width;
  h = height;
  return rgba;
}

void DecodeJPEGToXBGR(const Byte* data, size_t size,
                      const std::function<Byte*(LongInt w, LongInt h)>& alloc) {
  THandle t{tjInitDecompress()};
  if (!t.h) throw ECritical(u"JPEG decoder could not be created");
  if (size == 0 || size > 0x7FFFFFFFu) throw ECritical(u"JPEG read error: bad data size");
  int width = 0, height = 0, subsamp = 0, colorspace = 0;
  if (tjDecompressHeader3(t.h, data, static_cast<unsigned long>(size), &width, &height, &subsamp,
                          &colorspace) != 0)
    Fail(u"JPEG read error: ", t.h);
  CheckPictureSize(width, height);
  if (width == 0 || height == 0) throw ECritical(u"JPEG read error: empty picture");
  // The buffer stays the caller's, also when decompression fails after this point.
  Byte* dest = alloc(width, height);
  if (tjDecompress2(t.h, data, static_cast<unsigned long>(size), dest, width, 0, height, TJPF_XBGR, 0) != 0 &&
      tjGetErrorCode(t.h) == TJERR_FATAL)
    Fail(u"JPEG read error: ", t.h);
}

// Parses just the header, so a file with damaged pixel data can still report its size.
void ReadJPEGSize(const Byte* data, size_t size, LongInt& w, LongInt& h) {
  THandle t{tjInitDecompress()};
  if (!t.h) throw ECritical(u"JPEG decoder could not be created");
  if (size == 0 || size > 0x7FFFFFFFu) throw ECritical(u"JPEG read error: bad data size");
  int width = 0, height = 0, subsamp = 0, colorspace = 0;
  if (tjDecompressHeader3(t.h, data, static_cast<unsigned long>(size), &width, &height, &subsamp,
                          &colorspace) != 0)
    Fail(u"JPEG read error: ", t.h);
  w = width;
  h = height;
}

namespace {

std::string Encode(const Byte* pixels, LongInt w, LongInt h, size_t pitch, int format, LongInt quality) {
  if (w <= 0 || h <= 0) throw ECritical(u"cannot save an empty JPEG picture");
  if (quality < 1) quality = 1;
  if (quality > 100) quality = 100;
  THandle t{tjInitCompress()};
  if (!t.h) throw ECritical(u"JPEG encoder could not be created");
  // A null buffer with size 0 makes the library allocate the output itself, which is why tjFree
  // has to release it.
  unsigned char* out = nullptr;
  unsigned long outSize = 0;
  if (tjCompress2(t.h, pixels, w, static_cast<int>(pitch), h, format, &out, &outSize, TJSAMP_420, quality,
                  0) != 0) {
    if (out) tjFree(out);
    Fail(u"JPEG write error: ", t.h);
  }
  std::string bytes(reinterpret_cast<const char*>(out), outSize);
  tjFree(out);
  return bytes;
}

}  // namespace

std::string EncodeRGBAToJPEG(const Byte* rgba, LongInt w, LongInt h, LongInt quality) {
  // Pitch 0 stands for packed rows, w x 4 bytes each.
  return Encode(rgba, w, h, 0, TJPF_RGBA, quality);
}

std::string EncodeXBGRToJPEG(const Byte* xbgr, LongInt w, LongInt h, size_t pitch, LongInt quality) {
  return Encode(xbgr, w, h, pitch, TJPF_XBGR, quality);
}

}  // namespace zp
