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
  EXPECT_EQ(t.Left, static_cast<float>(static_cast<double>(0.1f) * 3.0));
}

}  // namespace
}  // namespace zp
