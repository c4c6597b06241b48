// The cue points of a deck's track: four pairs of an in point (where playback starts) and an out point
// (where the deck starts fading out), and three marks that the cue editor shows. All are seconds of
// track time, kept in the track's params as "Cue<n>.In", "Cue<n>.Out" and "Mark<m>".
//
// The deck owns one TTrackCues and hands it what it reads of the deck itself: its params and file
// names (the track), whether it has a stream and the stream's length, its turbulence analysis, its
// active pair and its sync offsets. The fields have no lock of their own: the cue editor brackets its
// changes and SaveCues with the deck's exclusive access.
#pragma once

#include "foundation/base/types.h"

namespace zp {

class TPlaybackTrack;
class Tcmd_GenerateTurbulenceData;

struct TCuePair {
  double In = 0;
  double Out = 0;
};

class TTrackCues {
 public:
  static constexpr NativeInt CueCount = 4;
  static constexpr NativeInt MarkCount = 3;
  // The band-0 level above which a turbulence record counts as loud.
  static constexpr Single LoudLevel = 0.01f;

  TCuePair Cues[CueCount];
  Single Marks[MarkCount] = {0, 0, 0};
  // The params file the cues were loaded from; empty until the first LoadCues.
  UnicodeString CuesSourceFile;

  // Reads the cues from the track's params. Missing in points are 0 (the karaoke deck, number 2, starts
  // at the first loud turbulence record instead); missing out points are the last loud record's time,
  // and every out point is kept at or below the stream's length - 0.1 s (an out point stored as 0 means
  // the whole stream). Nothing happens without a stream. A value that is not a number raises and leaves
  // the cues read so far.
  void LoadCues(TPlaybackTrack& track, bool hasStream, double streamLength,
                Tcmd_GenerateTurbulenceData* turb);
  // Writes pairs 0 to 2 and the marks back, saving the params file after each key; pair 3 is never
  // written. Only when the deck has a stream and the cues were loaded from the track's current params
  // file, so cues of one track never land in another's file.
  void SaveCues(TPlaybackTrack& track, bool hasStream);
  // The active pair's out point is above 0.
  bool CuesValid(NativeInt activeInCue) const;
  // Where SetPlaybackPositionToCue moves the deck: the in point of pair index (the active pair for a
  // negative index) plus the sync offsets, lead seconds early; -lead when there is no pair. An index
  // above 3 raises ERangeError.
  Single CuePosition(NativeInt index, double lead, NativeInt activeInCue, double syncOffsets) const;
};

}  // namespace zp
