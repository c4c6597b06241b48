#include "display/vis_frame_convert.h"

extern "C" {
#include <libavutil/pixfmt.h>
#include <libswscale/swscale.h>
}

namespace zp {

size_t VisYUV420Bytes(LongInt width, LongInt height) {
  const size_t w = size_t(width), h = size_t(height);
  return w * h + 2 * (w / 2) * (h / 2);
}

TVisYUVConverter::~TVisYUVConverter() {
  sws_freeContext(FContext);
}

bool TVisYUVConverter::Convert(const Byte* yuv, LongInt width, LongInt height, bool bt709, bool fullRange,
                               LongWord* out) {
  if (width < 2 || height < 2) return false;
  if (FContext == nullptr || width != FWidth || height != FHeight || bt709 != FBT709 ||
      fullRange != FFullRange) {
    sws_freeContext(FContext);
    // Same size in and out: libswscale takes its direct YUV-to-RGB path, the scaling flag only
    // names the chroma filter it would use otherwise.
    FContext = sws_getContext(width, height, AV_PIX_FMT_YUV420P, width, height, AV_PIX_FMT_BGRA, SWS_BILINEAR,
                              nullptr, nullptr, nullptr);
    if (FContext == nullptr) return false;
    // The source's matrix and range; RGB is always full range (the brightness and contrast
    // arguments are libswscale's neutral values).
    sws_setColorspaceDetails(FContext, sws_getCoefficients(bt709 ? SWS_CS_ITU709 : SWS_CS_DEFAULT),
                             fullRange ? 1 : 0, sws_getCoefficients(SWS_CS_DEFAULT), 1, 0, 1 << 16, 1 << 16);
    FWidth = width;
    FHeight = height;
    FBT709 = bt709;
    FFullRange = fullRange;
  }
  const size_t w = size_t(width), h = size_t(height);
  const uint8_t* const src[4] = {yuv, yuv + w * h, yuv + w * h + (w / 2) * (h / 2), nullptr};
  const int srcStride[4] = {int(w), int(w / 2), int(w / 2), 0};
  uint8_t* const dst[4] = {reinterpret_cast<uint8_t*>(out), nullptr, nullptr, nullptr};
  const int dstStride[4] = {int(w * 4), 0, 0, 0};
  return sws_scale(FContext, src, srcStride, 0, int(height), dst, dstStride) == int(height);
}

}  // namespace zp
