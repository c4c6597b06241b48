// The background build of a video's colour track (".hue"): the video's frames are extracted at 30 a
// second as small pictures, each picture's hue histogram is computed, and the histograms are written in
// frame order, one record per thirtieth of a second. The decks start it while a track loads and for the
// library's missing colour tracks.
#pragma once

#include "foundation/commands/command.h"

namespace zp {

class Tcmd_RenderHuestogram_FromDir : public TCommand {
  ZP_CLASS(Tcmd_RenderHuestogram_FromDir, TCommand)
 public:
  // Pictures of 400 x 225 with HighRes, else 72 x 48.
  bool HighRes = false;
  // The folder under which the frame folder (video name + ".dir") is made; empty: beside the video.
  UnicodeString FramesRoot;
  // The output without ".hue"; empty: the video's own path.
  UnicodeString HueBase;

  void SetFileName(const UnicodeString& video) { FFileName = video; }
  UnicodeString GetFileName() const { return FFileName; }
  UnicodeString GetDirectory() const;
  UnicodeString HueFileName() const;
  void InitExpense() override;

 protected:
  // Does nothing for a missing video or an ".mp3"/".wav" file. The frame folder is removed afterwards,
  // and the colour track replaces an older one only once it is complete.
  void DoExecute() override;

 private:
  UnicodeString FFileName;
};

// The colour-track builder of the track package (SetHueTrackBuilder): builds base + ".hue" from video,
// with its frames in a folder below framesFolder. Waits for the build and raises its error.
void RenderHueTrack(const UnicodeString& framesFolder, const UnicodeString& video, const UnicodeString& base);

}  // namespace zp
