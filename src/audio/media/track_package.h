// The track package: the four files a deck plays from, named by one output base with ".mp4" (the video
// conformed for the decks), ".mp3" (stereo sound), ".turb" (turbulence analysis of the sound) and ".hue"
// (colour track from the video's frames) appended. VideoToZADVideo makes whichever are missing from one
// source file, guarded by base + ".lck".
//
// The lock is a real advisory lock: a build that finds the lock held by another live build leaves it
// alone and builds nothing; a lock file that can be taken is a leftover of a build that did not finish,
// so the outputs not older than it are deleted and the needs are decided again. Only the build's own
// lock is deleted at the end.
#pragma once

#include <functional>

#include "foundation/commands/command.h"

namespace zp {

// Builds the colour track: (frames folder, video, output base) -> writes base + ".hue". Installed at
// start-up by the owner of the colour-track builder.
using THueTrackBuilder = std::function<void(const UnicodeString& framesFolder, const UnicodeString& video,
                                            const UnicodeString& base)>;
void SetHueTrackBuilder(THueTrackBuilder builder);

// Builds the missing files; raises on failure. The progress command, when given, gets 5 steps.
void VideoToZADVideo(bool noVideo, const UnicodeString& source, const UnicodeString& outputBase,
                     TCommand* progress = nullptr);

class Tcmd_VideoToZadVideo : public TCommand {
  ZP_CLASS(Tcmd_VideoToZadVideo, TCommand)
 public:
  UnicodeString InputFile;
  UnicodeString OutputFile;
  void SetInputFile(const UnicodeString& name) { InputFile = name; }
  void SetOutputFile(const UnicodeString& name) { OutputFile = name; }
  void InitExpense() override;
  void DoExecute() override;
};

}  // namespace zp
