// The partitioned convolver and the renderer: latency, silence without a profile, a unit impulse as
// a pure delay, the swap handover with its crossfade and gain ramp, and the geometry check.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "audio/mastering/ms_convolver.h"

namespace zp::mastering {
namespace {

TMatchProfile ImpulseProfile(int tap, double gain, double midAmp = 1.0, double sideAmp = 1.0) {
  TMatchProfile p;
  p.MidFIR.assign(FIR_TAPS, 0.0);
  p.SideFIR.assign(FIR_TAPS, 0.0);
  p.MidFIR[size_t(tap)] = midAmp;
  p.SideFIR[size_t(tap)] = sideAmp;
  p.LevelGain = gain;
  p.Correction = 1;
  p.ReferenceScale = 1;
  return p;
}

double Input(int i, bool right) {
  return right ? 0.2 * std::cos(i * 0.013) : 0.3 * std::sin(i * 0.021);
}

TEST(MasteringRenderer, LatencySilenceAndAUnitImpulseAsADelay) {
  auto r = std::make_unique<TVevovarureRenderer>(256);
  EXPECT_EQ(r->Latency(), 2414);
  for (int i = 0; i < 3000; i++) {
    double l = Input(i, false), rr = Input(i, true);
    r->Process(l, rr);
    ASSERT_EQ(l, 0.0);
    ASSERT_EQ(rr, 0.0);
  }
  r->Reset();
  ASSERT_TRUE(r->Install(r->Prepare(ImpulseProfile(2048, 1))));
  EXPECT_TRUE(r->HasProfile);
  for (int i = 0; i < 6000; i++) {
    double l = Input(i, false), rr = Input(i, true);
    r->Process(l, rr);
    const int src = i - 2414;
    EXPECT_NEAR(l, src >= 0 ? Input(src, false) : 0.0, 1e-12) << i;
    EXPECT_NEAR(rr, src >= 0 ? Input(src, true) : 0.0, 1e-12) << i;
  }
}

TEST(MasteringConvolver, SwapHandoverCrossfadesWithinOneBlock) {
  TMSConvolver c(256, FIR_TAPS);
  std::unique_ptr<TFIRPartitions> a(
      BuildFIRPartitions(256, ImpulseProfile(0, 1).MidFIR, ImpulseProfile(0, 1).SideFIR));
  const TMatchProfile twice = ImpulseProfile(0, 1, 2.0, 2.0);
  std::unique_ptr<TFIRPartitions> b(BuildFIRPartitions(256, twice.MidFIR, twice.SideFIR));
  std::unique_ptr<TFIRPartitions> third(BuildFIRPartitions(256, twice.MidFIR, twice.SideFIR));
  std::vector<double> inL(256, 0.5), inR(256, 0.5), outL(256), outR(256);
  EXPECT_TRUE(c.Install(a.get()));
  c.ProcessBlock(inL.data(), inR.data(), outL.data(), outR.data(), 1.0);
  EXPECT_NEAR(outL[100], 0.5, 1e-12);
  EXPECT_TRUE(c.Install(b.get()));
  EXPECT_FALSE(c.Install(third.get()));  // one swap already waits
  c.ProcessBlock(inL.data(), inR.data(), outL.data(), outR.data(), 1.0);
  for (int i = 0; i < 256; i++) {
    const double w = static_cast<Single>((static_cast<Single>(i) + 0.5f) / 256.0f);
    EXPECT_NEAR(outL[size_t(i)], 0.5 * (1 - w) + 1.0 * w, 1e-12) << i;
  }
  EXPECT_EQ(c.Active, b.get());
  EXPECT_TRUE(c.Install(third.get()));
  c.ProcessBlock(inL.data(), inR.data(), outL.data(), outR.data(), 1.0);
  EXPECT_EQ(c.Active, b.get());  // the swap waits while the retired filters are not taken
  EXPECT_EQ(c.TakeRetired(), a.get());
  EXPECT_EQ(c.TakeRetired(), nullptr);
  c.ProcessBlock(inL.data(), inR.data(), outL.data(), outR.data(), 1.0);
  EXPECT_EQ(c.TakeRetired(), b.get());
  EXPECT_EQ(c.Active, third.get());
  c.Active = nullptr;  // the test owns the partitions
}

TEST(MasteringConvolver, PartitionsOfAnotherGeometryAreRefused) {
  TMSConvolver c(256, FIR_TAPS);
  const TMatchProfile p = ImpulseProfile(0, 1);
  std::unique_ptr<TFIRPartitions> small(BuildFIRPartitions(128, p.MidFIR, p.SideFIR));
  EXPECT_EQ(small->MidRe.size(), 32u);
  try {
    c.Install(small.get());
    FAIL();
  } catch (const EMastering& e) {
    EXPECT_EQ(e.Message(), u"FIR partitions built for a different geometry");
  }
  EXPECT_EQ(c.Active, nullptr);
}

TEST(MasteringRenderer, GainRampReachesItsTargetAtTheBlocksLastFrame) {
  TVevovarureRenderer r(256);
  ASSERT_TRUE(r.Install(r.Prepare(ImpulseProfile(0, 1))));
  auto feed = [&](int frames) {
    std::vector<double> out;
    for (int i = 0; i < frames; i++) {
      double l = 0.25, rr = 0.25;
      r.Process(l, rr);
      out.push_back(l);
    }
    return out;
  };
  feed(4096);
  ASSERT_TRUE(r.Install(r.Prepare(ImpulseProfile(0, 2))));
  // The swap happens in the block that completes next; its output comes one block plus the
  // limiter's look-ahead later.
  const std::vector<double> out = feed(4096);
  const int lim = r.Limiter.Latency;
  // Find the ramp: the frames that left 0.25 behind.
  int first = -1;
  for (int i = 0; i < int(out.size()); i++)
    if (out[size_t(i)] > 0.25 + 1e-12) {
      first = i;
      break;
    }
  ASSERT_GE(first, 0);
  EXPECT_EQ((first - lim) % 256, 0);
  // Same filter, so only the gain moves: linearly from 1 to 2 over the block.
  for (int i = 0; i < 256; i++)
    EXPECT_NEAR(out[size_t(first + i)], 0.25 * (1.0 + (i + 1) / 256.0), 1e-12) << i;
  EXPECT_DOUBLE_EQ(out[size_t(first + 255)], 0.5);  // exactly the target at the block's last frame
  EXPECT_DOUBLE_EQ(out[size_t(first + 256)], 0.5);
}

}  // namespace
}  // namespace zp::mastering
