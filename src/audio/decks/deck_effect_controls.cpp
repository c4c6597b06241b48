// The effect controls of a deck: remaster, stems and pitch, gains and equalisers. The remaster and
// stem controls are placeholders here (they do nothing yet); the gain and normalise controls do the
// least the loader needs: set the stage and, for the normalise level, store it in the params.
#include "audio/decks/playback_track.h"
#include "audio/effects/fade_gain.h"

namespace zp {

void TPlaybackTrack::StartRemaster() {}

void TPlaybackTrack::StopRemaster() {}

void TPlaybackTrack::ApplyRemaster(bool) {}

void TPlaybackTrack::StartStems() {}

void TPlaybackTrack::ReleaseStems() {}

void TPlaybackTrack::SyncStems() {}

void TPlaybackTrack::SyncGain() {}

void TPlaybackTrack::SyncEQ() {}

void TPlaybackTrack::SetBoost(Single value) {
  Boost = value;
  std::lock_guard<std::mutex> g(ChainLock);
  if (BoostGain) BoostGain->gain = value;
}

void TPlaybackTrack::SetSalt(Single) {}

Single TPlaybackTrack::GetNormalizeLevel() const {
  return GetParam(u"NormalizeLevel_New", 1.0f);
}

void TPlaybackTrack::SetNormalizeLevel(Single level) {
  SetParam(u"NormalizeLevel_New", level, true);
  std::lock_guard<std::mutex> g(ChainLock);
  if (NormalizeGain) NormalizeGain->gain = level;
}

}  // namespace zp
