// Decoding of compressed audio into memory through the external ffmpeg program.
#pragma once

#include "foundation/platform/stream.h"

namespace zp {

// The whole track as interleaved 16-bit little-endian stereo frames at 44100 Hz, in a new memory
// stream owned by the caller and positioned at 0. Raises EStreamError "Audio decode failed: " + reason.
TMemoryStream* DecodeAudioPCM16(const UnicodeString& fileName);

}  // namespace zp
