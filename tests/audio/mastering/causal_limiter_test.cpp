// The limiter and its building blocks.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <random>
#include <string>

#include "audio/mastering/causal_limiter.h"
#include "audio/mastering/ms_convolver.h"

namespace zp::mastering {
namespace {

TEST(MasteringLimiter, SizesFollowTheSampleRate) {
  TCausalLimiter a(44100, LIMIT_LEVEL), b(48000, LIMIT_LEVEL);
  EXPECT_EQ(std::vector<int>({a.Attack, a.Hold, a.Lookahead, a.Latency}),
            std::vector<int>({44, 44, 66, 110}));
  EXPECT_EQ(std::vector<int>({a.ReleaseMax.Window, a.AttackMax.Window, a.HoldMax.Window}),
            std::vector<int>({89, 155, 44}));
  EXPECT_EQ(std::vector<int>({b.Attack, b.Hold, b.Lookahead, b.Latency}),
            std::vector<int>({48, 48, 72, 120}));
  EXPECT_NEAR(a.AttackSmoother.A1, -0.9555630362682842, 1e-15);
}

TEST(MasteringLimiter, ASpikeComesOutAtTheCeilingWithSmoothSurroundings) {
  TCausalLimiter lim(44100, LIMIT_LEVEL);
  std::vector<double> outL, outR;
  for (int i = 0; i < 2000; i++) {
    const double v = i == 500 ? 2.0 : 0.5 * std::sin(i * 0.05);
    double l = v, r = i == 500 ? -2.0 : v;
    lim.Process(l, r);
    outL.push_back(l);
    outR.push_back(r);
  }
  EXPECT_LE(std::fabs(outL[610]), LIMIT_LEVEL);
  EXPECT_GE(std::fabs(outL[610]), LIMIT_LEVEL - 1e-12);  // exactly at the ceiling
  EXPECT_NEAR(outR[610], -outL[610], 1e-15);
  for (int i = 0; i < 2000; i++) EXPECT_LE(std::fabs(outL[size_t(i)]), LIMIT_LEVEL) << i;
  // The gain falls before the peak: the frames just before it are reduced, gradually.
  const auto gainAt = [&](int i) { return outL[size_t(i + 110)] / (0.5 * std::sin(i * 0.05)); };
  EXPECT_LT(gainAt(495), 0.99);
  EXPECT_GT(gainAt(400), gainAt(470));
  for (int i = 440; i < 499; i++) EXPECT_NEAR(gainAt(i), gainAt(i + 1), 0.05) << i;
}

// Loud material whose reductions are computed to the exact ceiling, where a rounding step of the gain
// would let a frame out above it: no output frame may exceed the threshold, not even by one step.
struct TLoudCase {
  const char* Name;
  std::function<double(int i, bool right)> Input;
};

std::vector<TLoudCase> LoudCases() {
  auto noise = std::make_shared<std::vector<double>>();
  std::mt19937 gen(7);
  std::uniform_real_distribution<double> d(-4.0, 4.0);
  for (int i = 0; i < 2 * 20000; i++) noise->push_back(d(gen));
  return {
      {"+20 dBFS impulses", [](int i, bool right) { return i % 401 == 17 ? (right ? -10.0 : 10.0) : 0.0; }},
      {"impulses of many heights", [](int i, bool) { return i % 263 == 5 ? 1.0 + (i / 263) * 0.0371 : 0.0; }},
      {"+6 dB sine bursts",
       [](int i, bool right) { return (i / 3000) % 2 ? 2.0 * std::sin(i * (right ? 0.031 : 0.029)) : 0.0; }},
      {"loud noise", [noise](int i, bool right) { return (*noise)[size_t(2 * i + (right ? 1 : 0))]; }},
  };
}

TEST(MasteringLimiter, NoFrameOfLoudMaterialExceedsTheCeiling) {
  for (const TLoudCase& c : LoudCases()) {
    TCausalLimiter lim(44100, LIMIT_LEVEL);
    double worst = 0;
    for (int i = 0; i < 20000; i++) {
      double l = c.Input(i, false), r = c.Input(i, true);
      lim.Process(l, r);
      worst = std::max({worst, std::fabs(l), std::fabs(r)});
    }
    EXPECT_LE(worst, LIMIT_LEVEL) << c.Name << ": " << worst - LIMIT_LEVEL << " above";
    EXPECT_GT(worst, LIMIT_LEVEL * 0.99) << c.Name;  // the material did reach the ceiling
  }
}

TEST(MasteringLimiter, NoFrameThroughTheRendererExceedsTheCeiling) {
  TMatchProfile p;
  p.MidFIR.assign(FIR_TAPS, 0.0);
  p.SideFIR.assign(FIR_TAPS, 0.0);
  p.MidFIR[0] = p.SideFIR[0] = 1;
  p.LevelGain = p.Correction = p.ReferenceScale = 1;
  for (const TLoudCase& c : LoudCases()) {
    auto r = std::make_unique<TVevovarureRenderer>(256);
    ASSERT_TRUE(r->Install(r->Prepare(p)));
    double worst = 0;
    for (int i = 0; i < 20000; i++) {
      double l = c.Input(i, false), rr = c.Input(i, true);
      r->Process(l, rr);
      worst = std::max({worst, std::fabs(l), std::fabs(rr)});
    }
    EXPECT_LE(worst, LIMIT_LEVEL) << c.Name << ": " << worst - LIMIT_LEVEL << " above";
  }
}

TEST(MasteringLimiter, QuietMaterialPassesUnchangedLate) {
  TCausalLimiter lim(44100, LIMIT_LEVEL);
  for (int i = 0; i < 300; i++) {
    const double v = 0.9 * std::sin(i * 0.01);
    double l = v, r = -v / 2;
    lim.Process(l, r);
    if (i >= 110) {
      const double w = 0.9 * std::sin((i - 110) * 0.01);
      EXPECT_DOUBLE_EQ(l, w);
      EXPECT_DOUBLE_EQ(r, -w / 2);
    } else {
      EXPECT_EQ(l, 0.0);
    }
  }
}

TEST(MasteringLimiter, SlidingMaximumAndSmootherSequences) {
  TSlidingMax m;
  m.Init(3);
  std::vector<double> got;
  for (double v : {5.0, 1.0, 2.0, 0.0, 0.0}) got.push_back(m.Push(v));
  EXPECT_EQ(got, std::vector<double>({5, 5, 5, 2, 2}));
  TOnePole p;
  p.InitSmoother(0.5);
  EXPECT_EQ(p.Step(1), 0.5);
  EXPECT_EQ(p.Step(1), 0.75);
  EXPECT_EQ(p.Step(1), 0.875);
}

}  // namespace
}  // namespace zp::mastering
