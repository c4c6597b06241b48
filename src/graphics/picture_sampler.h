// Reading a picture file at a reduced size with bounded memory: every step-th row and column of the
// source (point sampling), step = max(1, ceil(longest side / maxSide)). JPEG files are decoded scan
// line by scan line (libjpeg), so only one source row is held at a time; PNG and BMP files go through
// their decoders. The source size is read from the header first and a picture above maxSourcePixels
// is refused before any pixel memory is taken.
#pragma once

#include <functional>
#include <vector>

#include "foundation/base/types.h"

namespace zp {

struct TSampledPicture {
  LongInt Width = 0, Height = 0;
  // 0xAARRGGBB, rows from the top.
  std::vector<LongWord> Pixels;
  LongInt SourceWidth = 0, SourceHeight = 0, Step = 1;
};

// The reader is chosen by the lower-cased extension: ".png" PNG, ".bmp" BMP, anything else JPEG.
// cancelled() is asked once per source row; when it answers true the result is false and out is
// left partly filled. Bad data, a missing file and a refused size raise ECritical.
bool ReadPictureSampled(const UnicodeString& fileName, LongInt maxSide, Int64 maxSourcePixels,
                        const std::function<bool()>& cancelled, TSampledPicture& out);

}  // namespace zp
