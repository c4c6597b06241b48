// The background build of a video's colour track (".hue"): for every thirtieth of a second of the track,
// the hue histogram of the picture on screen at that time. The media tools extract small pictures of the
// video's frames into a folder; each picture's histogram is computed by a frame command of its own, in
// parallel on a private command processor ("CP Hue"); the building command writes the histograms in time
// order, repeating each frame's for as many thirtieths of a second as the frame covers. A remote build
// has a file service build the file instead. Every build writes the hue file's name + ".tmp" and renames
// it into place only on success, so a failed build never leaves an empty or partial colour track.
#pragma once

#include <functional>

#include "foundation/commands/command.h"

namespace zp {

class THuestogram;

// Where the remote builds go: the file service's host (no default: a remote build without one raises)
// and its port.
struct THueRemoteSettings {
  UnicodeString Host;
  UnicodeString Port = u"876";
};
void SetHueRemoteSettings(THueRemoteSettings settings);
THueRemoteSettings HueRemoteSettings();

// One remote build: the video is uploaded under its file name, the service builds the colour track
// beside it (the name with its extension changed to ".hue"), which is downloaded to Target; both remote
// files are deleted afterwards. Status and DiskExpense report to the building command.
struct THueRemoteJob {
  UnicodeString Host, Port;
  UnicodeString Video;     // the local video
  UnicodeString FileName;  // its name on the service
  Double Length = 0;       // sent as it is (0 when unset)
  UnicodeString Target;    // the local file the colour track is downloaded to
  std::function<void(const UnicodeString&)> Status;
  std::function<void(const UnicodeString& file, Single usage)> DiskExpense;
};
// The file-service side of the remote build (installed by the video layer); unset, a remote build
// raises saying so.
using THueRemoteBuilder = std::function<void(const THueRemoteJob& job)>;
void SetHueRemoteBuilder(THueRemoteBuilder builder);

class Tcmd_RenderHuestogram_FromDir : public TCommand {
  ZP_CLASS(Tcmd_RenderHuestogram_FromDir, TCommand)
 public:
  // The track's length in seconds; 0: read from the audio file beside the video (Mp3File).
  Double Length = 0;
  // For callers that know no length: without an ".mp3" beside, the video's own duration is the length.
  bool LengthFromVideo = false;
  // Pictures of 400 x 225 with HighRes, else 72 x 48.
  bool HighRes = false;
  // The folder under which the frame folder (video name + ".dir") is made; empty: beside the video.
  UnicodeString FramesRoot;
  // The output without ".hue"; empty: the video's own path.
  UnicodeString HueBase;
  // The pictures a second of the extraction (30: one record per picture).
  Integer PicturesPerSecond = 30;
  // Runs with the frame folder once the pictures are extracted (tests spoil a picture there).
  std::function<void(const UnicodeString& folder)> AfterExtraction;

  void SetFileName(const UnicodeString& video) { FFileName = video; }
  UnicodeString GetFileName() const { return FFileName; }
  // Remote: the "remote_hue" resource (at most 8 remote builds at once); local: CPU expense 1.
  void SetRemote(bool remote);
  bool GetRemote() const { return FRemote; }
  UnicodeString GetDirectory() const;
  UnicodeString HueFileName() const;
  // The video's path + ".mp3".
  UnicodeString Mp3File() const;
  void InitExpense() override;

  // The histogram of a picture with its colours picked; the caller owns it. Raises when the picture
  // cannot be loaded.
  static THuestogram* GetHuestogramFromFile(const UnicodeString& file);
  // The audio file's length in seconds.
  Single GetLengthFromBoog();

 protected:
  // Does nothing for a missing video or an ".mp3"/".wav" file.
  void DoExecute() override;

 private:
  void PrepareFrames();
  void BuildLocal();
  void BuildRemote();
  void CleanupFrames();
  // Deletes the video's siblings with its extension replaced by ".rw0", ".rw1" and ".hue".
  void AbandonFiles();
  UnicodeString FFileName;
  bool FRemote = false;
};

// One picture of a local build: its histogram and the first hue record it covers.
class Tcmd_RenderHuestogram_FromDirFrame_FromDir : public TCommand {
  ZP_CLASS(Tcmd_RenderHuestogram_FromDirFrame_FromDir, TCommand)
 public:
  ~Tcmd_RenderHuestogram_FromDirFrame_FromDir() override;
  THuestogram* Histogram = nullptr;  // owned
  Double FrameRate = 0;              // pictures a second of the extraction
  Integer RecordIndex = 0;
  Tcmd_RenderHuestogram_FromDir* Owner = nullptr;
  UnicodeString PictureFile;
  void InitExpense() override;
  // The record index divided by the pictures' frame rate.
  Double GetFrameTime() const;

 protected:
  // The histogram of the picture, then the picture is deleted.
  void DoExecute() override;
};

// The colour-track builder of the track package (SetHueTrackBuilder): builds base + ".hue" from video,
// with its frames in a folder below framesFolder. Waits for the build and raises its error.
void RenderHueTrack(const UnicodeString& framesFolder, const UnicodeString& video, const UnicodeString& base);

}  // namespace zp
