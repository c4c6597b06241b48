// Media kinds, filler songs, transcode names, the filler video listing and karaoke names.
#include <gtest/gtest.h>

#include "audio/media/media_names.h"
#include "support/test_env.h"

namespace zp {
namespace {

namespace fs = std::filesystem;

TEST(MediaNames, KindsAndTranscodeNames) {
  EXPECT_TRUE(IsFillerVideoMedia(u"Movie.MP4"));
  EXPECT_TRUE(IsAudioOnlyMedia(u"x/song.FLAC"));
  // Only the last extension counts, so the .mp3 in the middle does not make this audio.
  EXPECT_FALSE(IsAudioOnlyMedia(u"song.mp3.txt"));
  // A transcode is known by a second media extension or a "safe" mark before the last one, in any
  // letter case. Another dot is not enough: my.band.mp4 is an ordinary name.
  EXPECT_TRUE(IsTranscodeName(u"movie.mp4.mp4"));
  EXPECT_TRUE(IsTranscodeName(u"clip.SAFE.mpeg"));
  EXPECT_TRUE(IsTranscodeName(u"song.mp3.mp4"));
  EXPECT_FALSE(IsTranscodeName(u"movie.mp4"));
  EXPECT_FALSE(IsTranscodeName(u"my.band.mp4"));
}

TEST(MediaNames, FillerSongsOnDisk) {
  const fs::path root = test::MakeTempDir("filler");
  // All files are written before the first check, because the answer for one can depend on its
  // neighbours.
  for (const char* f : {"clip.avi", "clip.mp4", "other.avi", "twin.mkv", "twin.mp4", "song.mp3",
                        ".hidden.mp4", "movie.mp4.mp4", "vmq_metadata/meta.mp4"})
    test::WriteFileBytes(root / f, "x");
  auto at = [&](const char* f) { return test::PathText(root / f); };
  // An AVI gives way to an MP4 of the same name, but an MKV does not: twin.mkv and twin.mp4 both
  // count. The hidden, transcoded and metadata files are refused even with audio allowed, so that
  // flag lifts no other rule.
  struct {
    const char* file;
    bool allowAudio;
    bool expected;
  } const cases[] = {
      {"clip.avi", false, false},  // shadowed by clip.mp4
      {"other.avi", false, true},     {"twin.mkv", false, true},
      {"clip.mp4", false, true},      {"song.mp3", false, false},
      {"song.mp3", true, true},       {".hidden.mp4", true, false},
      {"movie.mp4.mp4", true, false}, {"vmq_metadata/meta.mp4", true, false},
  };
  for (const auto& c : cases) EXPECT_EQ(IsFillerSongFile(at(c.file), c.allowAudio), c.expected) << c.file;
}

TEST(MediaNames, ListVideosDepthAndSkips) {
  const fs::path root = test::MakeTempDir("videos");
  // The folders set the depth limit: a file four folders down is listed, one five down is not. The
  // metadata folder is skipped in any letter case.
  for (const char* f : {"b.mp4", "A.mkv", "a.mp4.mp4", "x.mp3", ".h.webm", "1/2/3/4/deep4.mp4",
                        "1/2/3/4/5/deep5.mp4", "VMQ_Metadata/m.mp4", "sub/c.avi"})
    test::WriteFileBytes(root / f, "x");
  const UnicodeString base = test::PathText(root) + u"/";
  // The order is part of the comparison. The hidden .h.webm is listed here, although
  // IsFillerSongFile refuses hidden files.
  const std::vector<UnicodeString> expected = {base + u".h.webm", base + u"1/2/3/4/deep4.mp4",
                                               base + u"A.mkv", base + u"b.mp4", base + u"sub/c.avi"};
  EXPECT_EQ(ListVideos(test::PathText(root)), expected);
  EXPECT_TRUE(ListVideos(test::PathText(root / "missing")).empty());
}

TEST(MediaNames, KaraokeTexts) {
  // The ampersand becomes "and", the dash, apostrophe and exclamation mark are dropped, and the
  // two spaces left around the dash shrink to one.
  EXPECT_EQ(KaraokeSearchText(u"Guns & Roses - Don't Cry!"), u"guns and roses dont cry");
  EXPECT_EQ(KaraokeSearchText(u"  A&B  "), u"a and b");
  EXPECT_EQ(KaraokeSearchText(u""), u"");
  EXPECT_EQ(KaraokeSearchText(u"Café Été"), u"café Été");  // only ASCII letters are lowered
  // Backslashes and slashes both end a folder part, whatever the platform.
  EXPECT_EQ(KaraokeMediaName(u"C:\\Songs\\ABC - Song.cdg"), u"ABC - Song.cdg");
  EXPECT_EQ(KaraokeMediaName(u"x/y.params"), u"");
  EXPECT_EQ(KaraokeMediaName(u"x/y.PARC"), u"");
  // Nothing follows the last slash, so there is no name to return.
  EXPECT_EQ(KaraokeMediaName(u"x/y/"), u"");
  EXPECT_EQ(KaraokeMediaName(u" plain.mp4 "), u"plain.mp4");
}

}  // namespace
}  // namespace zp
