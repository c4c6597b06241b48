// Frames served from the stream's read block: every frame exactly as stored, across block edges, after
// seeks in both directions and after a caller moved the data stream itself.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

#include "audio/sources/sound_stream.h"
#include "audio_test_util.h"

namespace zp {
namespace {

constexpr Int64 B = TSoundStream::BLOCK_FRAMES;

// A distinct value for every channel of every frame, never -32768 (which the reader clips).
std::int16_t Value(Int64 frame, int channel) {
  return static_cast<std::int16_t>((frame * 7919 + channel * 104729) % 65535 - 32767);
}

Single Expected(Int64 frame, int channel) {
  return static_cast<Single>(Value(frame, channel) / 32767.0);
}

std::unique_ptr<TSoundStream> OpenStereo(Int64 frames) {
  std::vector<std::int16_t> samples;
  for (Int64 i = 0; i < frames; ++i) {
    samples.push_back(Value(i, 0));
    samples.push_back(Value(i, 1));
  }
  return std::make_unique<TSoundStream>(test::MakeOku3("blocks", samples), fmOpenRead);
}

void ExpectFrame(TSoundStream& s, Int64 frame) {
  SCOPED_TRACE(testing::Message() << "frame " << frame);
  TStereoSoundSample v;
  ASSERT_TRUE(s.GetNextSample(v));
  EXPECT_EQ(v.Left, Expected(frame, 0));
  EXPECT_EQ(v.Right, Expected(frame, 1));
}

TEST(SoundStreamBlocks, SequentialFramesAcrossBlockEdges) {
  const Int64 frames = 3 * B + 123;
  auto s = OpenStereo(frames);
  for (Int64 i = 0; i < frames; ++i) ExpectFrame(*s, i);
  EXPECT_EQ(s->SamplePosition(), frames);
  TStereoSoundSample v;
  EXPECT_FALSE(s->GetNextSample(v));
  EXPECT_TRUE(s->ReadPastEnd);
}

TEST(SoundStreamBlocks, SeeksForwardBackwardAndAroundEdges) {
  const Int64 frames = 3 * B + 5;
  auto s = OpenStereo(frames);
  for (Int64 f : {B - 1, B, Int64{0}, 2 * B - 1, 2 * B, frames - 1, B + 1, B - 2, Int64{1}}) {
    s->SeekSample(f);
    EXPECT_EQ(s->SamplePosition(), f);
    ExpectFrame(*s, f);
    if (f + 1 < frames) ExpectFrame(*s, f + 1);
  }
  // A scan towards the start, two frames a step as the interpolating resampler reads them.
  for (Int64 f = 2 * B + 5; f >= B - 5; --f) {
    s->SeekSample(f);
    ExpectFrame(*s, f);
    ExpectFrame(*s, f + 1);
  }
  // Interpolation between the last frame of a block and the first of the next.
  TStereoSoundSample r;
  ASSERT_TRUE(s->GetResample(static_cast<double>(B) - 0.5, r));
  EXPECT_FLOAT_EQ(r.Left, static_cast<Single>(Expected(B - 1, 0) * 0.5 + Expected(B, 0) * 0.5));
}

TEST(SoundStreamBlocks, TheDataStreamFollowsAndLeadsTheFramePosition) {
  auto s = OpenStereo(2 * B);
  s->SeekSample(10);
  ExpectFrame(*s, 10);
  // The data stream stands at the next frame when a caller asks for it...
  EXPECT_EQ(s->DataStream()->GetPosition(), s->DataStart + 11 * 4);
  // ...and a caller moving it moves the frame position.
  s->Seek(s->DataStart + (B + 7) * 4, soBeginning);
  EXPECT_EQ(s->SamplePosition(), B + 7);
  ExpectFrame(*s, B + 7);
  s->Rewind();
  ExpectFrame(*s, 0);
  // A position between frames is read frame by frame from there, as before.
  s->Seek(s->DataStart + 2, soBeginning);
  TStereoSoundSample v;
  ASSERT_TRUE(s->GetNextSample(v));
  EXPECT_EQ(v.Left, Expected(0, 1));
}

TEST(SoundStreamBlocks, UnsignedEightBitWavAcrossBlockEdges) {
  const Int64 frames = B + 300;
  std::vector<Byte> data;
  for (Int64 i = 0; i < frames; ++i) data.push_back(static_cast<Byte>((i * 31) % 256));
  const auto path =
      test::WriteFile(test::MakeTempDir("wav8") / "m.wav", test::WavBytes(test::Wav(1, 1, 8000, 8, data)));
  TSoundStream s(UTF8ToString(path), fmOpenRead);
  ASSERT_EQ(s.GetSampleCount(), frames);
  s.SeekSample(B - 3);
  for (Int64 i = B - 3; i < frames; ++i) {
    TStereoSoundSample v;
    ASSERT_TRUE(s.GetNextSample(v));
    const auto want = static_cast<Single>((static_cast<int>(data[static_cast<size_t>(i)]) - 128) / 127.0);
    EXPECT_EQ(v.Left, std::max(-1.0f, want)) << i;
    EXPECT_EQ(v.Right, v.Left) << i;
  }
}

// A run read with ReadFrames gives what SeekSample and GetNextSample give frame by frame: the values
// (volume, pan and clipping included), the frames outside the data, the wrap of a looping stream, the
// position and the read-past-end flag left behind.
TEST(SoundStreamBlocks, ReadFramesEqualsFrameByFrameReading) {
  const Int64 frames = 2 * B + 77;
  struct TCase {
    const char* Name;
    Int64 First;
    NativeInt Count;
    bool Loop;
    Single Volume, Pan;
  };
  const TCase cases[] = {
      {"one block", 5, 100, false, 1.0f, 0.0f},
      {"across block edges", B - 10, static_cast<NativeInt>(B + 20), false, 1.0f, 0.0f},
      {"before the start", -30, 60, false, 1.0f, 0.0f},
      {"past the end", frames - 40, 80, false, 1.0f, 0.0f},
      {"wholly past the end", frames + 5, 10, false, 1.0f, 0.0f},
      {"looping across the end", frames - 40, 100, true, 1.0f, 0.0f},
      {"looping from before the start", -50, 120, true, 1.0f, 0.0f},
      {"looping more than once", 3, static_cast<NativeInt>(2 * frames + 9), true, 1.0f, 0.0f},
      {"volume clips, pan left", 100, 300, false, 1.7f, -0.4f},
      {"volume and pan right", B + 3, 500, false, 0.3f, 0.6f},
  };
  auto blockWise = OpenStereo(frames);
  auto frameWise = OpenStereo(frames);
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    for (TSoundStream* s : {blockWise.get(), frameWise.get()}) {
      s->Loop = c.Loop;
      s->Volume = c.Volume;
      s->Pan = c.Pan;
    }
    std::vector<TStereoSoundSample> got(static_cast<size_t>(c.Count));
    const NativeInt inData = blockWise->ReadFrames(c.First, c.Count, got.data());
    NativeInt want = 0;
    for (NativeInt i = 0; i < c.Count; ++i) {
      TStereoSoundSample v;
      frameWise->SeekSample(c.First + i);
      if (frameWise->GetNextSample(v)) ++want;
      ASSERT_EQ(got[static_cast<size_t>(i)], v) << "frame " << c.First + i;
    }
    EXPECT_EQ(inData, want);
    EXPECT_EQ(blockWise->SamplePosition(), frameWise->SamplePosition());
    EXPECT_EQ(blockWise->ReadPastEnd, frameWise->ReadPastEnd);
  }
}

// Streams whose frames cannot come from the block (a stream handed in is read as asked) and the
// unsigned 8-bit WAV conversion read the same either way.
TEST(SoundStreamBlocks, ReadFramesEqualsFrameByFrameReadingForOtherSources) {
  std::vector<Byte> wav8;
  for (Int64 i = 0; i < B + 300; ++i) wav8.push_back(static_cast<Byte>((i * 31) % 256));
  const UnicodeString wavPath = test::MakeWav(test::Wav(1, 2, 8000, 8, wav8));
  std::vector<std::int16_t> pcm;
  for (Int64 i = 0; i < 500; ++i) pcm.push_back(Value(i, 0));
  const UnicodeString monoPath = test::MakeOku3("mono", pcm, 1);
  auto given = [&] {
    return std::make_unique<TSoundStream>(New<TFileStream>(monoPath, static_cast<Word>(fmOpenRead)), u".oku");
  };
  struct TCase {
    const char* Name;
    std::function<std::unique_ptr<TSoundStream>()> Open;
    Int64 First;
    NativeInt Count;
  };
  const TCase cases[] = {
      {"8-bit WAV", [&] { return std::make_unique<TSoundStream>(wavPath, fmOpenRead); }, B / 2 - 7, B},
      {"stream handed in", given, -3, 520},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    auto blockWise = c.Open();
    auto frameWise = c.Open();
    std::vector<TStereoSoundSample> got(static_cast<size_t>(c.Count));
    blockWise->ReadFrames(c.First, c.Count, got.data());
    for (NativeInt i = 0; i < c.Count; ++i) {
      TStereoSoundSample v;
      frameWise->SeekSample(c.First + i);
      frameWise->GetNextSample(v);
      ASSERT_EQ(got[static_cast<size_t>(i)], v) << "frame " << c.First + i;
    }
    EXPECT_EQ(blockWise->SamplePosition(), frameWise->SamplePosition());
  }
}

}  // namespace
}  // namespace zp
