// The limiter and its building blocks.
#include <gtest/gtest.h>

#include <cmath>

#include "audio/mastering/causal_limiter.h"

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
