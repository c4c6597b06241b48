// Parsing of probe listings (canned and from the real ffprobe), the retry loop and frame-size snapping.
#include <gtest/gtest.h>

#include "audio/media/ffmpeg_command.h"
#include "audio/media/ffprobe_results.h"
#include "audio/media/media_test_util.h"
#include "foundation/base/exceptions.h"
#include "foundation/base/utf.h"
#include "foundation/commands/anon_command.h"
#include "foundation/commands/command_processor.h"
#include "foundation/process/tool_finder.h"
#include "support/test_env.h"

namespace zp {
namespace {

namespace fs = std::filesystem;

TEST(FFProbe, CannedListings) {
  TFFProbe p;
  // Init comes before Parse for each of the listings here, so no field is read unset.
  p.Init();
  p.Parse(
      u"Input #0, mpeg, from 'x.mpg':\r\n  Duration: 01:02:03.50, start: 0.5, bitrate: 1 kb/s\r\n"
      u"  Stream #0:0[0x1e0]: Video: mpeg2video (Main), yuv420p(tv, progressive), 720x576 [SAR 16:15 DAR "
      u"4:3], "
      u"25 fps, 25 tbr\r\n"
      u"  Stream #0:1[0x1c0]: Audio: mp2, 48000 Hz, stereo, s16p, 384 kb/s\r\n"
      u"  Stream #0:2[0x1e1]: Video: h264, yuv420p, 1920x1080, 30 fps\r\n");
  // One hour, two minutes and 3.5 s: 3600 + 120 + 3.5 = 3723.5.
  EXPECT_DOUBLE_EQ(p.Duration, 3723.5);
  EXPECT_DOUBLE_EQ(p.FPS, 25);
  // The size must be taken from 720x576. The stream id 0x1e0 earlier on the same line also has
  // digits around an x and must not be mistaken for it.
  EXPECT_EQ(p.Dim.Width, 720);
  EXPECT_EQ(p.Dim.Height, 576);
  EXPECT_EQ(p.VideoStream, 0);  // the first of two video streams is kept
  // The codec text runs up to the first comma, so the profile in brackets belongs to it.
  EXPECT_EQ(p.Video, u"mpeg2video (Main)");
  EXPECT_EQ(p.AudioStream, 1);
  EXPECT_EQ(p.Audio, u"mp2");
  EXPECT_EQ(p.AudioChannels, 2);
  EXPECT_TRUE(p.Valid());

  TFFProbe s;
  s.Init();
  s.Parse(u"  Stream #0:0(und): Audio: ac3, 48000 Hz, 5.1(side), fltp, 448 kb/s\n");
  // 5.1 is counted as six channels, and the "(side)" suffix does not disturb that.
  EXPECT_EQ(s.AudioChannels, 6);
  EXPECT_TRUE(s.Is5_1());
  EXPECT_FALSE(s.Valid());  // no video size

  TFFProbe na;
  na.Init();
  // A listing without a usable duration raises here, unlike DurationToMs, which turns the same N/A
  // into 0.
  EXPECT_THROW(na.Parse(u"  Duration: N/A, bitrate: N/A\n"), EConvertError);
}

TEST(FFProbe, StandardizeDown) {
  // Both sides come out as multiples of 16, rounded down. 600x338 fits the limit and gives 37 x 16
  // = 592 by 21 x 16 = 336. 1920x1080 with a limit of 1080 goes to a width of 720, where the
  // height would be 405 and is cut to 400.
  struct {
    Single w, h;
    Integer max;
    Single ew, eh;
  } const cases[] = {{1920, 1080, 1080, 720, 400},
                     {640, 360, 1080, 640, 352},
                     {3840, 2160, 3840, 1920, 1072},
                     {600, 338, 1080, 592, 336}};
  for (const auto& c : cases) {
    const TFFDim d = TFFDim{c.w, c.h}.StandardizeDown(c.max);
    EXPECT_EQ(d.Width, c.ew) << c.w << "x" << c.h;
    EXPECT_EQ(d.Height, c.eh) << c.w << "x" << c.h;
  }
}

TEST(FFProbe, MP3IsNotProbedAndUnusableListingsFailAfterTwentyTries) {
  int calls = 0;
  auto probe = [&](const UnicodeString&, bool) {
    ++calls;
    return UnicodeString(u"Stream #0:0: Audio: flac, 44100 Hz, mono\n");
  };
  // The extension decides, in any letter case. The path need not exist, since the answer is a
  // fixed one: two channels and no video.
  const TFFProbe mp3 = FFmpegProbe(u"/x/Song.MP3", probe);
  EXPECT_EQ(calls, 0);
  EXPECT_EQ(mp3.AudioChannels, 2);
  EXPECT_FALSE(mp3.HasVideo);
  const UnicodeString msg = test::MessageOf([&] { FFmpegProbe(u"/readonly/song.flac", probe); });
  // The counter was still 0 after the MP3, so all twenty calls belong to the FLAC.
  EXPECT_EQ(calls, 20);
  EXPECT_EQ(msg.rfind(u"ECritical: could not probe /readonly/song.flacafter 20 tries, got odd result: ", 0),
            0u)
      << StringToUTF8(msg);
}

TEST(FFProbe, RealFFprobeOnGeneratedMedia) {
  const fs::path dir = test::MakeTempDir("probe");
  // The three files differ in channel count (2, 6 and 1), so each channel layout is read from a
  // real listing.
  test::MakeClip(dir / "clip.mp4", 640, 360, 1, "-ac 2 -c:a aac");
  test::MakeClip(dir / "surround.mkv", 320, 240, 1, "-ac 6 -c:a ac3");
  test::MakeClip(dir / "mono.mp4", 320, 240, 1, "-ac 1 -ar 22050 -c:a aac");
  const TFFProbe clip = FFmpegProbe(test::PathText(dir / "clip.mp4"), FProbe_Local);
  EXPECT_EQ(clip.Dim.Width, 640);
  EXPECT_EQ(clip.Dim.Height, 360);
  EXPECT_EQ(clip.VideoStream, 0);
  EXPECT_EQ(clip.AudioStream, 1);
  EXPECT_EQ(clip.AudioChannels, 2);
  // Encoded audio comes in whole frames, so the container's duration need not be exactly one
  // second.
  EXPECT_NEAR(clip.Duration, 1.0, 0.1);
  EXPECT_DOUBLE_EQ(clip.FPS, 30);
  EXPECT_EQ(FFmpegProbe(test::PathText(dir / "surround.mkv"), FProbe_Local).AudioChannels, 6);
  EXPECT_EQ(FFmpegProbe(test::PathText(dir / "mono.mp4"), FProbe_Local).AudioChannels, 1);
  EXPECT_EQ(test::MessageOf([] { ffMpegProbeStr(u""); }), u"ECritical: no file specified");
}

// A probe runs on the probe processor and its caller waits; a synchronous one runs on the caller's own
// thread and never reaches the processor. A stand-in ffprobe holds each run until the test lets it go.
TEST(FFProbe, OnlyASynchronousProbeRunsOnTheCallersThread) {
  // Checked first because the processor is dereferenced below.
  ASSERT_NE(ProbeCommands.load(), nullptr);
  const fs::path dir = test::MakeTempDir("probeproc");
  // The script echoes its third argument, so the test also depends on the input being passed in
  // third place.
  test::WriteFileBytes(dir / "ffprobe",
                       "#!/bin/sh\n"
                       "# A stand-in ffprobe: says it started, waits for \"go\", then lists its input.\n"
                       "here=$(dirname \"$0\")\n"
                       ": > \"$here/started\"\n"
                       "while [ ! -e \"$here/go\" ]; do sleep 0.01; done\n"
                       "echo \"stand-in listing of $3\"\n");
  // The file is written as plain data and cannot be launched until it is made executable.
  fs::permissions(dir / "ffprobe", fs::perms::owner_all);
  test::WriteFileBytes(dir / "in.mp4", "media");
  const UnicodeString input = test::PathText(dir / "in.mp4");
  SetProgramFolderOverride(test::PathText(dir) + u"/");
  for (const bool synchronous : {false, true}) {
    SCOPED_TRACE(synchronous);
    // Both markers of the round before must go. A leftover "go" would let the second probe end at
    // once, and a leftover "started" would be taken for its start.
    fs::remove(dir / "started");
    fs::remove(dir / "go");
    UnicodeString text;
    // The probe blocks its caller until the listing is there, so it runs on another thread while
    // this one looks at the processor and then writes "go".
    auto probe = InlineProcH([&] { text = ffMpegProbeStr(input, synchronous); });
    const bool started = test::WaitUntil([&] { return fs::exists(dir / "started"); });
    EXPECT_TRUE(started);
    if (started) {
      // The probe is held at this moment, so a queued one is still counted. The synchronous one
      // leaves the count at 0.
      EXPECT_EQ(ProbeCommands.load()->GetCommandCount(), synchronous ? 0 : 1);
    }
    // Written even when no start was seen, so that a script starting late can still finish and the
    // wait below can end.
    test::WriteFileBytes(dir / "go", "");
    // text belongs to the other thread until this returns, so it may be read only afterwards.
    probe->GetHolding()->WaitFor(-1);
    EXPECT_NE(text.find(u"stand-in listing of " + input), UnicodeString::npos) << StringToUTF8(text);
  }
  // The override outlives this test's locals, so it has to be undone before other tests look for
  // their programs.
  SetProgramFolderOverride(u"");
  EXPECT_EQ(ProbeCommands.load()->GetCommandCount(), 0);
}

}  // namespace
}  // namespace zp
