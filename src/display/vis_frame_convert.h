// Turns the decoder's 8-bit planar YUV 4:2:0 frames (as ffmpeg's "yuv420p" lays them out: the Y plane,
// then the U and V planes at half width and height, no padding) into BGRA words 0xAARRGGBB with opaque
// alpha, through libswscale. The decoder thread keeps one converter and reuses it frame after frame.
#pragma once

#include <cstddef>

#include "foundation/base/types.h"

struct SwsContext;

namespace zp {

// The bytes of one yuv420p frame of an even width and height.
size_t VisYUV420Bytes(LongInt width, LongInt height);

class TVisYUVConverter {
 public:
  TVisYUVConverter() = default;
  ~TVisYUVConverter();
  TVisYUVConverter(const TVisYUVConverter&) = delete;
  TVisYUVConverter& operator=(const TVisYUVConverter&) = delete;

  // Converts one frame of width × height (even numbers) into out (width × height words). The matrix
  // is BT.709 or else BT.601; full range reads Y, U and V over 0-255 instead of 16-235 / 16-240.
  // False when libswscale refuses the size.
  bool Convert(const Byte* yuv, LongInt width, LongInt height, bool bt709, bool fullRange, LongWord* out);

 private:
  SwsContext* FContext = nullptr;
  LongInt FWidth = 0, FHeight = 0;
  bool FBT709 = false, FFullRange = false;
};

}  // namespace zp
