// The pixel buffer's fast PNG decoder for the common stored form (8-bit truecolour with or without alpha,
// rows stored one after another). DecodePNGToABGR tries it first and hands every other file to libpng.
#pragma once

#include <cstddef>
#include <functional>

#include "foundation/base/types.h"

namespace zp {

// Decodes the file into memory that alloc(w, h) hands out, as DecodePNGToABGR does, when it is an 8-bit
// RGB file without a tRNS chunk or an 8-bit RGBA file, not interlaced, whose every chunk is sound (CRC,
// order, lengths) and whose compressed data inflates to exactly the picture's rows with known filter
// types. Returns false for anything else, before alloc is called: the caller then decodes through libpng,
// which gives every other form its result and every flaw its error text.
bool TryDecodePNGToABGRFast(const Byte* data, size_t size,
                            const std::function<Byte*(LongInt w, LongInt h)>& alloc);

}  // namespace zp
