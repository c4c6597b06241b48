// A deck's two analyses of the playing track, looked up by time for every sync packet the display link
// sends: the turbulence records (45 a second of audio, from the turbulence analysis) and the hue track
// (30 colour histograms a second of video, from the track's ".hue" file). Also loads the hue file and
// builds a missing one while the track loads.
//
// The deck owns one TDeckHueTurbulence. What the lookups read of the deck itself comes in a
// TDeckPlayState the deck fills (its stream, position and lag compensation); the track gives its params
// and file names. The turbulence holders change only under the turbulence lock and the hue list only
// under the hue lock; readers hold either lock for one access only.
#pragma once

#include <functional>
#include <mutex>
#include <vector>

#include "foundation/objects/holders.h"
#include "graphics/huestogram.h"

namespace zp {

class TPlaybackTrack;
class Tcmd_GenerateTurbulenceData;
struct TTurbulenceRecord;

// What the lookups read of the deck at the moment of the call.
struct TDeckPlayState {
  // The deck has a stream oscillator.
  bool HasStream = false;
  // The oscillator's position in seconds.
  double Position = 0;
  // The deck's total lag compensation in seconds (added for lagged lookups).
  double LagCompensation = 0;
  // The deck's sound stream exists and reports a sample count and a sample rate other than 0.
  bool StreamReady = false;
};

using TTurbHolder = IPtr<IHolder<Tcmd_GenerateTurbulenceData>>;
using TDeckTextProc = std::function<void(const UnicodeString&)>;

class TDeckHueTurbulence {
 public:
  // Records per second of the turbulence analysis; hue records per second.
  static constexpr double TurbRate = 45;
  static constexpr Single HueRate = 30;

  TDeckHueTurbulence() = default;
  ~TDeckHueTurbulence();
  TDeckHueTurbulence(const TDeckHueTurbulence&) = delete;
  TDeckHueTurbulence& operator=(const TDeckHueTurbulence&) = delete;

  // ---- turbulence ----
  TTurbHolder TurbH() const;
  // Installs a new analysis (none to clear). The replaced one stays referenced as the previous holder
  // until the next SetTurb, so a record handed out just before a replacement stays valid; the holder
  // dropped is released outside the lock.
  void SetTurb(TTurbHolder holder);
  bool HasPreviousTurb() const;
  // The record index of the play position (plus the lag compensation when lagged), clamped to the last
  // record; negative for a negative time; 0 without an analysis or a stream.
  NativeInt GetCurrentTurbRecordIdx(bool lagged, const TDeckPlayState& deck) const;
  // The record at the lagged play position, or nullptr before the analysis is complete, without a ready
  // stream, or outside the records.
  TTurbulenceRecord* GetCurrentTurbRecord(const TDeckPlayState& deck) const;

  // ---- hues ----
  // The colours of the hue record at time; the zero result outside the list (its last entry included).
  THueResult GetHueRecord(Single time) const;
  NativeInt HueCount() const;
  void ClearHues();
  // Replaces the hue list by the records of hueFile (an empty list when it does not exist) and logs
  // "<n> hues loaded." through log. The orange, yellow and white bins are damped to a tenth of their
  // read values before the colours are picked. A file that cannot be read raises and keeps the list.
  void LoadHuestograms(const UnicodeString& hueFile, const TDeckTextProc& log);

  // ---- hue builds ----
  // The track's "FileName" (without one: the media file its params file is named after) is not a
  // sound-only media file.
  static bool CanBuildHueFile(const TPlaybackTrack& track);
  // Builds the track's missing hue file from a safe rewrite of its media file, reporting progress
  // through setDebugText; does nothing for a cloud-cached track, a sound-only track or an existing hue
  // file. Waits for the build; its error passes on.
  static void PrepareHuestogram(TPlaybackTrack& track, const TDeckTextProc& setDebugText);

 private:
  mutable std::mutex FTurbLock;
  TTurbHolder FTurb;
  TTurbHolder FPrevTurb;
  mutable std::mutex FHueLock;
  std::vector<TOwned<THuestogram>> FHues;
};

}  // namespace zp
