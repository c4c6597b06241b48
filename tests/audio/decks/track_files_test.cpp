// How a track's file family is named for media-folder, karaoke and cloud-cached tracks.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "audio/decks/playback_track.h"
#include "foundation/base/utf.h"
#include "foundation/platform/paths.h"
#include "support/test_env.h"

namespace zp {
namespace {

namespace fs = std::filesystem;

TEST(TrackFiles, MediaFolderTrack) {
  const fs::path root = test::MakeTempDir("media");
  const UnicodeString media = test::PathText(root);
  TPlaybackTrack t(0);
  t.MediaPathBase = media;
  t.ParamsFileName = u"song.mp4.params";
  const UnicodeString meta = media + u"/vmq_metadata/";
  EXPECT_EQ(t.FullParamsFileName(), meta + u"song.mp4.params");
  EXPECT_TRUE(fs::is_directory(root / "vmq_metadata"));
  EXPECT_EQ(t.GetParamsFile(), meta + u"song.mp4.params");
  EXPECT_EQ(t.FullVideoFileName(), meta + u"song.mp4.mp4");
  EXPECT_EQ(t.FullMp3FileName(), meta + u"song.mp4.mp3");
  EXPECT_EQ(t.FullHueFileName(), meta + u"song.mp4.hue");
  EXPECT_EQ(t.GetHueFile(), meta + u"song.mp4.hue");
  EXPECT_EQ(t.FullTurbFileName(), meta + u"song.mp4.turb");
  EXPECT_EQ(t.GetScriptFile(), meta + u"song.mp4.txt");
  EXPECT_EQ(t.GetLockFile(), meta + u"song.mp4.lck");
  EXPECT_EQ(t.FullBasisFileName(), meta + u"../song.mp4");
  EXPECT_EQ(t.ScreenVideoFileName(), meta + u"song.mp4.mp4");
  t.StandInVideo = u"/x/standin.mp4";
  EXPECT_TRUE(t.UsesStandIn());
  EXPECT_EQ(t.ScreenVideoFileName(), u"/x/standin.mp4");

  // An absolute params name ignores the metadata folder.
  t.ParamsFileName = u"/elsewhere/dir/a.mkv.params";
  EXPECT_EQ(t.FullVideoFileName(), u"/elsewhere/dir/a.mkv.mp4");
  EXPECT_EQ(t.FullBasisFileName(), u"/elsewhere/dir/../a.mkv");

  // No params name: no script; the other names degrade to the metadata folder.
  t.ParamsFileName.clear();
  EXPECT_EQ(t.GetScriptFile(), u"");
  EXPECT_EQ(t.FullVideoFileName(), meta + u".mp4");
}

// A param changed and saved while no track is named stays in memory: no ".params" file of no track
// appears in the metadata folder, and the first named track's params go to its own file.
TEST(TrackFiles, ParamSavedWithoutATrackWritesNoFile) {
  const fs::path root = test::MakeTempDir("notrack");
  TPlaybackTrack t(0);
  t.MediaPathBase = test::PathText(root);
  t.SetParam(u"karaoke_pitch", 2.0f, true);
  EXPECT_EQ(t.GetParam(u"karaoke_pitch", 0.0f), 2.0f);
  EXPECT_FALSE(fs::exists(root / "vmq_metadata" / ".params"));
  t.ParamsFileName = u"song.mp4.params";
  t.SetParam(u"karaoke_pitch", 3.0f, true);
  EXPECT_TRUE(fs::exists(root / "vmq_metadata" / "song.mp4.params"));
  EXPECT_FALSE(fs::exists(root / "vmq_metadata" / ".params"));
}

TEST(TrackFiles, CloudCachedTrack) {
  TPlaybackTrack t(1);
  t.MediaPathBase = test::PathText(test::MakeTempDir("cloudmedia"));
  t.ParamsFileName = u"x.mp4.params";
  t.Karaoke = true;  // the cloud branch comes first
  t.SetParam(u"CloudFileID", u"17", false);
  t.SetParam(u"CloudAudioFile", u"/cache/a.mp3", false);
  t.SetParam(u"CloudVideoFile", u"/cache/v.mp4", false);
  t.SetParam(u"CloudScriptFile", u"/cache/s.txt", false);
  EXPECT_EQ(t.FullMp3FileName(), u"/cache/a.mp3");
  EXPECT_EQ(t.FullVideoFileName(), u"/cache/v.mp4");
  EXPECT_EQ(t.MainKaraokeFile(), u"/cache/v.mp4");
  EXPECT_EQ(t.FullTurbFileName(), u"/cache/a.turb");
  EXPECT_EQ(t.GetScriptFile(), u"/cache/s.txt");
  t.SetParam(u"CloudFileID", u"0", false);
  t.SetParam(u"PlaybackCached", u"true", false);
  EXPECT_TRUE(PlaybackUsesCache(*t.Params));
}

TEST(TrackFiles, KaraokeTracks) {
  const fs::path root = test::MakeTempDir("karaoke");
  const UnicodeString cat = test::PathText(root / "catalogue");
  TPlaybackTrack t(2);
  t.Karaoke = true;
  t.MediaPathBase = test::PathText(root / "media");
  t.ParamsFileName = cat + u"/params/song.params";
  t.SetParam(u"RelativeFileName", u"disc/song.cdg", false);

  // No BaseDir: the parent of the params folder; no audio beside the media yet -> the temp folder name.
  EXPECT_EQ(t.MainKaraokeFile(), cat + u"/disc/song.cdg");
  const UnicodeString temp = t.TrackTempPath();
  EXPECT_NE(temp.find(u"Karaoke/Server/Track2/"), UnicodeString::npos);
  struct stat st {};
  ASSERT_EQ(::stat(StringToUTF8(temp).c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0077, 0u) << "the deck temp folder is private";
  EXPECT_EQ(t.FinalKaraokeAudioFile(), temp + u"song.cdg.mp3");
  EXPECT_EQ(t.FullTurbFileName(), temp + u"song.cdg.turb");
  EXPECT_EQ(t.FullBasisFileName(), cat + u"/params/song");

  test::WriteFileBytes(root / "catalogue/disc/song.wav", "w");
  EXPECT_EQ(t.FinalKaraokeAudioFile(), cat + u"/disc/song.wav");
  test::WriteFileBytes(root / "catalogue/disc/song.mp3", "m");
  EXPECT_EQ(t.FinalKaraokeAudioFile(), cat + u"/disc/song.mp3");
  EXPECT_EQ(t.FullHueFileName(), cat + u"/disc/song.hue");
  EXPECT_EQ(t.GetHueFile(), cat + u"/params/song.hue");

  t.SetParam(u"BaseDir", u"/songs/base", false);
  EXPECT_EQ(t.MainKaraokeFile(), u"/songs/base/disc/song.cdg");

  // A zip track names its media inside the deck's temporary folder.
  test::WriteFileBytes(root / "arc.meta", "FullFileName=/songs/disc.zip\n");
  t.SetParam(u"ArcFile", test::PathText(root / "arc.meta"), false);
  EXPECT_TRUE(t.IsZip());
  EXPECT_EQ(t.MainKaraokeFile(), temp + u"disc/song.cdg");
  EXPECT_EQ(t.ZipFileName(), u"/songs/disc.zip");
}

TEST(TrackFiles, MetaFolderEnsuredOncePerThread) {
  const fs::path root = test::MakeTempDir("meta");
  const UnicodeString base = test::PathText(root / "m1");
  EXPECT_EQ(DeckMetaPathFromBase(base), base + u"/vmq_metadata/");
  EXPECT_TRUE(fs::is_directory(root / "m1/vmq_metadata"));
  fs::remove_all(root / "m1");
  DeckMetaPathFromBase(base);  // remembered: not created again
  EXPECT_FALSE(fs::exists(root / "m1"));
  DeckMetaPathFromBase(test::PathText(root / "m2"));
  EXPECT_TRUE(fs::is_directory(root / "m2/vmq_metadata"));
}

// A deck without a media folder (as the tests make them) names its metadata folder but creates it
// nowhere: made from an empty base, it would land in the working folder.
TEST(TrackFiles, NoMediaFolderCreatesNoMetadataFolder) {
  const fs::path here = fs::current_path();
  const fs::path root = test::MakeTempDir("cwd");
  fs::current_path(root);
  EXPECT_EQ(DeckMetaPathFromBase(u""), u"vmq_metadata/");
  TPlaybackTrack d(0);
  EXPECT_EQ(d.MetaPathBase(), u"vmq_metadata/");
  fs::current_path(here);
  EXPECT_TRUE(fs::is_empty(root));
}

TEST(TrackFiles, CleanTempFiles) {
  const fs::path root = test::MakeTempDir("clean");
  for (const char* f : {"a.mp0", "a.rw1", "a.hue", "a.mp3", "a.params", "a.mp4"})
    test::WriteFileBytes(root / f, "x");
  TPlaybackTrack::CleanTempFiles(test::PathText(root / "a.params"));
  std::vector<std::string> left;
  for (const auto& e : fs::directory_iterator(root)) left.push_back(e.path().filename().string());
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{"a.mp4", "a.params"}));
  TPlaybackTrack::CleanTempFiles(test::PathText(root / "none.params"));  // nothing to delete: silent
}

}  // namespace
}  // namespace zp
