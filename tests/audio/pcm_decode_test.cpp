/*
 * Checks that audio files of several kinds decode to 16-bit stereo at 44100 Hz, both through
 * DecodeAudioPCM16 and through TSoundStream. Each test generates its own media by running ffmpeg
 * in a temporary directory, then compares sizes, samples or error texts. The fixture's setup makes
 * a first file, and if that fails the test is skipped instead of failing. One frame is 4 bytes
 * throughout, so a byte size divided by 4 is a frame count.
 */
#include <gtest/gtest.h>

#include <memory>

#include "audio/sources/pcm_decode.h"
#include "audio/sources/sound_stream.h"
#include "audio_test_util.h"
#include "foundation/platform/process.h"
#include "foundation/streams/stream_routines.h"
#include "foundation/base/tick_count.h"

namespace zp {
namespace {

// Makes a media file with ffmpeg's generators; false when ffmpeg cannot run here.
bool MakeMedia(const std::vector<std::string>& args) {
  TProcess p;
  p.Executable = "ffmpeg";
  // Keeps ffmpeg from waiting on input: -nostdin stops it reading the console and -y overwrites
  // without asking.
  p.Arguments = {"-nostdin", "-v", "error", "-y"};
  p.Arguments.insert(p.Arguments.end(), args.begin(), args.end());
  p.UsePipes = true;
  try {
    p.Start();
  } catch (const Exception&) {
    return false;
  }
  char buf[4096];
  // The output has to be drained while ffmpeg runs, since a full pipe would block it and the loop
  // would never end. Bytes left after it exits are read too; the short sleep avoids spinning when
  // nothing is there.
  while (p.IsRunning() || p.BytesAvailable() > 0)
    if (p.ReadOutput(buf, sizeof buf) == 0) Sleep(2);
  return p.WaitForExit() == 0;
}

class PcmDecode : public testing::Test {
 protected:
  void SetUp() override {
    Dir = test::MakeTempDir("media");
    // Also serves as the probe for ffmpeg, so it runs before tests that never read mono.wav.
    if (!MakeMedia({"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=22050:duration=1", "-ac", "1",
                    (Dir / "mono.wav").string()}))
      GTEST_SKIP() << "ffmpeg is not available";
  }
  std::filesystem::path Dir;
};

TEST_F(PcmDecode, MonoLowRateBecomesStereoAt44100) {
  std::unique_ptr<TMemoryStream> m(DecodeAudioPCM16(UTF8ToString((Dir / "mono.wav").string())));
  EXPECT_EQ(m->GetPosition(), 0);
  // One second at 44100 frames of two 2-byte channels is 176400 bytes, though the source has 22050
  // mono samples.
  EXPECT_EQ(m->GetSize(), 44100 * 4);
  const auto* p = reinterpret_cast<const std::int16_t*>(m->GetMemory());
  bool equal = true, sound = false;
  for (int i = 0; i < 44100; ++i) {
    equal = equal && p[2 * i] == p[2 * i + 1];
    // Silence would also have equal channels, so at least one sample must be clearly above zero.
    sound = sound || p[2 * i] > 1000;
  }
  EXPECT_TRUE(equal);
  EXPECT_TRUE(sound);
}

TEST_F(PcmDecode, SurroundAndVideoGiveStereoAudioOnly) {
  ASSERT_TRUE(MakeMedia({"-f", "lavfi", "-i", "sine=frequency=300:duration=0.5", "-af",
                         "pan=5.1|c0=c0|c1=c0|c2=c0|c3=c0|c4=c0|c5=c0", "-c:a", "ac3",
                         (Dir / "surround.ac3").string()}));
  std::unique_ptr<TMemoryStream> s(DecodeAudioPCM16(UTF8ToString((Dir / "surround.ac3").string())));
  EXPECT_EQ(s->GetSize() % 4, 0);
  // Half a second is 22050 frames. The tolerance allows for the codec, which works in whole blocks
  // of 1536 samples.
  EXPECT_NEAR(static_cast<double>(s->GetSize()) / 4, 22050, 2000);

  ASSERT_TRUE(MakeMedia({"-f", "lavfi", "-i", "testsrc=size=64x48:rate=10:duration=1", "-f", "lavfi", "-i",
                         "sine=duration=1", "-shortest", "-c:v", "mpeg4", "-c:a", "aac",
                         (Dir / "clip.mp4").string()}));
  std::unique_ptr<TMemoryStream> v(DecodeAudioPCM16(UTF8ToString((Dir / "clip.mp4").string())));
  // The size matches one second of sound alone, so no picture data got into the stream.
  EXPECT_NEAR(static_cast<double>(v->GetSize()) / 4, 44100, 3000);
}

TEST_F(PcmDecode, FailuresCarryFfmpegsReason) {
  const auto text = Dir / "notes.mp3";
  test::WriteFile(text, std::vector<Byte>(200, 'a'));
  struct {
    std::filesystem::path Path;
  } cases[] = {{text}, {Dir / "missing.mp3"}};
  for (const auto& c : cases) {
    try {
      std::unique_ptr<TMemoryStream> m(DecodeAudioPCM16(UTF8ToString(c.Path.string())));
      // Records the failure without leaving the test, so the second case still runs.
      ADD_FAILURE() << "decoded " << c.Path;
    } catch (const EStreamError& e) {
      const auto msg = StringToUTF8(e.Message());
      EXPECT_EQ(msg.rfind("Audio decode failed: ", 0), 0u) << msg;
      // The prefix takes 21 characters, so more than 25 means that a reason follows it.
      EXPECT_GT(msg.size(), 25u) << msg;
    }
  }
}

TEST_F(PcmDecode, SoundStreamDecodesMp3WhateverTheNameHolds) {
  // Blanks, quotes and non-ASCII letters reach ffmpeg as one argument; the extension's case is ignored.
  const auto name = Dir / "Björk \"live\" 'at' -x.MP3";
  ASSERT_TRUE(
      MakeMedia({"-f", "lavfi", "-i", "sine=frequency=440:duration=1", "-c:a", "libmp3lame", name.string()}));
  TSoundStream s(UTF8ToString(name.string()), 64);
  EXPECT_TRUE(s.Decoded);
  EXPECT_EQ(s.Channels, 2);
  EXPECT_EQ(s.SampleRate, 44100);
  const Int64 n = s.GetSampleCount();
  EXPECT_NEAR(static_cast<double>(n), 44100, 3000);
  // A lower bound, because the counter may include other live streams; this one accounts for n
  // frames of 4 bytes.
  EXPECT_EQ(LiveSoundStreamBytes.load() >= n * 4, true);
  TStereoSoundSample a, b;
  // Position 1000.5 lies between two frames, so both readers must interpolate, and they have to
  // agree.
  ASSERT_TRUE(s.GetResampleDirect(1000.5, a));
  ASSERT_TRUE(s.GetResample(1000.5, b));
  EXPECT_NEAR(a.Left, b.Left, 1e-6);
  // The last frame has no neighbour to interpolate with.
  EXPECT_FALSE(s.GetResampleDirect(static_cast<double>(n - 1), a));
  // The failed read also clears the sample, so the value from 1000.5 does not linger.
  EXPECT_EQ(a, TStereoSoundSample{});
  s.Loop = true;
  EXPECT_TRUE(s.GetResampleDirect(static_cast<double>(n - 1), a));

  // MP3 can be read but not created: the constructor itself throws.
  EXPECT_THROW(TSoundStream(UTF8ToString((Dir / "out.mp3").string()), TSoundStream::CREATE_MODE), Exception);
}

}  // namespace
}  // namespace zp
