#include "audio/pcm_decode.h"

namespace zp {

// The decoder needs the system's process runner, which is not part of this library yet.
TMemoryStream* DecodeAudioPCM16(const UnicodeString& fileName) {
  throw EStreamError(u"Audio decode failed: no process runner available to start ffmpeg for " + fileName);
}

}  // namespace zp
