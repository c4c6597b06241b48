// JPEG decoding and encoding through the TurboJPEG interface of libjpeg-turbo. Input is untrusted: the
// picture size is checked against the decoder bounds before any pixel memory is allocated.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "foundation/base/types.h"

namespace zp {

// RGBA rows (alpha 255), top first; w and h receive the size. Raises ECritical for bad data.
std::vector<Byte> DecodeJPEGToRGBA(const Byte* data, size_t size, LongInt& w, LongInt& h);
// Decodes into memory that alloc(w, h) hands out (w x h x 4 bytes, rows top first), each pixel as the
// bytes padding, blue, green, red; the padding byte's value is the library's. Raises ECritical for bad
// data; alloc is called only for sizes within the decoder bounds.
void DecodeJPEGToXBGR(const Byte* data, size_t size, const std::function<Byte*(LongInt w, LongInt h)>& alloc);
// The picture size from the JPEG header; raises ECritical for bad data.
void ReadJPEGSize(const Byte* data, size_t size, LongInt& w, LongInt& h);
// Encodes w x h RGBA pixels (alpha ignored) at quality 1..100, 4:2:0.
std::string EncodeRGBAToJPEG(const Byte* rgba, LongInt w, LongInt h, LongInt quality);
// The same from rows of padding, blue, green, red pixels, pitch bytes apart (the padding is ignored).
std::string EncodeXBGRToJPEG(const Byte* xbgr, LongInt w, LongInt h, size_t pitch, LongInt quality);

}  // namespace zp
