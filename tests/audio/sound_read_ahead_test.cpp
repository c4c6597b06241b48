// The background read-ahead of a file-backed sound stream: once it runs, frames come only from blocks the
// worker has read; a block not read yet plays silence and counts once as a miss, and the worker then
// reads from there.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "audio/sources/read_ahead.h"
#include "audio/sources/sound_stream.h"
#include "audio_test_util.h"

namespace zp {
namespace {

constexpr Int64 B = TSoundStream::BLOCK_FRAMES;

std::int16_t Value(Int64 frame, int channel) {
  return static_cast<std::int16_t>((frame * 7919 + channel * 104729) % 65535 - 32767);
}

std::unique_ptr<TSoundStream> OpenStereo(const char* name, Int64 frames) {
  std::vector<std::int16_t> samples;
  for (Int64 i = 0; i < frames; ++i) {
    samples.push_back(Value(i, 0));
    samples.push_back(Value(i, 1));
  }
  return std::make_unique<TSoundStream>(test::MakeOku3(name, samples), fmOpenRead);
}

void ExpectFrame(TSoundStream& s, Int64 frame) {
  SCOPED_TRACE(testing::Message() << "frame " << frame);
  TStereoSoundSample v;
  ASSERT_TRUE(s.GetNextSample(v));
  EXPECT_EQ(v.Left, static_cast<Single>(Value(frame, 0) / 32767.0));
  EXPECT_EQ(v.Right, static_cast<Single>(Value(frame, 1) / 32767.0));
}

// Waits (with a generous bound) until the worker has the block of `frame`.
void AwaitBlock(TSoundStream& s, Int64 frame) {
  ASSERT_TRUE(s.ReadAhead()->WaitReady(frame / B, 30000)) << "block of frame " << frame;
}

TEST(SoundReadAhead, ServesEveryFrameOnceItsBlockIsRead) {
  const Int64 frames = 5 * B + 77;
  auto s = OpenStereo("readahead_seq", frames);
  ASSERT_TRUE(s->StartReadAhead(1.0));
  for (Int64 i = 0; i < frames; ++i) {
    if (i % B == 0) AwaitBlock(*s, i);
    ExpectFrame(*s, i);
  }
  TStereoSoundSample v;
  EXPECT_FALSE(s->GetNextSample(v));
  EXPECT_EQ(s->ReadAhead()->Misses(), 0);
}

TEST(SoundReadAhead, AJumpPastTheWindowPlaysSilenceCountsOneMissThenTheRealFrames) {
  const Int64 frames = 120 * B;
  auto s = OpenStereo("readahead_jump", frames);
  ASSERT_TRUE(s->StartReadAhead(1.0));
  const Int64 target = 100 * B + 10;
  s->SeekSample(target);
  // The window only moves when the reader asks, so the first frame's block cannot be ready yet. The
  // worker may have it by the next frames (then they are real); silent again or not, the jump is one miss.
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(testing::Message() << "frame " << target + i);
    TStereoSoundSample v;
    v.Left = v.Right = 1.0f;
    ASSERT_TRUE(s->GetNextSample(v));
    const bool silent = v.Left == 0.0f && v.Right == 0.0f;
    EXPECT_TRUE(silent || i > 0);
    if (!silent) {
      EXPECT_EQ(v.Left, static_cast<Single>(Value(target + i, 0) / 32767.0));
      EXPECT_EQ(v.Right, static_cast<Single>(Value(target + i, 1) / 32767.0));
    }
  }
  EXPECT_EQ(s->ReadAhead()->Misses(), 1);
  EXPECT_EQ(s->SamplePosition(), target + 3);
  AwaitBlock(*s, target + 3);
  ExpectFrame(*s, target + 3);
  // Going back to the start, far outside the window: the worker reads it again.
  s->SeekSample(5);
  TStereoSoundSample v;
  ASSERT_TRUE(s->GetNextSample(v));
  AwaitBlock(*s, 6);
  ExpectFrame(*s, 6);
}

TEST(SoundReadAhead, ALoopingStreamReadsTheStartAheadOfTheEnd) {
  const Int64 frames = 3 * B + 100;
  auto s = OpenStereo("readahead_loop", frames);
  s->Loop = true;
  ASSERT_TRUE(s->StartReadAhead(1.0));
  s->SeekSample(frames - 2);
  TStereoSoundSample v;
  ASSERT_TRUE(s->GetNextSample(v));  // asks for the last block; the window wraps to the start
  ASSERT_TRUE(s->ReadAhead()->WaitReady(frames / B, 30000));
  ASSERT_TRUE(s->ReadAhead()->WaitReady(0, 30000));
  ExpectFrame(*s, frames - 1);
  s->SeekSample(frames);  // wraps to frame 0
  ExpectFrame(*s, 0);
}

TEST(SoundReadAhead, StartsOnceAndStopsBackToTheFile) {
  auto s = OpenStereo("readahead_twice", 2 * B);
  EXPECT_TRUE(s->StartReadAhead());
  EXPECT_TRUE(s->StartReadAhead());  // already running
  s->StopReadAhead();
  EXPECT_EQ(s->ReadAhead(), nullptr);
  ExpectFrame(*s, 0);  // back to reading the file itself
}

}  // namespace
}  // namespace zp
