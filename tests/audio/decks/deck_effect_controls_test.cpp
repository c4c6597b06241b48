// The deck's gain controls: the level in decibels reaches the level stage as 10^(dB/20), and the
// compensation the main window scales meters by is the product of the normalising and level gains.
#include <gtest/gtest.h>

#include <cmath>

#include "audio/decks/deck_test_util.h"

namespace zp {
namespace {

TEST(DeckEffectControls, DecibelsReachTheLevelStageAndTheCompensation) {
  TPlaybackTrack d(0);
  EXPECT_FLOAT_EQ(d.TotalGainCompensation(), 1.0f) << "no stages: no compensation";
  auto level = NewChainH<TModosc_Gain>();
  auto normalize = NewChainH<TModosc_Gain>();
  {
    std::lock_guard<std::mutex> g(d.ChainLock);
    d.LevelGain = level;
    d.NormalizeGain = normalize;
  }
  d.SetParam(u"NormalizeLevel_New", 0.5f, false);
  const struct {
    Single Db;
    double Gain;
  } cases[] = {{0, 1.0}, {20, 10.0}, {-6, 0.501187}, {-20, 0.1}, {6.5f, 2.113489}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Db);
    d.SetGainDB(c.Db);
    EXPECT_FLOAT_EQ(d.GetGainDB(), c.Db);
    EXPECT_NEAR(level->gain.load(), c.Gain, 1e-5);
    EXPECT_FLOAT_EQ(normalize->gain.load(), 0.5f);
    EXPECT_NEAR(d.TotalGainCompensation(), 0.5 * c.Gain, 1e-5);
  }
}

}  // namespace
}  // namespace zp
