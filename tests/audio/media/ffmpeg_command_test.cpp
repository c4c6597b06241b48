// The ffmpeg command: argument vectors per job, progress from the console, the record file, skipping
// an existing output, frame extraction and the merge, with the real ffmpeg and with the stand-in.
#include <gtest/gtest.h>

#include <algorithm>

#include "audio/media/ffmpeg_command.h"
#include "audio/media/ffmpeg_jobs.h"
#include "audio/media/media_test_util.h"
#include "foundation/base/exceptions.h"
#include "foundation/base/utf.h"
#include "foundation/objects/better_object.h"
#include "foundation/platform/media_scheduling.h"
#include "support/test_env.h"

namespace zp {
namespace {

namespace fs = std::filesystem;
using Strings = std::vector<std::string>;

// Finds run as one unbroken stretch of args, so a flag and its value must stand side by side and
// in order. {"-i", "a"} is not found in {"-i", "-y", "a"}.
bool Contains(const Strings& args, const Strings& run) {
  return std::search(args.begin(), args.end(), run.begin(), run.end()) != args.end();
}

// One clip shared by the tests of this file.
const fs::path& Clip() {
  static const fs::path clip = [] {
    const fs::path dir = test::MakeTempDir("clips");
    test::MakeClip(dir / "clip.mp4", 640, 360, 1, "-ac 2 -c:a aac");
    return dir / "clip.mp4";
  }();
  return clip;
}

// Only prepares the command. The caller owns it, starts it with Execute and learns of a failure
// from WaitFor.
TOwned<Tcmd_FFMPEG> Command(TFFMPEG_Action action, const fs::path& in, const fs::path& out) {
  TOwned<Tcmd_FFMPEG> c(New<Tcmd_FFMPEG>());
  c->Action = action;
  c->SetInputFile(test::PathText(in));
  c->SetOutputFile(test::PathText(out));
  return c;
}

TEST(FFmpegCommand, ProgressFromConsoleChunks) {
  // Three minutes are 180000 ms and 25.47 s are 25470 ms, together 205470. A duration of N/A
  // counts as 0 and does not raise.
  EXPECT_EQ(DurationToMs(u"00:03:25.47"), 205470);
  EXPECT_EQ(DurationToMs(u"N/A"), 0);
  struct {
    std::vector<const char16_t*> chunks;
    Int64 frames, durationMs, step, stepCount;
  } const cases[] = {
      // The frame count wins over the duration when it comes first.
      {{u"NUMBER_OF_FRAMES: 900\r\n Duration: 00:00:30.00, start\n", u"frame=  450 fps=30\r"},
       900,
       0,
       450,
       900},
      {{u"Duration: 00:00:10.00, start: 0\n", u"size= 1kB time=00:00:05.00 bitrate=1\r"},
       0,
       10000,
       5000,
       10000},
      // A line that arrives in pieces is read once it is whole.
      {{u"  Duration: ", u"00:00:", u"10.00", u", start: 0\n", u"time=00:00:0", u"2.50 bitrate=1\r"},
       0,
       10000,
       2500,
       10000},
      {{u"Duration: N/A, start: 0\n", u"time=00:00:05.00 bitrate=1\r"}, 0, 0, 0, 0},
      {{u"NUMBER_OF_FRAMES-eng: 12"}, 0, 0, 0, 1},  // no CR after the tag: not read yet
  };
  for (const auto& c : cases) {
    TOwned<Tcmd_FFMPEG> cmd(New<Tcmd_FFMPEG>());
    // Cleared first, so that a count found below comes from the console text.
    cmd->SetStepCount(0);
    // The chunks go straight into the console callback and no program is started. In the second
    // row 10 s gives 10000 steps, and time=00:00:05.00 puts the step at 5000.
    for (const char16_t* chunk : c.chunks) cmd->CC(ccProgress, chunk);
    EXPECT_EQ(cmd->FrameCount, c.frames) << StringToUTF8(c.chunks[0]);
    EXPECT_EQ(cmd->DurationMs, c.durationMs) << StringToUTF8(c.chunks[0]);
    EXPECT_EQ(cmd->GetStep(), c.step) << StringToUTF8(c.chunks[0]);
    // A 1 in the table marks a row whose step count is not compared. The N/A row has 0 and is
    // compared.
    if (c.stepCount != 1) {
      EXPECT_EQ(cmd->GetStepCount(), c.stepCount) << StringToUTF8(c.chunks[0]);
    }
  }
}

TEST(FFmpegCommand, ArgumentVectorsAndHostileNamesWithTheStandIn) {
  const fs::path dir = test::MakeTempDir("hostile");
  test::TStandInFolder fake("fake_ffmpeg", "ffmpeg");
  // Taken from the same function as the command's own thread count, so the comparison does not
  // depend on the machine's number of cores.
  const std::string budget = std::to_string(FFmpegCPUBudget());
  // A leading dash would make ffmpeg read the name as an option, so "./" is put in front. A dash
  // further on is harmless and the name stays as it is.
  EXPECT_EQ(FileOperand(u"-i"), u"./-i");
  EXPECT_EQ(FileOperand(u"a-b"), u"a-b");
  // The names cover a leading dash, doubled spaces with both kinds of quote, and letters outside
  // ASCII. Any splitting or quoting on the way to the program would change the logged argument.
  for (const std::string name : {"-dash.mp4", "two  spaces \"quoted\" 'single'.flv", "ünïcödé ☃.mp4"}) {
    fs::copy_file(Clip(), dir / name);
    const fs::path out = dir / ("out " + name + ".mp3");
    auto c = Command(ffToMp3, dir / name, out);
    c->Execute();
    EXPECT_NO_THROW(c->WaitFor());
    const Strings args = fake.Args();
    // The expected operand has no "./" because the whole path starts with its folder, not with the
    // dash of the file name.
    const std::string inArg = (dir / name).string();
    // Each name reaches the program as exactly one argument.
    EXPECT_TRUE(Contains(args, {"-threads", budget, "-i", inArg})) << name;
    EXPECT_EQ(args.back(), out.string());
    const bool flv = name.find(".flv") != std::string::npos;
    // The bitrate depends on the source's extension: an FLV gets 128k at 44100 Hz, the other names
    // get 256k.
    EXPECT_TRUE(Contains(args, flv ? Strings{"-b:a", "128k", "-ar", "44100"} : Strings{"-b:a", "256k"}))
        << name;
    EXPECT_EQ(test::ReadFileBytes(fake.Dir / "nice.log"), "19\n");
    EXPECT_EQ(test::ReadFileBytes(out), "data");
  }

  // An existing output is left alone: the run is cancelled quietly.
  fs::remove(fake.Dir / "args.log");
  // This output was written by the first round of the loop above, which is what makes the command
  // skip its work.
  auto again = Command(ffToMp3, dir / "-dash.mp4", dir / "out -dash.mp4.mp3");
  again->Execute();
  EXPECT_NO_THROW(again->WaitFor());
  EXPECT_FALSE(fs::exists(fake.Dir / "args.log"));

  // The video conform: standardised size and the record file beside the output.
  auto zad = Command(ffToZadVideo, Clip(), dir / "zad.mp4");
  zad->Execute();
  EXPECT_NO_THROW(zad->WaitFor());
  // The 360 lines become 352, the next multiple of 16 below (22 x 16), while 640 is already a
  // multiple. The frame rate is forced to a constant 30.
  EXPECT_TRUE(Contains(fake.Args(), {"-r", "30", "-fps_mode", "cfr", "-s", "640x352"}));
  // The record is named after the whole output name plus ".ctxt" and holds the argument text the
  // command really used, closed by a newline.
  EXPECT_EQ(test::ReadFileBytes(dir / "zad.mp4.ctxt"), StringToUTF8(ArgsToText(zad->Args)) + "\n");

  // A missing input fails before any program runs.
  fs::remove(fake.Dir / "args.log");
  auto missing = Command(ffToMp3, dir / "absent.mp4", dir / "absent.mp3");
  missing->Execute();
  // Execute itself does not raise here; the failure surfaces in WaitFor.
  EXPECT_THROW(missing->WaitFor(), ECommandException);
  EXPECT_FALSE(fs::exists(fake.Dir / "args.log"));
}

TEST(FFmpegCommand, RealRunsExtractFramesConformAndMerge) {
  const fs::path dir = test::MakeTempDir("real");
  const fs::path frames = dir / "frames";
  // Seeded so that the check below can show that extraction empties the folder of earlier files.
  test::WriteFileBytes(frames / "old.txt", "left over");
  ExtractVideoFrames(test::PathText(Clip()), test::PathText(frames), 400, 225);
  EXPECT_FALSE(fs::exists(frames / "old.txt"));
  EXPECT_TRUE(fs::exists(frames / "working.000000000000001.jpg"));
  size_t count = 0;
  for (const auto& e : fs::directory_iterator(frames)) count += e.path().extension() == ".jpg";
  // One second at 30 frames per second gives about 30 stills. The lower bound leaves room for a
  // frame or two lost at the ends.
  EXPECT_GE(count, 28u);
  const TFFProbe first =
      FFmpegProbe(test::PathText(frames / "working.000000000000001.jpg"), [](const UnicodeString& f, bool) {
        // The wrapper ignores the flag it is handed and passes true, so this probe runs on the
        // calling thread.
        return ffMpegProbeStr(f, true) + u"\nStream #0:1: Audio: none, mono\n";  // a still has no audio
      });
  EXPECT_EQ(first.Dim.Width, 400);
  // The 225 asked for comes out as 224, while the width of 400 is kept.
  EXPECT_EQ(first.Dim.Height, 224);

  auto zad = Command(ffToZadVideo, Clip(), dir / "conformed.mp4");
  zad->Execute();
  // Stops the test on failure, since the checks that follow read the finished file. The console
  // output is attached to explain the failure.
  ASSERT_NO_THROW(zad->WaitFor()) << StringToUTF8(zad->Output);
  EXPECT_EQ(FFmpegProbe(test::PathText(dir / "conformed.mp4"), FProbe_Local).Dim.Width, 640);
  EXPECT_EQ(zad->DurationMs, 1000);
  // With no frame count on the console, the steps are the milliseconds of the duration: 1 s gives
  // 1000.
  EXPECT_EQ(zad->GetStepCount(), 1000);

  auto mp3 = Command(ffToMp3, Clip(), dir / "audio.mp3");
  mp3->Execute();
  ASSERT_NO_THROW(mp3->WaitFor()) << StringToUTF8(mp3->Output);
  EXPECT_GT(fs::file_size(dir / "audio.mp3"), 1000u);

  // The merge: the GPU encoder is not available here, the CPU attempt makes the file.
  test::TLogCapture log;
  UnicodeString console;
  const UnicodeString merged =
      FF2025_Merge(test::PathText(Clip()), test::PathText(dir / "audio.mp3"),
                   test::PathText(dir / "merged.MP4"), [&console](const UnicodeString& t) { console += t; });
  // The upper-case extension is accepted and the returned path keeps it as given.
  EXPECT_EQ(merged, test::PathText(dir / "merged.MP4"));
  EXPECT_GT(fs::file_size(dir / "merged.MP4"), 1000u);
  EXPECT_TRUE(
      log.Contains(u"[FFMERGE] attempt with TryGPU=TRUE produced no usable output; falling through."));
  EXPECT_NE(console.find(u"output>\r\n"), UnicodeString::npos);
  // The output's extension is refused before the inputs matter: neither a.mp4 nor b.mp3 is created
  // by this test, yet the message is about the output.
  EXPECT_EQ(test::MessageOf([&] { FF2025_Merge(u"a.mp4", u"b.mp3", u"c.mkv"); }),
            u"ECritical: merged fmpeg outputs must be mp4");
}

// A frame extraction that fails reaches the caller of EndExtractVideoFrames as the command's exception,
// and the command is freed all the same.
TEST(FFmpegCommand, AFailedFrameExtractionRaisesAndFreesTheCommand) {
  const fs::path dir = test::MakeTempDir("badframes");
  test::WriteFileBytes(dir / "not-a-video.mp4", "this is text, not a video");
  // One input does not exist, the other exists but cannot be decoded, so the failure is tried both
  // without a source and with a bad one.
  for (const fs::path& input : {dir / "absent.mp4", dir / "not-a-video.mp4"}) {
    SCOPED_TRACE(input.filename().string());
    // A plain pointer that EndExtractVideoFrames takes over. The test must not delete it, even
    // when that call raises.
    Tcmd_FFMPEG* c = BeginExtractVideoFrames(test::PathText(input), test::PathText(dir / "frames"), 72, 48);
    try {
      EndExtractVideoFrames(c);
      ADD_FAILURE() << "no exception";
    } catch (const ECommandException& e) {
      // rfind with position 0 can match only at the start, so this asks whether the message begins
      // with the text. What follows differs between the two inputs.
      EXPECT_EQ(e.Message().rfind(u"Tcmd_FFMPEG encountered an exception: ", 0), 0u)
          << StringToUTF8(e.Message());
    }
    // The pointer is used only as a value here; the object behind it is gone and must not be
    // dereferenced.
    EXPECT_FALSE(IsLiveObject(c));
  }
}

TEST(FFmpegCommand, MergeTreatsFailedOrEmptyOutputAsUnusable) {
  const fs::path dir = test::MakeTempDir("mergefake");
  test::TStandInFolder fake("fake_ffmpeg", "ffmpeg");
  for (const char* mode : {"failed0", "empty", "noisy"}) {
    fake.SetMode(mode);
    // An unusable result is reported through the returned name, not by an exception, so callers
    // have to look at it.
    EXPECT_EQ(FF2025_Merge(test::PathText(Clip()), test::PathText(Clip()), test::PathText(dir / "m.mp4")),
              u"")
        << mode;
  }
}

TEST(FFmpegCommand, PresetArgumentVectors) {
  // The probe is canned: presets are decided by the probed size and sound.
  auto preset = [](TFFMPEG_Action a, const UnicodeString& listing,
                   const std::function<void(Tcmd_FFMPEG&)>& set) {
    TOwned<Tcmd_FFMPEG> c(New<Tcmd_FFMPEG>());
    c->Action = a;
    c->SetInputFile(test::PathText(Clip()));
    c->Probe = [listing](const UnicodeString&, bool) { return listing; };
    // Options are set before the command line is built, because the arguments are worked out from
    // them in that call.
    if (set) set(*c);
    // Only fills Args. Nothing is executed, so presets can be checked without ffmpeg.
    c->BuildCommandLine();
    return c->Args;
  };
  const UnicodeString uhd =
      u"Stream #0:0: Video: h264, yuv420p, 3840x2160, 30 fps\nStream #0:1: Audio: aac, stereo\n";
  const UnicodeString ac3 =
      u"Stream #0:0: Video: h264, 1280x720\nStream #0:1: Audio: ac3, 48000 Hz, 5.1(side)\n";
  const TArgs lq = preset(ffToChromecastLQ, uhd, nullptr);
  // The probed 3840x2160 has to be brought down to this size by the LQ preset.
  const TArgs size = {u"-s", u"1920x1080"};
  EXPECT_NE(std::search(lq.begin(), lq.end(), size.begin(), size.end()), lq.end());
  const TArgs hq = preset(ffToChromecastHQ, ac3, [](Tcmd_FFMPEG& c) { c.SwapChannels = true; });
  // The map takes the inputs in the order 0, 2, 1, 3, 4, 5, which exchanges the second and third
  // channels. It must appear as a whole argument exactly twice.
  EXPECT_EQ(std::count(hq.begin(), hq.end(), u"channelmap=0|2|1|3|4|5:5.1"), 2);
  const TArgs vf = preset(ffToChromeCastUQ, uhd,
                          [](Tcmd_FFMPEG& c) { c.VideoFilter = u"a=%outputheight%:b=%outputheight%"; });
  // Both placeholders are replaced by the probed height, not just the first one.
  EXPECT_EQ(std::count(vf.begin(), vf.end(), u"a=2160:b=2160"), 1);
  const TArgs split = preset(ffExtractAudioChannels, ac3, [](Tcmd_FFMPEG& c) { c.SetOutputFile(u"/o/x"); });
  // A 5.1 track has six channels, and each gets its own mapping. They are numbered from 0, so the
  // last output ends in _ch5.
  EXPECT_EQ(std::count(split.begin(), split.end(), u"-map_channel"), 6);
  EXPECT_EQ(split.back(), u"/o/x_ch5.wav");
  // In ffmpeg's -map_channel syntax this is file 0, stream 1, channel 5: the audio is the second
  // stream of the listing.
  EXPECT_NE(std::find(split.begin(), split.end(), u"0.1.5"), split.end());
  EXPECT_TRUE(preset(ffToChromecastOQ, ac3, nullptr).empty());  // not wide: nothing to do
  const TArgs frame = preset(ffExtractFrame, ac3, nullptr);
  // No position is set on the command, so this is the one it falls back to, five minutes in.
  EXPECT_NE(std::find(frame.begin(), frame.end(), u"00:05:00.000"), frame.end());
}

}  // namespace
}  // namespace zp
