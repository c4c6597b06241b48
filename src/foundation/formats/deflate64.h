// Raw Deflate and Deflate64 (zip compression method 9) decoding. The zip container reader hands the
// raw bytes of a method-9 entry to InflateRaw, which zlib cannot decode because of the 64 KiB window,
// the 16-bit length extension of symbol 285 and the two extra distance symbols.
#pragma once

#include "foundation/base/exceptions.h"
#include "foundation/platform/stream.h"

namespace zp {

// Errors of the zip reader and of the decoder ("Invalid Deflate64 data: <reason>").
ZP_EXCEPTION(EZipError, EStreamError);

// Decodes raw Deflate data (Deflate64 when deflate64 is set) from the input's current position into
// output. Returns the CRC-32 of the decoded bytes and sets outCount to their number. Raises EZipError
// on any malformed input.
LongWord InflateRaw(TStream* input, TStream* output, bool deflate64, Int64& outCount);

// Decoding between memory blocks, used where no stream is at hand (tests and benchmarks).
LongWord InflateRawBytes(const Byte* data, Int64 size, bool deflate64, TBytes& out);

}  // namespace zp
