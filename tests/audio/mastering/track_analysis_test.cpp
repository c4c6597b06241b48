// The streaming analyzer, the match and the stream form of a measurement.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "audio/mastering/track_analysis.h"

namespace zp::mastering {
namespace {

// Below 15 seconds at 44100 Hz (661500 frames) a track stays one piece. At that length it splits
// in two, and 30 seconds give three pieces of 10 seconds. An unknown total of 0 takes the size
// passed as the second argument, with a limit of 0, which does not stop the measuring.
TEST(MasteringAnalyzer, PieceGeometry) {
  struct Case {
    Int64 total;
    int size, limit;
  };
  for (const Case& c :
       {Case{661499, 661499, 1}, Case{661500, 330750, 2}, Case{1323000, 441000, 3}, Case{0, 131072, 0}}) {
    TStreamingAnalyzer a(c.total, 131072);
    EXPECT_EQ(a.PieceSize, c.size) << c.total;
    EXPECT_EQ(a.PieceLimit, c.limit) << c.total;
  }
}

TEST(MasteringAnalyzer, SpectralFramesRmsAndFramesAfterTheLimit) {
  TStreamingAnalyzer a(10000, 131072);
  TSideAnalysis side;
  // Before the first frame there is nothing to measure, and Snapshot reports that with false.
  EXPECT_FALSE(a.Snapshot(false, side));
  for (int i = 0; i < 10000; i++) a.Push(0.5, 0.5);
  ASSERT_TRUE(a.Snapshot(false, side));
  EXPECT_EQ(side.PieceCount, 1);
  EXPECT_EQ(side.LoudPieces, 1);
  EXPECT_DOUBLE_EQ(side.RMS, 0.5);  // the 1808 frames past the 2 spectral frames count in the RMS
  EXPECT_NEAR(side.MidSpectrum[0], 0.5 * 4096, 1e-6);  // the mean over 2 spectral frames, not 3
  EXPECT_EQ(side.PieceFrames, std::vector<Int64>({10000}));
  // The single piece is already full, so these frames may change only Frames and Peak. The 0.9
  // stands in the left channel alone, where mid is just 0.35, so Peak follows the channels and not
  // the mid signal.
  for (int i = 0; i < 100; i++) a.Push(i == 50 ? 0.9 : 0.1, -0.2);
  TSideAnalysis after;
  ASSERT_TRUE(a.Snapshot(false, after));
  EXPECT_EQ(after.Frames, 10100);
  EXPECT_DOUBLE_EQ(after.Peak, 0.9);
  EXPECT_EQ(after.RMS, side.RMS);
  EXPECT_EQ(after.MidSpectrum, side.MidSpectrum);
  EXPECT_EQ(after.PieceAutocorrelation, side.PieceAutocorrelation);
}

TEST(MasteringAnalyzer, AutocorrelationEqualsTheDirectSumAcrossBlocksAndPieces) {
  constexpr int total = 9000, pieceSize = 3000;  // pieces end inside blocks of 4096
  std::mt19937 rng(3);
  std::uniform_real_distribution<double> d(-1, 1);
  std::vector<double> mid(total);
  // The total of 0 makes the analyzer use pieceSize as given.
  TStreamingAnalyzer a(0, pieceSize);
  for (int t = 0; t < total; t++) {
    const double l = d(rng), r = d(rng);
    mid[size_t(t)] = (l + r) / 2;
    a.Push(l, r);
  }
  TSideAnalysis side;
  // 9000 frames are two blocks of 4096 and 808 more, so Snapshot also has to include a block that
  // is not full yet.
  a.Snapshot(false, side);
  ASSERT_EQ(side.PieceAutocorrelation.size(), 3u);
  for (int p = 0; p < 3; p++)
    for (int lag : {0, 1, 7, 2999, 3500, 4095}) {
      double s = 0;
      for (int t = p * pieceSize; t < (p + 1) * pieceSize; t++)
        if (t - lag >= 0) s += mid[size_t(t)] * mid[size_t(t - lag)];
      EXPECT_NEAR(side.PieceAutocorrelation[size_t(p)][size_t(lag)], s, 1e-8) << p << " " << lag;
    }
}

TEST(MasteringAnalyzer, NormalisingScalesUpAQuietReference) {
  for (double peak : {0.5, 1.0}) {
    TStreamingAnalyzer a(8192, 131072);
    // Changing sign on each frame puts the energy into the highest bin, 2048, which is compared
    // below.
    for (int i = 0; i < 8192; i++) a.Push(i % 2 ? peak : -peak, 0);
    TSideAnalysis plain, norm;
    // Two snapshots of one analyzer can be compared because taking one does not alter what was
    // measured.
    a.Snapshot(false, plain);
    a.Snapshot(true, norm);
    // A peak below LIMIT_LEVEL is scaled up to it by dividing the levels by Scale. A louder
    // reference keeps a Scale of 1 and is not turned down.
    const double scale = peak < LIMIT_LEVEL ? peak / LIMIT_LEVEL : 1.0;
    EXPECT_NEAR(norm.Scale, scale, 1e-12);
    EXPECT_NEAR(norm.RMS, plain.RMS / scale, 1e-12);
    EXPECT_NEAR(norm.MidSpectrum[2048], plain.MidSpectrum[2048] / scale, 1e-6);
    EXPECT_NEAR(norm.PieceRMS[0], plain.PieceRMS[0] / scale, 1e-12);
  }
  TStreamingAnalyzer a(8192, 131072);
  for (int i = 0; i < 8192; i++) a.Push(0.5, 0.5);
  TSideAnalysis s;
  a.Snapshot(true, s);
  EXPECT_NEAR(s.Scale, 0.500933, 1e-6);
}

// Leaves the per-piece arrays empty, so ComputeMatch has no data for a correction until a test
// adds it.
TSideAnalysis Flat(double rms, double level) {
  TSideAnalysis s;
  s.RMS = rms;
  s.Scale = 1;
  s.MidSpectrum.assign(SPECTRUM_BINS, level);
  s.SideSpectrum.assign(SPECTRUM_BINS, level);
  return s;
}

TEST(MasteringMatch, GainsAndTheCorrectionRule) {
  // The level gain is 0.2 / 0.1 = 2. The spectra differ by the same factor, so once the levels are
  // matched nothing is left to equalise and the filter is an impulse.
  TSideAnalysis target = Flat(0.1, 1), reference = Flat(0.2, 2);
  reference.Scale = 0.7;
  TMatchProfile p = ComputeMatch(target, reference);
  EXPECT_DOUBLE_EQ(p.LevelGain, 2);
  EXPECT_EQ(p.Correction, 1);  // no per-piece data
  EXPECT_EQ(p.ReferenceScale, 0.7);
  EXPECT_NEAR(p.MidFIR[2048], 4095.0 / 4096, 1e-6);  // level-matched spectra are equal
  target.PieceRMS = {0.1, 0.1};
  target.PieceAutocorrelation = {TDoubleArray(4096, 0.0)};  // counts differ
  target.PieceFrames = {100, 100};
  EXPECT_EQ(ComputeMatch(target, reference).Correction, 1);
  // A white piece: autocorrelation only at lag 0, energy frames * 0.01 -> predicted RMS 0.1 * gain.
  target.PieceAutocorrelation = {TDoubleArray(4096, 0.0), TDoubleArray(4096, 0.0)};
  // An energy of 1 over 100 frames is a mean square of 0.01, or an RMS of 0.1.
  target.PieceAutocorrelation[0][0] = target.PieceAutocorrelation[1][0] = 100 * 0.01;
  p = ComputeMatch(target, reference);
  // With energy only at lag 0, the filter changes the energy by the sum of its squared taps, so
  // the expected correction can be computed without the filter's autocorrelation.
  const double filteredEnergy = [&] {
    double e = 0;
    for (double v : p.MidFIR) e += v * v;
    return e;
  }();
  EXPECT_NEAR(p.Correction, 0.2 / (2 * 0.1 * std::sqrt(filteredEnergy)), 1e-9);
  p.LevelGain = 2;
  p.Correction = 0.8;
  EXPECT_DOUBLE_EQ(p.TotalGain(), 1.6);
}

TEST(MasteringStream, RoundTripAndCorruptLengths) {
  TSideAnalysis s = Flat(0.25, 3);
  // Larger than 32 bits can hold, so a narrower field would fail the comparison.
  s.Frames = 123456789012;
  s.Peak = 0.75;
  s.PieceSize = 441000;
  s.PieceCount = 3;
  s.LoudPieces = 2;
  // Per-piece data is not part of the stream: the size below counts seven 8-byte fields and two
  // spectra with their lengths. Loading must also empty the old array in the receiving object.
  s.PieceRMS = {1, 2, 3};
  TMemoryStream m;
  s.SaveToStream(m);
  EXPECT_EQ(m.GetSize(), 8 * 7 + 2 * 8 * (1 + SPECTRUM_BINS));
  m.SetPosition(0);
  TSideAnalysis back;
  back.PieceRMS = {9};
  back.LoadFromStream(m);
  EXPECT_EQ(back.Frames, s.Frames);
  EXPECT_EQ(back.Peak, 0.75);
  EXPECT_EQ(back.PieceCount, 3);
  EXPECT_EQ(back.MidSpectrum, s.MidSpectrum);
  EXPECT_TRUE(back.PieceRMS.empty());

  // The MidSpectrum count at byte 56: negative, above the limit, or beyond the bytes left.
  for (Int64 bad : {Int64(-1), Int64(100000001), Int64(2 * SPECTRUM_BINS + 5), Int64(1) << 60}) {
    m.SetPosition(56);
    WriteInt(m, bad);
    m.SetPosition(0);
    TSideAnalysis t;
    try {
      t.LoadFromStream(m);
      FAIL() << bad;
    } catch (const EMastering& e) {
      EXPECT_EQ(e.Message(), u"corrupt array length");
      EXPECT_EQ(t.Frames, s.Frames);  // what was read before stays
    }
  }
  // Thirty bytes end inside the fourth 8-byte field, before any array length. This is the stream's
  // own read error and not the corrupt-length message.
  m.SetSize(30);
  m.SetPosition(0);
  TSideAnalysis t;
  EXPECT_THROW(t.LoadFromStream(m), EReadError);
}

}  // namespace
}  // namespace zp::mastering
