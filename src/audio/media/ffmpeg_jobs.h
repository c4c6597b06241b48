// Two ffmpeg jobs the rest of the player asks for: the frames of a video as JPEG files (for the hue
// builder) and the merge of a downloaded video and audio into one MP4 (GPU encoder first, then CPU).
#pragma once

#include <functional>

#include "audio/media/ffmpeg_command.h"

namespace zp {

// Starts the frame extraction on the background processor and returns the command; the caller ends it
// with EndExtractVideoFrames. Frames are written as "working.%15d.jpg", framesPerSecond a second.
Tcmd_FFMPEG* BeginExtractVideoFrames(const UnicodeString& videoFile, const UnicodeString& frameFolder,
                                     Integer width, Integer height, Integer framesPerSecond = 30);
// Waits for the command, frees it, and raises its error.
void EndExtractVideoFrames(Tcmd_FFMPEG* command);
void ExtractVideoFrames(const UnicodeString& videoFile, const UnicodeString& frameFolder, Integer width,
                        Integer height, Integer framesPerSecond = 30);

// The output when a merge produced a usable file (exists, not empty, no "CONVERSION FAILED" in the
// console), else an empty text. Raises ECritical "merged fmpeg outputs must be mp4" for any other output
// extension. The GPU encoder is tried first, libx264 second.
UnicodeString FF2025_Merge(const UnicodeString& video, const UnicodeString& audio,
                           const UnicodeString& output,
                           const std::function<void(const UnicodeString&)>& locallog = nullptr);

}  // namespace zp
