/*
 * Checks the synth generators and the sound file tools against values worked out by hand. The
 * waveform functions are called directly with a frame number, while the oscillators are driven
 * through their render call and keep state between calls, so the order of the rendered frames
 * within a test matters. The file tests write small tracks into temporary places, run a tool on
 * them and compare its answer or the raw bytes left on disk. Most of the arithmetic rests on 44100
 * frames a second, where 441 Hz gives a period of 100 frames.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "audio/sources/sound_file_tools.h"
#include "audio/sources/synth_oscillators.h"
#include "audio_test_util.h"
#include "foundation/platform/stream.h"
#include "foundation/base/sysutils.h"
#include "foundation/base/utf.h"

namespace zp {
namespace {

namespace fs = std::filesystem;

// Lets a unique_ptr release an object through its own Free instead of delete, also when a failed
// ASSERT leaves the test early.
template <class T>
struct Freer {
  void operator()(T* p) const {
    if (p) p->Free();
  }
};
template <class T>
using Own = std::unique_ptr<T, Freer<T>>;

TEST(Waveforms, TriangleAndSineTable) {
  struct {
    Int64 t;
    double v;
  } cases[] = {{0, 0}, {25, 1}, {50, 0}, {75, -1}, {99, -0.04}, {125, 1}};
  // With a period of 100 frames the peaks lie at frames 25 and 75. Frame 99 is one frame before
  // the zero crossing, and the slope of 4 / 100 a frame gives -0.04.
  for (const auto& c : cases) EXPECT_NEAR(TriangleSynth(c.t, 441, 1, 44100), c.v, 1e-6) << c.t;
  EXPECT_NEAR(TriangleSynth(25, 441, 0.5f, 44100), 0.5, 1e-6);
  LongInt count = 0;
  std::vector<Single> table;
  GenerateSinWave(44100, 441, count, table);
  EXPECT_EQ(count, 100);
  // Entry 25 of 100 is a quarter turn. The expected angle is 1.57, not pi / 2: the two sines
  // differ by about 5 float steps, more than the 4 this comparison allows.
  EXPECT_FLOAT_EQ(table[25], static_cast<Single>(std::sin(1.57)));
  for (int i = 0; i < 1000; ++i) {
    const Single n = NoiseSynth(0.5f);
    EXPECT_GE(n, -0.5f);
    EXPECT_LT(n, 0.5f);
  }
}

TEST(Waveforms, QuestionMarkCurve) {
  // ?(1/2) = 1/2, ?(1/3) = 1/4, ?(2/3) = 3/4, ?(1/4) = 1/8; y = t / 44100 x frequency.
  struct {
    double y, q;
  } cases[] = {{0.5, 0.5}, {1.0 / 3, 0.25}, {2.0 / 3, 0.75}, {0.25, 0.125}, {1.5, 1.5}};
  // Passing 44100 as t makes the frequency argument equal y. The last argument scales the result,
  // hence 2 * q, and the case 1.5 shows that the curve goes on past 1.
  for (const auto& c : cases) EXPECT_NEAR(QMarkSynth(44100, c.y, 2.0), 2 * c.q, 1e-9) << c.y;
}

TEST(Waveforms, ResonateReadsOnePeriodBack) {
  TMemoryStream m;
  std::vector<SmallInt> mono(300);
  for (int i = 0; i < 300; ++i) mono[static_cast<size_t>(i)] = static_cast<SmallInt>(i * 10);
  m.Write(mono.data(), 600);
  // P = 100 frames at 441 Hz: the value 100 frames (200 bytes) before position 500 (frame 250).
  m.SetPosition(500);
  EXPECT_FLOAT_EQ(Resonate(&m, 441, 0.5f, 44100), static_cast<Single>(-(1500 / 32767.0) * 0.5));
  EXPECT_EQ(m.GetPosition(), 500);
  // Byte 150 is frame 75, less than one period from the start, so there is nothing to read back
  // and the result is 0.
  m.SetPosition(150);
  EXPECT_EQ(Resonate(&m, 441, 0.5f, 44100), 0.0f);
}

TEST(Synths, MetronomeEnvelope) {
  Own<TMetronomeOscillator> m{New<TMetronomeOscillator>()};
  EXPECT_EQ(m->tempo.load(), 96.0f);
  m->tempo = 120;  // a beat every 22050 frames
  TStereoSoundSample s;
  // Frame 23050 lies 1000 frames into the second beat. The envelope restarts with the beat, but
  // the sine below runs on the absolute frame number.
  m->o(mtGetSample, s, 22050 + 1000);
  EXPECT_EQ(m->beatPosition, 1000);
  const double env = 1 - (1000.0 / 22050) * 8;
  EXPECT_NEAR(env, 0.637, 1e-3);
  EXPECT_NEAR(s.Left, env * std::sin((22050 + 1000) / 5.0), 1e-6);
  EXPECT_EQ(s.Left, s.Right);
  // The envelope falls to zero after an eighth of a beat, 22050 / 8 = 2756.25 frames, so 2757 is
  // the first silent position.
  m->o(mtGetSample, s, 22050 + 2757);
  EXPECT_EQ(s.Left, 0.0f);
  m->tempo = 0;
  m->o(mtGetSample, s, 10);
  EXPECT_EQ(s.Left, 0.0f);
}

TEST(Synths, ManualClickLasts51Frames) {
  Own<TManualMetronomeOscillator> m{New<TManualMetronomeOscillator>()};
  TStereoSoundSample s;
  m->o(mtGetSample, s, 5);
  EXPECT_EQ(m->GetEnvelope(), 0.0f);  // no click before the first Beep
  m->Beep();
  // Beep takes no time; the first frame rendered after it, 1000 here, becomes the start of the
  // click. At d = 50 the ramp itself has reached 0.
  for (Int64 t = 1000; t <= 1060; ++t) {
    m->o(mtGetSample, s, t);
    const Int64 d = t - 1000;
    EXPECT_FLOAT_EQ(m->GetEnvelope(), d <= 50 ? static_cast<Single>(1 - static_cast<double>(d) / 50.0) : 0.0f)
        << d;
    EXPECT_GE(s.Left, 0.0f);
    EXPECT_LE(s.Left, m->GetEnvelope());
  }
  m->o(mtGetSample, s, 5000);
  EXPECT_EQ(s.Left, 0.0f);
}

TEST(Synths, SineToneAndRelease) {
  Own<TSineWaveOscillator> o{New<TSineWaveOscillator>()};
  EXPECT_EQ(o->frequency, 450.0f);
  EXPECT_EQ(o->amplitude, 0.25f);
  TStereoSoundSample s;
  o->o(mtGetSample, s, 100);
  EXPECT_EQ(o->attackStart, 100);
  const double step = 6.23 / (44100.0 / 450);
  EXPECT_NEAR(s.Left, 0.25 * std::sin(step), 1e-7);
  // The phase moves one step per rendered sample and does not come from t: the first render gives
  // sin(step), this one sin(2 * step).
  o->o(mtGetSample, s, 101);
  EXPECT_NEAR(s.Left, 0.25 * std::sin(2 * step), 1e-7);
  o->RequestRelease();
  // The release starts at the first frame rendered after the request, here 200, and lasts 22050
  // frames, so it is at half after 11025.
  o->o(mtGetSample, s, 200);
  EXPECT_EQ(o->releaseStart, 200);
  EXPECT_NEAR(o->GetReleaseAmp(200 + 11025), 0.5, 1e-6);
  // The argument stays 0 in both calls; the answer changes because a later frame has been rendered
  // in between.
  EXPECT_FALSE(o->IsReleaseComplete(0));
  o->o(mtGetSample, s, 200 + 22050);
  EXPECT_TRUE(o->IsReleaseComplete(0));
  EXPECT_NE(s.Left, 0.0f);                 // the envelopes do not scale the tone
  EXPECT_EQ(o->GetAttackAmp(1000), 0.0f);  // no device: no attack level
}

// --- files ------------------------------------------------------------------------------------------

std::vector<Byte> ReadAll(const std::string& p) {
  // A file that cannot be opened gives an empty vector, which the size checks of the callers
  // catch.
  std::ifstream f(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(f), {}};
}

TEST(SoundFiles, BWaveHeaderAndTruncation) {
  const auto dir = test::MakeTempDir("bwave");
  const std::string file = (dir / "a.bw").string();
  std::vector<SmallInt> data;
  for (int i = 0; i < 100; ++i) data.push_back(5000);
  for (int i = 0; i < 11000; ++i) data.push_back(10);  // a quiet run of 11000 values
  for (int i = 0; i < 10; ++i) data.push_back(5000);
  SaveSoundData(UTF8ToString(file), data.data(), static_cast<Int64>(data.size() * 2), 1, 2, 3, 4);
  auto bytes = ReadAll(file);
  // Must stop the test on failure, since the header comparison reads 20 bytes without a bound of
  // its own. The first field is the data length in bytes, 11110 * 2 = 22220 = 0x56CC, low byte
  // first.
  ASSERT_EQ(bytes.size(), 20 + data.size() * 2);
  const Byte head[20] = {0xCC, 0x56, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0, 4, 0, 0, 0};
  EXPECT_TRUE(std::equal(head, head + 20, bytes.begin()));

  TruncateAtSilenceInBWaveFileOld(UTF8ToString(file));
  bytes = ReadAll(file);
  EXPECT_EQ(bytes.size(), 20u + 2 * (100 + 10999));
  EXPECT_EQ(bytes[8] | (bytes[9] << 8), 100 + 10999);  // values kept
  EXPECT_EQ(bytes[0] | (bytes[1] << 8), 22220);        // the data length is left alone

  // Without a long quiet run the file is rewritten unchanged.
  const std::string other = (dir / "b.bw").string();
  std::vector<SmallInt> loud(5000, 3000);
  // A single quiet value is far too short a run to cut at.
  loud[100] = 0;
  SaveSoundData(UTF8ToString(other), loud.data(), 10000, 0, 0, 0, 0);
  const auto before = ReadAll(other);
  TruncateAtSilenceInBWaveFileOld(UTF8ToString(other));
  EXPECT_EQ(ReadAll(other), before);

  TMemoryStream m;
  WriteBlankBWaveHeader(&m);
  const Byte extra[7] = {1, 2, 3, 4, 5, 6, 7};
  m.Write(extra, 7);
  // Stores the 7 bytes that follow the 20-byte header in its first field and leaves the position
  // at the end, 27.
  WriteDataLengthToStream(&m);
  EXPECT_EQ(m.GetPosition(), 27);
  EXPECT_EQ(m.GetMemory()[0], 7);
}

TEST(SoundFiles, NormalizeLevelSilenceAndRunningAverages) {
  // 10 s: loud edges (0.8), a middle of 0.25 with 3 s of digital silence inside.
  std::vector<std::int16_t> s;
  const int n = 10 * 44100;
  for (int i = 0; i < n; ++i) {
    std::int16_t v;
    if (i < n / 10 || i >= n - n / 10)
      v = static_cast<std::int16_t>(i % 2 ? 26214 : -26214);
    else if (i >= 4 * 44100 && i < 7 * 44100)
      v = 0;
    else
      v = static_cast<std::int16_t>(i % 2 ? 8192 : -8192);
    s.push_back(v);
    s.push_back(v);
  }
  const UnicodeString f = test::MakeOku3("norm", s);
  // The gain comes from the middle's peak of 8192, about 4.0; had the loud edges counted, it would
  // be 32767 / 26214, about 1.25.
  EXPECT_NEAR(GetNormalizeLevel(f), 32767.0 / 8192, 1e-3);
  // The silence lasts 3 s, so it exceeds a limit of 2 s but not one of 3.5 s.
  EXPECT_TRUE(HasAwkwardSilence(f, 2.0f, 0.1f));
  EXPECT_FALSE(HasAwkwardSilence(f, 3.5f, 0.1f));

  // Silence only in the first 10 %: not awkward; a silent middle 60 %: level 1.
  std::vector<std::int16_t> edge;
  for (int i = 0; i < n; ++i) {
    const std::int16_t v = i < n / 10 ? 0 : static_cast<std::int16_t>(i % 2 ? 8192 : -8192);
    edge.push_back(v);
    edge.push_back(v);
  }
  EXPECT_FALSE(HasAwkwardSilence(test::MakeOku3("edge", edge), 0.5f, 0.1f));
  std::vector<std::int16_t> mid(static_cast<size_t>(n) * 2, 0);
  for (int i = 0; i < n / 5 - 100; ++i)
    mid[static_cast<size_t>(i) * 2] = 20000;  // inside the skipped 20 % of the file
  EXPECT_EQ(GetNormalizeLevel(test::MakeOku3("mid", mid)), 1.0f);

  const auto dir = test::MakeTempDir("ravg");
  const std::string target = (dir / "avg.bin").string();
  // Two seconds of a constant 0.25: every window's minimum, peak and average.
  const int m = 2 * 44100;
  const UnicodeString flat =
      test::MakeOku3("flat", std::vector<std::int16_t>(static_cast<size_t>(m) * 2, 8192));
  BuildRunningAverageFile(flat, UTF8ToString(target));
  const auto bytes = ReadAll(target);
  // There are 60 records a second, counting both ends: Round(88199 / 44100 * 60) + 1 = 121, each
  // of nine 4-byte singles.
  ASSERT_EQ(bytes.size(), static_cast<size_t>(Round((m - 1) / 44100.0 * 60) + 1) * 36);
  Single rec[9];
  // Record 60 lies one second in, halfway through the track and away from both ends.
  std::memcpy(rec, bytes.data() + 36 * 60, 36);
  for (int k = 0; k < 9; ++k) EXPECT_NEAR(rec[k], 8192 / 32767.0, 1e-3) << k;
}

}  // namespace
}  // namespace zp
