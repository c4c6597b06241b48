// The track a deck holds, as far as its files and params go: how every file of the track's family is
// named (params, media, converted video and audio, hue, turbulence, script, lock), and the typed
// getters, setters and saving of its params list and script.
//
// Three kinds of track: a music or video track of the media folder (its family lies in the media
// folder's "vmq_metadata" folder), a karaoke track (named by "BaseDir"/"RelativeFileName" or an
// "ArcFile" archive), and a cloud-cached track (every name comes from the Cloud* keys).
//
// The params list is shared by the GUI thread, loaders and background saves, so every access to it goes
// through ParamsLock (a re-entrant lock, as a save may be called from inside a setter's caller).
#pragma once

#include <mutex>
#include <vector>

#include "foundation/base/object.h"
#include "foundation/config/name_value_list.h"

namespace zp {

// The metadata folder of a base folder: Slash(base) + "vmq_metadata/". Created (with its parents) when
// it differs from the folder the calling thread created last.
UnicodeString DeckMetaPathFromBase(const UnicodeString& baseFolder);

// The track plays from the cloud cache: "CloudFileID" is a non-zero integer or "PlaybackCached" true.
bool PlaybackUsesCache(const TNameValuePairList& params);

class TPlaybackTrack {
 public:
  explicit TPlaybackTrack(LongInt deckNumber = -1);
  ~TPlaybackTrack();
  TPlaybackTrack(const TPlaybackTrack&) = delete;
  TPlaybackTrack& operator=(const TPlaybackTrack&) = delete;

  // 0 to 3; -1 for the controller's preparation deck and a probe's temporary deck.
  LongInt DeckNumber = -1;
  bool Karaoke = false;
  // Relative to the metadata folder (song.mp4.params) or absolute.
  UnicodeString ParamsFileName;
  // Set by the loader when the track has no video of its own.
  UnicodeString StandInVideo;
  // The controller's media folder ("media_path"); the metadata folder lies inside it.
  UnicodeString MediaPathBase;

  TNameValuePairList* Params = nullptr;
  std::vector<UnicodeString> ScriptLines;
  mutable std::recursive_mutex ParamsLock;

  // ---- names ----
  UnicodeString MetaPathBase() const;
  UnicodeString FullParamsFileName() const;
  UnicodeString GetParamsFile() const;
  UnicodeString FullBasisFileName() const;
  UnicodeString FullMp3FileName() const;
  UnicodeString FullVideoFileName() const;
  UnicodeString FullHueFileName() const;
  UnicodeString GetHueFile() const;
  UnicodeString FullTurbFileName() const;
  UnicodeString GetScriptFile() const;
  UnicodeString GetLockFile() const;
  UnicodeString ScreenVideoFileName() const;
  bool UsesStandIn() const { return !StandInVideo.empty(); }
  UnicodeString MainKaraokeFile() const;
  UnicodeString FinalKaraokeVideoFile() const;
  UnicodeString FinalKaraokeAudioFile() const;
  // This deck's own private work folder, slashed: <private base>Karaoke/Server/Track<n>/.
  UnicodeString TrackTempPath() const;
  bool IsZip() const;
  bool NeedsExtraction() const { return IsZip(); }
  UnicodeString ZipFileName() const;
  UnicodeString GetVideoFileFromParams() const;
  // Deletes the leftovers of an earlier conversion (.mp0 .mp1 .rw0 .rw1) and the .hue and .mp3 files.
  static void CleanTempFiles(const UnicodeString& fileName);

  // ---- params ----
  Single GetParam(UnicodeStringView name, Single def) const;
  bool GetParam(UnicodeStringView name, bool def) const;
  bool GetParamBool(UnicodeStringView name, bool def) const { return GetParam(name, def); }
  Int64 GetParamInt(UnicodeStringView name, Int64 def) const;
  UnicodeString GetParamStr(UnicodeStringView name, const UnicodeString& def) const;
  void SetParam(UnicodeStringView name, Single value, bool save);
  void SetParam(UnicodeStringView name, bool value, bool save);
  void SetParam(UnicodeStringView name, const UnicodeString& value, bool save);
  void SetParam(UnicodeStringView name, const char16_t* value, bool save) {
    SetParam(name, UnicodeString(value), save);
  }
  Integer GetCX() const;
  Integer GetCY() const;
  void SetCX(Integer value);
  void SetCY(Integer value);
  void SetZoom(Single value);
  // Saves the params and the script when the track has a script file.
  void SaveToFile();
  // Saves the track's own script and params files; name only selects the lock that orders saves of
  // one track from different threads.
  void SaveToFile(const UnicodeString& name);

 private:
  UnicodeString ParamText(UnicodeStringView name) const;
  UnicodeString MetaJoined(UnicodeStringView ext) const;
  void SetValueText(UnicodeStringView name, const UnicodeString& text, bool save);
};

// The text of a single-precision number as the params store it (general format: 1, 0.5, -3.25).
UnicodeString SingleToParamText(Single value);

}  // namespace zp
