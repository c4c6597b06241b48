// A track's character track: timed one-byte codes, each in force from its time on. Codes are stamped
// on a playing deck by the character server, the display link and the main window, and looked up by
// the display link at the current play time. The list lives in the track's params as "CharCount" and
// "Char<i>Time"/"Char<i>Char".
//
// Several threads stamp and look up at once, so the list is guarded by its own lock and handed out as a
// copy. Each change rewrites the params keys, but the params file itself is written at most once a
// second: a burst of codes from the network becomes one file write, and the deck writes what is still
// pending from its heartbeat (FlushCharacterSave) and before it lets go of the track. The list is
// capped at MaxCharacters entries, the most a lookup result can tell apart.
#pragma once

#include <mutex>
#include <vector>

#include "foundation/base/types.h"

namespace zp {

class TPlaybackTrack;

struct TTrackCharacter {
  double Time = 0;
  NativeInt Code = 0;
  static TTrackCharacter Nu(double time, NativeInt code) { return TTrackCharacter{time, code}; }
};

class TCharacterTrack {
 public:
  static constexpr NativeInt MaxCharacters = 32768;
  static constexpr Int64 SaveIntervalMs = 1000;

  // A copy of the list, in ascending order of time.
  std::vector<TTrackCharacter> GetCharacter() const;
  NativeInt Count() const;

  // Replaces the list by the track's stored one, sorted, with its first entry moved to 0 s. A value
  // that is not a number raises; the list then holds the entries read so far and empty ones.
  void LoadCharacter(TPlaybackTrack& track);
  // Writes the whole list into the track's params; the file is written now when the last write is at least
  // SaveIntervalMs old, else on a later FlushCharacterSave.
  void SaveCharacter(TPlaybackTrack& track);
  // Writes the params file when a save is pending and due (or at once with force).
  void FlushCharacterSave(TPlaybackTrack& track, bool force);
  bool SavePending() const;

  // Adds code at time (plus sync when addSync) and saves. A full list refuses the entry with a log line.
  void SetCharacterAtTime(TPlaybackTrack& track, double time, NativeInt code, bool addSync, double sync);
  // Adds code at the deck's current character time (nowTime) with the deck's sync added; returns nowTime.
  double SetCharacterAtNowTime(TPlaybackTrack& track, NativeInt code, double nowTime, double sync);
  // The entry in force at time as index x 65536 + code; 0 before the first entry or for an empty list.
  // Walks from the previous lookup's index, so successive lookups at close times are short.
  NativeInt CharacterAtTime(Single time);
  // Removes the entry nearest to time (the earlier of two at the same distance) and saves.
  void DeleteNearestCharacterToTime(TPlaybackTrack& track, double time);

 private:
  // Writes the keys from the first entry changed since the last write, then saves as SaveCharacter does.
  void SaveChanged(TPlaybackTrack& track);
  void SaveLocked(TPlaybackTrack& track, bool force);

  // Guards the list and the cursor; held only for list operations, never around file work.
  mutable std::mutex FLock;
  std::vector<TTrackCharacter> FList;
  NativeInt FCursor = 0;
  // The first entry whose keys differ from what the params hold.
  size_t FDirtyFrom = 0;
  // Orders whole load/save operations, so a snapshot taken later is never written before an earlier one.
  mutable std::mutex FSaveLock;
  bool FPending = false;
  bool FSaved = false;
  Int64 FLastSaveTick = 0;
};

}  // namespace zp
