// Conversions run as plain external-program commands: a media file's sound as a stereo MP3, a Flash or
// WebM video rewritten as an MP4 the player can decode (HD safe video), and a video rewritten as an MPEG
// at most 720 lines high (safe video). Begin starts the command on the background processor and returns
// it; End waits for it and frees it.
//
// Time limits grow with the media: at least the fixed limit, and three times the probed duration, so a
// long concert video is not cut off by a limit meant for a song.
#pragma once

#include "audio/media/media_process.h"
#include "foundation/commands/run_exe_command.h"

namespace zp {

// An external-program command whose arguments are a vector (one element per argument).
class Tcmd_RunMediaExe : public Tcmd_RunExe {
  ZP_CLASS(Tcmd_RunMediaExe, Tcmd_RunExe)
 public:
  TArgs Args;
  void DoExecute() override;
};

// The limit for a conversion: max(fixedMs, 3 x the probed duration); the fixed limit when the duration
// cannot be probed.
LongWord ConversionTimeLimit(const UnicodeString& source, LongWord fixedMs);

Tcmd_RunExe* BeginVideoToMP3(const UnicodeString& source, const UnicodeString& dest = u"");
void EndVideoToMP3(Tcmd_RunExe* cmd);
Tcmd_RunExe* BeginVideoToSafeVideoHD(const UnicodeString& source, const UnicodeString& dest = u"");
Tcmd_RunExe* BeginVideoToSafeVideo(const UnicodeString& source, const UnicodeString& dest = u"");
void EndVideoToSafeVideo(Tcmd_RunExe* cmd);

// The arguments and limits the begin calls use (for inspection).
TArgs VideoToMP3Args(const UnicodeString& source, const UnicodeString& dest);
TArgs SafeVideoHDArgs(const UnicodeString& source, const UnicodeString& dest);
// "WxH" of the safe video for a probed frame size.
UnicodeString SafeVideoSize(Single width, Single height);

}  // namespace zp
