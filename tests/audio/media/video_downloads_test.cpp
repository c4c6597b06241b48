// The karaoke and music-video format choices, the merged name, and whole downloads with the stand-in
// yt-dlp serving generated media (merged by the real ffmpeg).
#include <gtest/gtest.h>

#include "audio/media/media_test_util.h"
#include "audio/media/video_downloads.h"
#include "foundation/base/utf.h"
#include "support/test_env.h"

namespace zp {
namespace {

namespace fs = std::filesystem;

TytdlFormat Row(const char16_t* code, const char16_t* ext, Integer h, const char16_t* proto,
                const char16_t* note, Integer kbps = 0) {
  TytdlFormat f;
  f.Code = code;
  f.Extension = ext;
  f.Width = h * 16 / 9;
  f.Height = h;
  f.Protocol = proto;
  f.Note = note;
  f.AudioBitrate = kbps;
  return f;
}

TEST(VideoDownloads, KaraokeChoices) {
  // A 360-line direct row beats a 480-line m3u8 row.
  TKaraokeChoice c = ChooseKaraokeFormats({Row(u"a", u"mp4", 480, u"m3u8", u"avc1 mp4a.40.2"),
                                           Row(u"b", u"mp4", 360, u"https", u"avc1 mp4a.40.2")});
  EXPECT_EQ(c.Pass, 1);
  EXPECT_EQ(c.Single, 1);
  // Only the m3u8 row: pass 2 takes it.
  c = ChooseKaraokeFormats(
      {Row(u"a", u"mp4", 480, u"m3u8", u"avc1 mp4a.40.2"), Row(u"m", u"mhtml", 90, u"mhtml", u"")});
  EXPECT_EQ(c.Pass, 2);
  EXPECT_EQ(c.Single, 0);
  // Only 720 and 1080 video-only rows: the smaller one above 480; any m4a beats a better webm.
  c = ChooseKaraokeFormats({Row(u"v1080", u"mp4", 1080, u"https", u"avc1 video only"),
                            Row(u"v720", u"mp4", 720, u"https", u"avc1 video only"),
                            Row(u"w", u"webm", 0, u"https", u"audio only opus 160k", 160),
                            Row(u"m", u"m4a", 0, u"https", u"audio only mp4a.40.2 48k", 48)});
  EXPECT_EQ(c.Pass, 3);
  EXPECT_EQ(c.Video, 1);
  EXPECT_EQ(c.Audio, 3);
  // No audio row at all: nothing usable.
  EXPECT_EQ(ChooseKaraokeFormats({Row(u"v", u"mp4", 360, u"https", u"video only")}).Pass, 0);
}

TEST(VideoDownloads, MusicChoicesAndNames) {
  TMusicChoice c = ChooseMusicFormats({Row(u"v1080", u"mp4", 1080, u"https", u"video only"),
                                       Row(u"v2160", u"mp4", 2160, u"https", u"video only"),
                                       Row(u"a", u"m4a", 0, u"https", u"audio only")});
  EXPECT_EQ(c.Row, 1);
  EXPECT_TRUE(c.VideoOnly);
  EXPECT_EQ(c.Audio, 2);
  // A combined 1080 row after a video-only 1080 row is taken on the tie.
  c = ChooseMusicFormats(
      {Row(u"vo", u"mp4", 1080, u"https", u"video only"), Row(u"co", u"mp4", 1080, u"https", u"avc1")});
  EXPECT_EQ(c.Row, 1);
  EXPECT_FALSE(c.VideoOnly);
  EXPECT_EQ(MergedBaseName(u"/t/Song [abc123].webm"), u"Song");
  EXPECT_EQ(MergedBaseName(u"/t/[abc].webm"), u"[abc]");
  EXPECT_EQ(MergedBaseName(u"/t/Song [live] x.mp4"), u"Song [live] x");
}

struct DownloadFixture : ::testing::Test {
  test::TStandInFolder fake{"fake_yt_dlp", "yt-dlp"};
  fs::path dest = test::MakeTempDir("vdest");
  void SetUp() override {
    test::MakeClip(fake.Dir / "media", 160, 96, 1, "-ac 2 -c:a aac -f mp4");
    test::WriteFileBytes(
        fake.Dir / "listing.txt",
        "ID EXT RESOLUTION\n"
        "------------------\n"
        "137 mp4   1920x1080   30    | 50.00MiB 4000k https | avc1.640028   4000k video only   1080p\n"
        "303 webm  3840x2160   30    | 90.00MiB 9000k https | vp9           9000k video only   2160p\n");
  }
};

TEST_F(DownloadFixture, MusicVideoWithoutM4aDownloadsTheVideoTwiceAndMerges) {
  test::WriteFileBytes(fake.Dir / "files.txt", "Song [abc123].webm\n");
  SetYtDlpSelfUpdate(true);
  test::WriteFileBytes(fake.Dir / "fail-update", "");
  test::TLogCapture log;
  const UnicodeString got = GetMusicVideo(u"https://x.test/watch?v=abc123&list=PL9", test::PathText(dest));
  SetYtDlpSelfUpdate(false);
  EXPECT_TRUE(log.Contains(u"[YTDL] yt-dlp update failed, going on with the installed version"));
  EXPECT_EQ(got, test::PathText(dest / "Song [abc123].mp4"));
  EXPECT_GT(fs::file_size(dest / "Song [abc123].mp4"), 1000u);
  const auto args = fake.Args();
  EXPECT_EQ(std::count(args.begin(), args.end(), "303"), 2);  // video part and, without m4a, audio part
  // The cleaned link: one listing and two downloads.
  EXPECT_EQ(std::count(args.begin(), args.end(), "https://x.test/watch?v=abc123"), 3);
}

TEST_F(DownloadFixture, KaraokeMergeNamesTheFileWithoutTheId) {
  test::WriteFileBytes(
      fake.Dir / "listing.txt",
      "ID EXT RESOLUTION\n"
      "------------------\n"
      "136 mp4   1280x720    30    | 20.00MiB 2000k https | avc1.4d401f   2000k video only   720p\n"
      "140 m4a   audio only      2 |    3.28MiB  130k https | audio only          mp4a.40.2 130k\n");
  test::WriteFileBytes(fake.Dir / "files.txt", "Song [abc123].webm\n");
  const UnicodeString got = GetKaraokeVideo(u"https://x.test/watch?v=abc123", test::PathText(dest));
  EXPECT_EQ(got, test::PathText(dest / "Song.mp4"));
  EXPECT_TRUE(fs::exists(dest / "Song.mp4"));
}

}  // namespace
}  // namespace zp
