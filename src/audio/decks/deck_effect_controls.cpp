// The effect controls of a deck: remaster, stems and pitch, gains and equalisers. The remaster and
// stem controls are placeholders here (they do nothing yet); the gains set their stages from the
// track's params (the level in decibels, the normalising level) and the deck's boost.
#include <cmath>

#include "audio/decks/playback_track.h"
#include "audio/effects/equalisers.h"
#include "audio/effects/fade_gain.h"

namespace zp {

void TPlaybackTrack::StartRemaster() {}

void TPlaybackTrack::StopRemaster() {}

void TPlaybackTrack::ApplyRemaster(bool) {}

void TPlaybackTrack::StartStems() {}

void TPlaybackTrack::ReleaseStems() {}

void TPlaybackTrack::SyncStems() {}

void TPlaybackTrack::SyncGain() {
  const Single normalize = GetNormalizeLevel();
  const auto level = static_cast<Single>(std::pow(10.0, static_cast<double>(GetGainDB()) / 20.0));
  std::lock_guard<std::mutex> g(ChainLock);
  if (NormalizeGain) NormalizeGain->gain = normalize;
  if (BoostGain) BoostGain->gain = Boost;
  if (LevelGain) LevelGain->gain = level;
}

Single TPlaybackTrack::GetGainDB() const {
  return GetParam(u"gain_db", 0.0f);
}

void TPlaybackTrack::SetGainDB(Single db) {
  SetParam(u"gain_db", db, false);
  SyncGain();
}

Single TPlaybackTrack::TotalGainCompensation() const {
  Single total = 1;
  std::lock_guard<std::mutex> g(ChainLock);
  if (NormalizeGain) total *= NormalizeGain->gain.load();
  if (LevelGain) total *= LevelGain->gain.load();
  return total;
}

void TPlaybackTrack::SyncEQ() {}

void TPlaybackTrack::SetBoost(Single value) {
  Boost = value;
  std::lock_guard<std::mutex> g(ChainLock);
  if (BoostGain) BoostGain->gain = value;
}

void TPlaybackTrack::SetSalt(Single level) {
  std::lock_guard<std::mutex> g(ChainLock);
  if (SaltEQ) SaltEQ->salt = level;
}

Single TPlaybackTrack::GetNormalizeLevel() const {
  return GetParam(u"NormalizeLevel_New", 1.0f);
}

void TPlaybackTrack::SetNormalizeLevel(Single level) {
  SetParam(u"NormalizeLevel_New", level, true);
  std::lock_guard<std::mutex> g(ChainLock);
  if (NormalizeGain) NormalizeGain->gain = level;
}

}  // namespace zp
