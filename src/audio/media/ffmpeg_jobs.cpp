/*
 * Sets up Tcmd_FFMPEG commands and waits for them. Frame extraction is split so that the caller
 * can work while it runs: the started command has to be handed to EndExtractVideoFrames exactly
 * once, because that call frees it. The merge makes a new command for each encoder and judges the
 * attempt by the output file and the console text.
 */
#include "audio/media/ffmpeg_jobs.h"

#include "foundation/base/exceptions.h"
#include "foundation/base/log.h"
#include "foundation/base/sysutils.h"
#include "foundation/files/folder_operations.h"
#include "foundation/platform/paths.h"

namespace zp {

Tcmd_FFMPEG* BeginExtractVideoFrames(const UnicodeString& videoFile, const UnicodeString& frameFolder,
                                     Integer width, Integer height, Integer framesPerSecond) {
  DeleteFileSpec(frameFolder, u"*.jpg", false);
  auto* c = New<Tcmd_FFMPEG>();
  c->FFmpegVariant = 1;
  c->WorkingDir = ExtractFilePath(ffmpeg());
  c->SetOutputDir(frameFolder);
  c->SetInputFile(videoFile);
  c->Action = ffExtractFrames;
  c->FrameWidth = width;
  c->FrameHeight = height;
  c->FramesPerSecond = framesPerSecond;
  // The fields are set before this call, since the command may begin on another thread at once.
  c->Start();
  return c;
}

void EndExtractVideoFrames(Tcmd_FFMPEG* command) {
  // Ownership is taken before the wait, so the command is freed even when the wait raises its
  // error.
  TOwned<Tcmd_FFMPEG> owned(command);
  owned->WaitFor();
}

void ExtractVideoFrames(const UnicodeString& videoFile, const UnicodeString& frameFolder, Integer width,
                        Integer height, Integer framesPerSecond) {
  EndExtractVideoFrames(BeginExtractVideoFrames(videoFile, frameFolder, width, height, framesPerSecond));
}

UnicodeString FF2025_Merge(const UnicodeString& video, const UnicodeString& audio,
                           const UnicodeString& output,
                           const std::function<void(const UnicodeString&)>& locallog) {
  const UnicodeString name = ExtractFileName(output);
  const size_t dot = name.rfind(u'.');
  if (dot == UnicodeString::npos || !SameText(name.substr(dot), u".mp4"))
    throw ECritical(u"merged fmpeg outputs must be mp4");
  for (const bool gpu : {true, false}) {
    TOwned<Tcmd_FFMPEG> c(New<Tcmd_FFMPEG>());
    c->Action = ffMergeAudioAndVideo;
    c->InputFile = video;
    c->InputFile2 = audio;
    c->OutputFile = output;
    // Without this, a file left by the first attempt would make PreProcess cancel the second.
    c->Overwrite = true;
    c->TryGPU = gpu;
    if (locallog) c->OnConsoleText = locallog;
    c->Start();
    try {
      c->WaitFor();
    } catch (const Exception&) {
      // A failed attempt counts as one without usable output.
    }
    const UnicodeString console = c->Output;
    if (locallog) locallog(u"output>\r\n" + console);
    // A failed conversion can leave a partial file, so the console is searched too, in upper case
    // to match ffmpeg's "Conversion failed!".
    if (FileExistsEx(output) && GetFileSize(output) > 0 &&
        UpperCase(console).find(u"CONVERSION FAILED") == UnicodeString::npos)
      return output;
    Log(u"[FFMERGE] attempt with TryGPU=" + UnicodeString(gpu ? u"TRUE" : u"FALSE") +
        u" produced no usable output; falling through.");
  }
  return u"";
}

}  // namespace zp
