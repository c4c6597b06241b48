// The track package built from generated media with the real ffmpeg, the lock rules, and the
// command-line conversions.
#include <gtest/gtest.h>

#include <functional>

#include "audio/media/ffmpeg_jobs.h"
#include "audio/media/media_test_util.h"
#include "audio/media/sound_conversions.h"
#include "audio/media/track_package.h"
#include "foundation/base/exceptions.h"
#include "foundation/base/utf.h"
#include "foundation/platform/media_files.h"
#include "support/test_env.h"

namespace zp {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

struct TrackPackage : ::testing::Test {
  static void SetUpTestSuite() {
    // The colour track: frames from the video, one line per frame.
    SetHueTrackBuilder(
        [](const UnicodeString& frames, const UnicodeString& video, const UnicodeString& trackBase) {
          ExtractVideoFrames(video, frames, 72, 48);
          size_t n = 0;
          for (const auto& e : fs::directory_iterator(StringToUTF8(frames)))
            n += e.path().extension() == ".jpg";
          test::WriteFileBytes(StringToUTF8(trackBase + u".hue"), std::to_string(n));
        });
  }
  static void TearDownTestSuite() { SetHueTrackBuilder(nullptr); }

  fs::path dir = test::MakeTempDir("package");
  fs::path base = dir / "vmq_metadata" / "clip.mp4";
  UnicodeString Base() const { return test::PathText(base); }
  fs::path F(const char* ext) const { return fs::path(base.string() + ext); }
  void Build(bool noVideo, const fs::path& source) {
    VideoToZADVideo(noVideo, test::PathText(source), Base());
  }
};

TEST_F(TrackPackage, VideoSourceBuildsAllFourFiles) {
  test::MakeClip(dir / "clip.mp4", 320, 180, 3, "-ac 2 -c:a aac");
  fs::create_directories(dir / "vmq_metadata");
  Build(false, dir / "clip.mp4");
  for (const char* ext : {".mp4", ".mp3", ".turb", ".hue"}) EXPECT_GT(fs::file_size(F(ext)), 0u) << ext;
  EXPECT_GE(std::stoi(test::ReadFileBytes(F(".hue"))), 85);  // 3 s at 30 frames per second
  EXPECT_FALSE(fs::exists(F(".lck")));
  const fs::path work = StringToUTF8(PrivateMediaTempBase() + u"videoproc");
  EXPECT_TRUE(fs::is_empty(work));

  // Everything present: nothing runs (the stand-in would record a run) and a leftover lock goes.
  test::TStandInFolder fake("fake_ffmpeg", "ffmpeg");
  test::WriteFileBytes(F(".lck"), "whatever");
  Build(false, dir / "clip.mp4");
  EXPECT_FALSE(fs::exists(fake.Dir / "args.log"));
  EXPECT_FALSE(fs::exists(F(".lck")));
}

TEST_F(TrackPackage, NoVideoFlagAndMp3Source) {
  test::MakeClip(dir / "clip.mp4", 160, 96, 1, "-ac 2 -c:a aac");
  fs::create_directories(dir / "vmq_metadata");
  Build(true, dir / "clip.mp4");
  EXPECT_TRUE(fs::exists(F(".mp3")) && fs::exists(F(".turb")));
  EXPECT_FALSE(fs::exists(F(".mp4")) || fs::exists(F(".hue")));

  // An MP3 source: the MP3 is a copy of it (no conversion), and the turbulence is made.
  const fs::path song = dir / "song.mp3";
  fs::copy_file(F(".mp3"), song);
  const fs::path songBase = dir / "vmq_metadata" / "song.mp3";
  VideoToZADVideo(false, test::PathText(song), test::PathText(songBase));
  EXPECT_EQ(test::ReadFileBytes(songBase.string() + ".mp3"), test::ReadFileBytes(song));
  EXPECT_TRUE(fs::exists(songBase.string() + ".turb"));
  EXPECT_FALSE(fs::exists(songBase.string() + ".mp4"));
}

TEST_F(TrackPackage, StaleAndLiveLocks) {
  test::MakeClip(dir / "clip.mp4", 160, 96, 1, "-ac 2 -c:a aac");
  fs::create_directories(dir / "vmq_metadata");
  Build(false, dir / "clip.mp4");
  fs::remove(F(".turb"));
  // A lock left behind: the MP4 and colour track are newer than it (unfinished), the MP3 older.
  test::WriteFileBytes(F(".lck"), "whatever");
  const auto lockTime = fs::last_write_time(F(".lck"));
  test::WriteFileBytes(F(".mp4"), "half");
  test::WriteFileBytes(F(".hue"), "half");
  fs::last_write_time(F(".mp4"), lockTime + 10s);
  fs::last_write_time(F(".hue"), lockTime + 10s);
  fs::last_write_time(F(".mp3"), lockTime - 10s);
  const std::string oldMp3 = test::ReadFileBytes(F(".mp3"));
  {
    // While another build holds the lock nothing is touched.
    TAdvisoryFileLock live;
    ASSERT_TRUE(live.TryLock(Base() + u".lck"));
    Build(false, dir / "clip.mp4");
    EXPECT_EQ(test::ReadFileBytes(F(".mp4")), "half");
    EXPECT_TRUE(fs::exists(F(".lck")));
  }
  Build(false, dir / "clip.mp4");
  EXPECT_NE(test::ReadFileBytes(F(".mp4")), "half");
  EXPECT_NE(test::ReadFileBytes(F(".hue")), "half");
  EXPECT_TRUE(fs::exists(F(".turb")));
  EXPECT_FALSE(fs::exists(F(".lck")));
  EXPECT_FALSE(oldMp3.empty());
}

TEST(SoundConversions, NamesSizesAndLimits) {
  EXPECT_EQ(VideoToMP3Args(u"/m/song.flv", u"")[8], u"128k");
  EXPECT_EQ(VideoToMP3Args(u"/m/song.flv", u"").back(), u"/m/song.mp3");
  EXPECT_EQ(VideoToMP3Args(u"/m/song.mp4", u"")[8], u"256k");
  EXPECT_EQ(SafeVideoHDArgs(u"/m/song.flv", u"").back(), u"/m/song.safe.mp4");
  EXPECT_EQ(SafeVideoHDArgs(u"/m/a.WEBM", u"")[2], u"0");
  EXPECT_EQ(SafeVideoSize(1920, 1080), u"1280x720");
  EXPECT_EQ(SafeVideoSize(640, 480), u"640x480");
  const fs::path dir = test::MakeTempDir("conv");
  test::MakeClip(dir / "long.mp4", 64, 48, 40, "-ac 1 -c:a aac");
  EXPECT_EQ(ConversionTimeLimit(test::PathText(dir / "long.mp4"), 15000), 120000u);  // 3 x 40 s
  EXPECT_EQ(ConversionTimeLimit(test::PathText(dir / "long.mp4"), 900000), 900000u);
  EXPECT_EQ(ConversionTimeLimit(test::PathText(dir / "absent.mp4"), 90000), 90000u);
}

// The conversions' own limits for a source of unknown length (the stand-in converter ends at once, so
// no limit is waited for): 15 s for a WebM safe video, 90 s for any other safe video and for the MP3.
TEST(SoundConversions, TimeLimitsByKindOfSource) {
  const fs::path dir = test::MakeTempDir("convlimit");
  test::TStandInFolder fake("fake_ffmpeg", "ffmpeg");
  const struct {
    const char* Source;
    std::function<Tcmd_RunExe*(const UnicodeString&)> Begin;
    LongWord Limit;
  } cases[] = {
      {"a.webm", [](const UnicodeString& s) { return BeginVideoToSafeVideoHD(s, u""); }, 15000},
      {"b.WebM", [](const UnicodeString& s) { return BeginVideoToSafeVideoHD(s, u""); }, 15000},
      {"c.mp4", [](const UnicodeString& s) { return BeginVideoToSafeVideoHD(s, u""); }, 90000},
      {"d.webm", [](const UnicodeString& s) { return BeginVideoToMP3(s, u""); }, 90000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Source);
    Tcmd_RunExe* cmd = c.Begin(test::PathText(dir / c.Source));
    EXPECT_EQ(cmd->Timeout, c.Limit);
    EndVideoToSafeVideo(cmd);
  }
}

TEST(SoundConversions, FailuresAndTheTimeLimit) {
  const fs::path dir = test::MakeTempDir("convfail");
  test::WriteFileBytes(dir / "text.mp4", "not media");
  const UnicodeString msg =
      test::MessageOf([&] { EndVideoToMP3(BeginVideoToMP3(test::PathText(dir / "text.mp4"))); });
  EXPECT_NE(msg.find(u"exited with status"), UnicodeString::npos) << StringToUTF8(msg);
  EXPECT_FALSE(fs::exists(dir / "text.mp3") && fs::file_size(dir / "text.mp3") > 0);
  test::MakeClip(dir / "ok.mp4", 64, 48, 1, "-ac 1 -c:a aac");
  EndVideoToSafeVideo(
      BeginVideoToSafeVideo(test::PathText(dir / "ok.mp4"), test::PathText(dir / "x.unknownext")));
  EndVideoToSafeVideo(nullptr);

  // A slow converter is ended at its limit and the command fails.
  test::TStandInFolder fake("fake_ffmpeg", "ffmpeg");
  fake.SetMode("slow");
  TOwned<Tcmd_RunMediaExe> c(New<Tcmd_RunMediaExe>());
  c->App = test::PathText(fake.Dir / "ffmpeg");
  c->Args = {u"-i", u"x"};
  c->Timeout = 300;
  c->Start();
  EXPECT_THROW(c->WaitFor(), ECommandException);
  EXPECT_TRUE(c->Hung);
}

}  // namespace
}  // namespace zp
