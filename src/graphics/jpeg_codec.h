// JPEG decoding and encoding through the TurboJPEG interface of libjpeg-turbo. Input is untrusted: the
// picture size is checked against the decoder bounds before any pixel memory is allocated.
#pragma once

#include <string>
#include <vector>

#include "foundation/base/types.h"

namespace zp {

// RGBA rows (alpha 255), top first; w and h receive the size. Raises ECritical for bad data.
std::vector<Byte> DecodeJPEGToRGBA(const Byte* data, size_t size, LongInt& w, LongInt& h);
// The picture size from the JPEG header; raises ECritical for bad data.
void ReadJPEGSize(const Byte* data, size_t size, LongInt& w, LongInt& h);
// Encodes w x h RGBA pixels (alpha ignored) at quality 1..100, 4:2:0.
std::string EncodeRGBAToJPEG(const Byte* rgba, LongInt w, LongInt h, LongInt quality);

}  // namespace zp
