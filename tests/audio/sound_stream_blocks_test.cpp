// Frames served from the stream's read block: every frame exactly as stored, across block edges, after
// seeks in both directions and after a caller moved the data stream itself.
#include <gtest/gtest.h>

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

}  // namespace
}  // namespace zp
