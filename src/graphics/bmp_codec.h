// The Windows bitmap file, own code: 32-bit writing; 8-bit (palette), 24-bit and 32-bit uncompressed
// reading, bottom-up or top-down. Input is untrusted: sizes and offsets are checked before use.
#pragma once

#include <string>
#include <vector>

#include "foundation/base/types.h"

namespace zp {

// Colour words (red in the low byte, fourth byte 0), top row first. Raises ECritical for bad data.
std::vector<LongWord> DecodeBMP(const Byte* data, size_t size, LongInt& w, LongInt& h);
// A 32-bit bottom-up file of w x h colour words (top row first); the fourth byte is stored as alpha.
std::string EncodeBMP32(const LongWord* words, LongInt w, LongInt h);

}  // namespace zp
