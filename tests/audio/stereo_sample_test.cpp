/*
 * Checks sample arithmetic and the sine generator against small tables: clipping limits each
 * channel to -1..1 by itself, while sums and products may leave that range.
 */
#include <gtest/gtest.h>

#include "audio/graph/stereo_sample.h"

namespace zp {
namespace {

TEST(StereoSample, ClipIsPerChannelAndOperatorsDoNotSaturate) {
  struct {
    TStereoSoundSample in, out;
  } cases[] = {{{1.5f, 0.2f}, {1.0f, 0.2f}},
               {{-3.0f, 4.0f}, {-1.0f, 1.0f}},
               {{1.0f, -1.0f}, {1.0f, -1.0f}},
               {{0.2f, 1.5f}, {0.2f, 1.0f}}};
  for (auto& c : cases) {
    TStereoSoundSample s = c.in;
    s.Clip();
    EXPECT_EQ(s, c.out);
  }
  EXPECT_EQ((TStereoSoundSample{1, 1} + TStereoSoundSample{1, 1}), (TStereoSoundSample{2, 2}));
  EXPECT_EQ((TStereoSoundSample{0.5f, -0.25f} * TStereoSoundSample{0.5f, 2.0f}),
            (TStereoSoundSample{0.25f, -0.5f}));
  const TStereoSoundSample t = TStereoSoundSample{0.1f, 0.1f} * 3.0;
  // The factor is applied in double and rounded to float once, at the end; a product in float
  // could differ in the last bit.
  EXPECT_EQ(t.Left, static_cast<float>(static_cast<double>(0.1f) * 3.0));
}

TEST(StereoSample, SineSynthUsesItsOwnCircleConstant) {
  const struct {
    Int64 t;
    double a, b;
    double expect;
  } cases[] = {{0, 1500, 0.25, 0.0},
               {11025, 1, 1, std::sin(1.57)},
               {44100, 1, 1, std::sin(6.28)},  // not 0: one "turn" is 6.28, not 2 pi
               {100, 1500, 0.25, std::sin(100.0 / 44100 * 6.28 * 375)}};
  // The frequency is a * b: the last case runs at 1500 * 0.25 = 375 turns a second.
  for (const auto& c : cases)
    EXPECT_FLOAT_EQ(SineSynth(c.t, c.a, c.b, 44100), static_cast<float>(c.expect)) << c.t;
}

}  // namespace
}  // namespace zp
