/*
 * Fills the cue pairs and marks from the track's params, taking defaults from the loud part of the
 * turbulence analysis, and writes them back. LoadCues records the params file it read, and
 * SaveCues compares that name before writing. CuesValid and CuePosition only read the loaded
 * pairs.
 */
#include "audio/decks/cues.h"

#include <algorithm>

#include "audio/analysis/turbulence.h"
#include "audio/decks/playback_track.h"
#include "foundation/base/exceptions.h"
#include "foundation/base/sysutils.h"

namespace zp {

namespace {

UnicodeString CueKey(NativeInt n, const char16_t* side) {
  return u"Cue" + IntToStr(n) + side;
}

UnicodeString MarkKey(NativeInt m) {
  return u"Mark" + IntToStr(m);
}

// A missing record counts as quiet.
bool IsLoud(Tcmd_GenerateTurbulenceData* turb, NativeInt i) {
  const TTurbulenceRecord* r = turb->GetRecord(static_cast<LongInt>(i));
  return r != nullptr && r->Collections[0].Summaries[0].Level > TTrackCues::LoudLevel;
}

}  // namespace

void TTrackCues::LoadCues(TPlaybackTrack& track, bool hasStream, double streamLength,
                          Tcmd_GenerateTurbulenceData* turb) {
  if (!hasStream) return;
  double firstLoud = 0;
  double lastLoud = streamLength;
  if (turb != nullptr && turb->FramesPerSecond > 0 && turb->GetCount() > 0) {
    const NativeInt count = turb->GetCount();
    const double rate = turb->FramesPerSecond;
    NativeInt first = 0;
    while (first < count && !IsLoud(turb, first)) ++first;
    // At 10 records per second, loud records from 12 to 1950 give 1.2 s and 195 s.
    NativeInt last = count - 1;
    while (last >= 0 && !IsLoud(turb, last)) --last;
    // The backward scan has then ended at -1, which would make the default out point negative.
    if (first == count) {
      // No record is loud: the track starts at 0 and ends at its last record.
      first = 0;
      last = count - 1;
    }
    firstLoud = static_cast<double>(first) / rate;
    lastLoud = static_cast<double>(last) / rate;
  }
  for (NativeInt n = 0; n < CueCount; ++n) {
    TCuePair& c = Cues[n];
    c.In = track.GetParam(CueKey(n, u".In"), Single(0));
    // A stored 0 cannot be told from a missing key, so it is replaced too.
    if (c.In == 0 && track.DeckNumber == 2) c.In = firstLoud;
    // For a 200 s stream, a stored 250 becomes 199.9, while a stored 0 passes the limit and
    // becomes 200 below.
    c.Out = std::min<double>(track.GetParam(CueKey(n, u".Out"), static_cast<Single>(lastLoud)),
                             streamLength - 0.1);
    if (c.Out == 0) c.Out = streamLength;
  }
  for (NativeInt m = 0; m < MarkCount; ++m) Marks[m] = track.GetParam(MarkKey(m), Single(0));
  // Set last: when a value raises, the name of the previous load stays.
  CuesSourceFile = track.GetParamsFile();
}

void TTrackCues::SaveCues(TPlaybackTrack& track, bool hasStream) {
  if (!hasStream || !SameText(CuesSourceFile, track.GetParamsFile())) return;
  for (NativeInt n = 0; n < CueCount - 1; ++n) {
    // Defaults are written as well, so the next load finds them as stored values.
    track.SetParam(CueKey(n, u".In"), static_cast<Single>(Cues[n].In), true);
    track.SetParam(CueKey(n, u".Out"), static_cast<Single>(Cues[n].Out), true);
  }
  for (NativeInt m = 0; m < MarkCount; ++m) track.SetParam(MarkKey(m), Marks[m], true);
}

bool TTrackCues::CuesValid(NativeInt activeInCue) const {
  // Checked before the array is indexed, as there may be no active pair.
  if (activeInCue < 0 || activeInCue >= CueCount) return false;
  return Cues[activeInCue].Out > 0;
}

Single TTrackCues::CuePosition(NativeInt index, double lead, NativeInt activeInCue,
                               double syncOffsets) const {
  if (index < 0) index = activeInCue;
  if (index < 0) return static_cast<Single>(-lead);
  // Also catches an active pair that is too high, since it has replaced a negative index by now.
  if (index >= CueCount) throw ERangeError(u"Cue index " + IntToStr(index) + u" is out of range");
  // In 30, offsets 0.5 and lead 2 give 28.5; a lead longer than the rest gives a negative
  // position.
  return static_cast<Single>(Cues[index].In + syncOffsets - lead);
}

}  // namespace zp
