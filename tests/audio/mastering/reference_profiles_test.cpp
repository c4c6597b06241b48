// Profile names and folder, ".mref" files, the ".mtgt" cache rules, the measurement of a track and
// the pitch-shifted target.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "audio/audio_test_util.h"
#include "audio/mastering/reference_profiles.h"
#include "foundation/base/tick_count.h"
#include "foundation/platform/paths.h"
#include "foundation/platform/process.h"
#include "support/test_env.h"

namespace zp::mastering {
namespace {

namespace fs = std::filesystem;

// The alias for "dubstep" ignores case and covers only that whole name: "DubStep" becomes
// "optimal", while "dubstep2" passes through unchanged. The folder search is then driven through
// its candidates by adding and removing files in one temporary tree, so the order of the steps
// below matters.
TEST(MasteringReferences, NamesAndTheFolderOrder) {
  EXPECT_EQ(CurrentRemasterName(u"DubStep"), u"optimal");
  EXPECT_EQ(CurrentRemasterName(u"dubstep2"), u"dubstep2");
  EXPECT_EQ(CurrentRemasterName(u"optimal"), u"optimal");

  const fs::path root = test::MakeTempDir("refs");
  const fs::path exe = root / "app" / "Contents" / "MacOS";
  fs::create_directories(exe / "remaster");
  const UnicodeString own = test::PathText(exe / "remaster");
  // At this point the folder beside the program exists but is empty. It is still the answer,
  // because it is also the fallback when no candidate holds a profile.
  EXPECT_EQ(RemasterReferenceDirFrom(test::PathText(exe)), own);  // none has a profile
  // Both other candidates get a profile here, so the next check proves that Resources is preferred
  // to the folder three levels above the executable.
  test::WriteFileBytes(root / "app" / "Contents" / "Resources" / "remaster" / "b.mref", "x");
  test::WriteFileBytes(root / "remaster" / "x.mref", "x");
  EXPECT_EQ(RemasterReferenceDirFrom(test::PathText(exe)),
            test::PathText(root / "app/Contents/Resources/remaster"));
  // The Resources folder itself stays behind, now empty. The search must move on to root/remaster,
  // which shows that a candidate counts by its ".mref" files and not by its existence.
  fs::remove(root / "app" / "Contents" / "Resources" / "remaster" / "b.mref");
  EXPECT_EQ(RemasterReferenceDirFrom(test::PathText(exe)), test::PathText(root / "remaster"));
  // With profiles of its own, the folder beside the program wins although root/remaster still has
  // one. The listing drops the extension and leaves out c.txt.
  test::WriteFileBytes(exe / "remaster" / "b.mref", "x");
  test::WriteFileBytes(exe / "remaster" / "A.mref", "x");
  test::WriteFileBytes(exe / "remaster" / "c.txt", "x");
  EXPECT_EQ(RemasterReferenceDirFrom(test::PathText(exe)), own);
  EXPECT_EQ(RemasterReferenceNamesIn(own), std::vector<UnicodeString>({u"A", u"b"}));
}

TEST(MasteringReferences, TheShippedOptimalProfileIsUsable) {
  // The build copies the shipped profiles beside the programs, the test suites among them.
  const fs::path data = fs::path(U8(DLLPath())) / "remaster";
  const UnicodeString folder = test::PathText(fs::weakly_canonical(data));
  // The match is exact, so shipping a further profile means extending this list.
  EXPECT_EQ(RemasterReferenceNamesIn(folder), std::vector<UnicodeString>({u"optimal"}));
  TSideAnalysis side;
  // The folder holds only "optimal", so this load succeeds only if the loader applies the alias
  // before it builds the file name.
  ASSERT_TRUE(LoadRemasterReferenceFrom(folder, u"dubstep", side));
  EXPECT_GT(side.RMS, 0.1);
  EXPECT_GT(side.Scale, 0.9);
  EXPECT_LE(side.Scale, 1.0);
  // Bin 100 lies near 1077 Hz, at 10.77 Hz per bin.
  EXPECT_GT(side.MidSpectrum[100], side.SideSpectrum[100]);
}

// Builds a measurement by hand. Each piece gets its own RMS and autocorrelation value (0.5, 1.5,
// 2.5 for three pieces), so swapped or repeated pieces would fail a comparison. With 0 pieces the
// per-piece arrays stay empty, as the profile test needs. Frames stays at 1000 whatever the piece
// count.
TSideAnalysis Measured(int pieces) {
  TSideAnalysis s;
  s.Frames = 1000;
  s.Peak = 0.9;
  s.Scale = 1;
  s.RMS = 0.3;
  s.PieceSize = 500;
  s.PieceCount = pieces;
  s.LoudPieces = pieces;
  s.MidSpectrum.assign(SPECTRUM_BINS, 2.0);
  s.SideSpectrum.assign(SPECTRUM_BINS, 1.0);
  for (int j = 0; j < pieces; j++) {
    s.PieceRMS.push_back(0.1 * (j + 1));
    s.PieceAutocorrelation.push_back(TDoubleArray(FIR_TAPS, 0.5 + j));
    s.PieceFrames.push_back(500);
  }
  return s;
}

TEST(MasteringReferences, ProfileFilesRoundTripAndUnreadableOnesAreLogged) {
  const fs::path dir = test::MakeTempDir("mref");
  TReferenceProfile p;
  p.Title = "Optimal";
  p.Description = "generated";
  p.Info = 7;
  p.Side = Measured(0);
  // Differs from the 1 set by Measured, so the check after loading shows that the value came from
  // the file.
  p.Side.Scale = 0.8;
  p.SaveToFile(test::PathText(dir / "optimal.mref"));
  TSideAnalysis side;
  ASSERT_TRUE(LoadRemasterReferenceFrom(test::PathText(dir), u"DUBSTEP", side));
  EXPECT_EQ(side.Scale, 0.8);
  EXPECT_EQ(side.MidSpectrum, p.Side.MidSpectrum);
  // An empty name and a missing file are ordinary misses: the result is false and no exception
  // reaches the caller.
  EXPECT_FALSE(LoadRemasterReferenceFrom(test::PathText(dir), u"", side));
  EXPECT_FALSE(LoadRemasterReferenceFrom(test::PathText(dir), u"missing", side));
  std::string bytes = test::ReadFileBytes(dir / "optimal.mref");
  // Half a file still starts correctly and fails only while its contents are read. The loader has
  // to turn that failure into a log line and a false result.
  test::WriteFileBytes(dir / "cut.mref", bytes.substr(0, bytes.size() / 2));
  test::TLogCapture log;
  EXPECT_FALSE(LoadRemasterReferenceFrom(test::PathText(dir), u"cut", side));
  EXPECT_TRUE(log.Contains(u"[REMASTER] reference cut unreadable: "));
  // Only one byte near the start changes and the length stays whole, so the refusal comes from the
  // file's magic. Unlike the cut file, this one is refused without a log line, which is why the
  // log is cleared first.
  bytes[3] = '2';
  test::WriteFileBytes(dir / "magic.mref", bytes);
  log.Clear();
  EXPECT_FALSE(LoadRemasterReferenceFrom(test::PathText(dir), u"magic", side));
  EXPECT_TRUE(log.Lines().empty());
}

TEST(MasteringCache, RoundTripStaleTruncatedAndHostileFiles) {
  const fs::path dir = test::MakeTempDir("mtgt");
  const UnicodeString path = test::PathText(dir / "song.mtgt");
  const TSideAnalysis s = Measured(3);
  // The two numbers are the size and time stamp of the measured track, and LoadTarget must be
  // given the same pair. The negative time checks that the sign survives storage.
  SaveTarget(path, 12345, -7, s);
  // No temporary file may remain beside the cache after a successful save.
  EXPECT_FALSE(fs::exists(dir / "song.mtgt.tmp"));
  TSideAnalysis back;
  ASSERT_TRUE(LoadTarget(path, 12345, -7, back));
  EXPECT_EQ(back.PieceRMS, s.PieceRMS);
  EXPECT_EQ(back.PieceAutocorrelation, s.PieceAutocorrelation);
  EXPECT_EQ(back.PieceFrames, s.PieceFrames);
  EXPECT_EQ(back.MidSpectrum, s.MidSpectrum);
  test::TLogCapture log;
  EXPECT_FALSE(LoadTarget(path, 12346, -7, back));  // another size: silently stale
  EXPECT_FALSE(LoadTarget(path, 12345, 7, back));
  EXPECT_TRUE(log.Lines().empty());

  const std::string bytes = test::ReadFileBytes(dir / "song.mtgt");
  // The cut takes bytes from the end only, so the stamp at the front still matches. The failure
  // therefore counts as damage and is logged, whereas a stale stamp is not.
  test::WriteFileBytes(dir / "cut.mtgt", bytes.substr(0, bytes.size() - 5000));
  EXPECT_FALSE(LoadTarget(test::PathText(dir / "cut.mtgt"), 12345, -7, back));
  EXPECT_TRUE(log.Contains(u"[REMASTER] ignoring unusable "));

  // Hostile counts: a per-piece array of 10^7 doubles and a spectrum of 10^8 in a small file must be
  // refused before anything is allocated for them.
  const size_t sideEnd = 28 + 7 * 8 + 2 * 8 * (1 + SPECTRUM_BINS);
  // Skips the PieceRMS count with its three values (32 bytes) and the 8-byte number of
  // autocorrelation arrays, which leaves the offset at the length of the first of those arrays.
  const size_t firstPieceArray = sideEnd + 8 * (1 + 3) + 8;
  struct Case {
    size_t offset;
    Int64 value;
  };
  // The offsets address, in order, the first piece's length, the MidSpectrum length at byte 84,
  // the number of autocorrelation arrays, and the first piece's length again with a negative
  // value. A change of the file layout must be carried over to these offsets.
  for (const Case& c : {Case{firstPieceArray, 10000000}, Case{28 + 7 * 8, 100000000},
                        Case{sideEnd + 32, 100000}, Case{firstPieceArray, -1}}) {
    std::string hostile = bytes;
    // Counts are stored with the low byte first. The cast to unsigned turns -1 into eight 0xFF
    // bytes.
    for (int i = 0; i < 8; i++) hostile[c.offset + size_t(i)] = static_cast<char>(UInt64(c.value) >> (8 * i));
    test::WriteFileBytes(dir / "hostile.mtgt", hostile);
    log.Clear();
    EXPECT_FALSE(LoadTarget(test::PathText(dir / "hostile.mtgt"), 12345, -7, back)) << c.offset;
  }
}

// Makes 16-bit stereo frames of a tone whose loudness swells slowly. The swell factor lies between
// 0.5 and 1.5, so dividing by 1.5 keeps the peak within amp. The right channel is half the left,
// which leaves signal in both mid (three quarters of left) and side (one quarter).
std::vector<Byte> TonePcm(int frames, double amp) {
  std::vector<Byte> data;
  for (int i = 0; i < frames; i++) {
    const auto v =
        static_cast<std::int16_t>(amp * 32767 * std::sin(i * 0.05) * (1 + 0.5 * std::sin(i * 0.0001)) / 1.5);
    test::AppendLE(data, static_cast<Word>(v), 2);
    test::AppendLE(data, static_cast<Word>(static_cast<std::int16_t>(v / 2)), 2);
  }
  return data;
}

TEST(MasteringMeasure, MeasuresCachesAndTakesTheCacheAgain) {
  // 60000 frames are about 1.4 seconds, too short to be split, hence the single piece expected
  // below.
  const UnicodeString wav = test::MakeWav(test::Wav(1, 2, 44100, 16, TonePcm(60000, 0.5)));
  const UnicodeString cache = wav + u".mtgt";
  TSideAnalysis side;
  test::TLogCapture log;
  ASSERT_TRUE(AnalyzeRemasterTarget(wav, cache, side));
  EXPECT_EQ(side.Frames, 60000);
  EXPECT_EQ(side.PieceCount, 1);
  EXPECT_TRUE(log.Contains(u" ms (1/1 loud pieces)"));
  ASSERT_TRUE(fs::exists(fs::path(U8(cache))));
  log.Clear();
  TSideAnalysis again;
  ASSERT_TRUE(AnalyzeRemasterTarget(wav, cache, again));
  EXPECT_FALSE(log.Contains(u"[REMASTER] analysed"));  // from the cache
  EXPECT_EQ(again.PieceAutocorrelation, side.PieceAutocorrelation);
  // A cache for another file size is replaced by a new measurement.
  Int64 size;
  LongInt time;
  ASSERT_TRUE(FileStamp(wav, size, time));
  // Writes a well-formed cache whose size is one byte off, so only the stamp can make it unusable.
  SaveTarget(cache, size + 1, time, side);
  ASSERT_TRUE(AnalyzeRemasterTarget(wav, cache, again));
  // The log was cleared before the cached call, and that call logged no analysis, so this entry
  // must come from the new measurement.
  EXPECT_TRUE(log.Contains(u"[REMASTER] analysed"));
  EXPECT_TRUE(LoadTarget(cache, size, time, again));
}

TEST(MasteringMeasure, AnMp3IsDecodedThroughFfmpeg) {
  const fs::path dir = test::MakeTempDir("mp3");
  const fs::path mp3 = dir / "tone.mp3";
  TProcess p;
  p.Executable = "ffmpeg";
  p.Arguments = {"-nostdin", "-v", "error",     "-y", "-f", "lavfi", "-i", "sine=frequency=300:duration=3",
                 "-ac",      "2",  mp3.string()};
  p.UsePipes = true;
  try {
    p.Start();
  } catch (const Exception&) {
    GTEST_SKIP() << "ffmpeg is not available";
  }
  char buf[4096];
  // Drains the pipe while the encoder runs and after it ends. A child that fills an unread pipe
  // would block, and the wait below would not return.
  while (p.IsRunning() || p.BytesAvailable() > 0)
    if (p.ReadOutput(buf, sizeof buf) == 0) Sleep(2);
  ASSERT_EQ(p.WaitForExit(), 0);
  TSideAnalysis side;
  ASSERT_TRUE(AnalyzeRemasterTarget(test::PathText(mp3), u"", side));
  EXPECT_NEAR(double(side.Frames), 3 * 44100, 2000);  // the encoder pads a little
  // A 300-Hz tone: the mid spectrum peaks near bin 300 / 10.77.
  const auto peak =
      std::max_element(side.MidSpectrum.begin(), side.MidSpectrum.end()) - side.MidSpectrum.begin();
  // The expected place is 27.86, so the tolerance accepts bins 27 to 29. One bin is 44100 / 4096
  // Hz wide.
  EXPECT_NEAR(double(peak), 300 / 10.7666015625, 1.5);
}

TEST(MasteringMeasure, RatesShortTracksAndCancellation) {
  TSideAnalysis side;
  const UnicodeString at48 = test::MakeWav(test::Wav(1, 2, 48000, 16, TonePcm(96000, 0.5)));
  ASSERT_TRUE(AnalyzeRemasterTarget(at48, u"", side));
  // Two seconds at 48000 Hz become two seconds at 44100 Hz: frames are counted after resampling.
  EXPECT_EQ(side.Frames, 88200);
  const UnicodeString shortWav = test::MakeWav(test::Wav(1, 2, 44100, 16, TonePcm(4096, 0.5)));
  // A track of 4096 frames raises an exception, while the cancelled run below just returns false.
  EXPECT_EQ(test::MessageOf([&] { AnalyzeRemasterTarget(shortWav, u"", side); }),
            u"EMastering: too short: " + shortWav);
  const UnicodeString wav = test::MakeWav(test::Wav(1, 2, 44100, 16, TonePcm(10000, 0.5)));
  int asked = 0;
  // The callback asks to stop on its first call. The analysis must not ask again, must leave no
  // cache file, and must clear the result, which the 48 kHz track had filled earlier.
  EXPECT_FALSE(AnalyzeRemasterTarget(wav, wav + u".mtgt", side, [&] { return ++asked > 0; }));
  EXPECT_EQ(asked, 1);
  EXPECT_FALSE(FileExistsEx(wav + u".mtgt"));
  EXPECT_TRUE(side.MidSpectrum.empty());
}

TEST(MasteringPitch, ResampleAtAndTheShiftedTarget) {
  // Halfway between 1 and 3 gives 2. The flag decides only what lies past the last value: true
  // holds the 3, false gives 0. A position below zero gives 0 even with the flag set.
  EXPECT_EQ(ResampleAt({1, 3}, 0.5, false), 2);
  EXPECT_EQ(ResampleAt({1, 3}, 1.5, true), 3);
  EXPECT_EQ(ResampleAt({1, 3}, 1.5, false), 0);
  EXPECT_EQ(ResampleAt({1, 3}, -0.1, true), 0);
  EXPECT_EQ(ResampleAt({1, 3}, 1.0, false), 3);

  TSideAnalysis s = Measured(1);
  // With ramps as input, each output value tells which position it was read from.
  for (size_t i = 0; i < s.MidSpectrum.size(); i++) s.MidSpectrum[i] = double(i);
  for (size_t i = 0; i < FIR_TAPS; i++) s.PieceAutocorrelation[0][i] = double(i) * 2;
  const TSideAnalysis up = PitchShiftedTarget(s, 12);
  // Twelve semitones double the frequency, so bin 100 reads bin 50 and is divided by the square
  // root of 2. Bin 101 reads 50.5, which needs interpolation.
  EXPECT_NEAR(up.MidSpectrum[100], 50 / std::sqrt(2.0), 1e-9);
  EXPECT_NEAR(up.MidSpectrum[101], 50.5 / std::sqrt(2.0), 1e-9);
  EXPECT_NEAR(up.SideSpectrum[7], 1 / std::sqrt(2.0), 1e-12);
  // Lag 1000 reads lag 2000, whose value is 4000. Unlike the spectra, the autocorrelation is not
  // rescaled.
  EXPECT_NEAR(up.PieceAutocorrelation[0][1000], 4000, 1e-9);
  EXPECT_EQ(up.PieceAutocorrelation[0][2048], 0);  // lag 4096 is beyond the last
  EXPECT_EQ(up.RMS, s.RMS);
  EXPECT_EQ(up.PieceRMS, s.PieceRMS);
  // A shift this small counts as none, so the copies must be exactly equal and not just close.
  const TSideAnalysis same = PitchShiftedTarget(s, 0.005);
  EXPECT_EQ(same.MidSpectrum, s.MidSpectrum);
  EXPECT_EQ(same.PieceAutocorrelation, s.PieceAutocorrelation);
}

}  // namespace
}  // namespace zp::mastering
