// The quick params cache (which calls read the file), its write-back, params stubs for filler songs,
// and the hue build queue with real frame extraction of a generated clip.
#include <gtest/gtest.h>

#include "audio/decks/deck_test_util.h"
#include "audio/decks/hue_render.h"
#include "audio/decks/params_cache.h"
#include "audio/media/media_process.h"
#include "foundation/base/utf.h"
#include "foundation/config/app_params.h"
#include "foundation/objects/named_locks.h"
#include "support/test_env.h"

namespace zp {
namespace {

namespace fs = std::filesystem;

struct ParamsCache : ::testing::Test {
  fs::path root = test::MakeTempDir("pcache");
  fs::path meta = root / "vmq_metadata";
  TOwned<TNamedLocks> locks{New<TNamedLocks>()};
  UnicodeString P(const fs::path& p) { return test::PathText(p); }
  UnicodeString InFile(const fs::path& file, UnicodeStringView key) {
    return NVPFil(P(file))->o()->GetItemEx(key, u"<none>");
  }
};

TEST_F(ParamsCache, OnlyTheParamsNameFindsTheCacheFilled) {
  const fs::path params = meta / "song.mp4.params";
  test::WriteFileBytes(params, "Rating=1\n");
  TParamsCache cache(*locks);
  // Through the params file's own name the file is read once: a change on disk is not seen.
  EXPECT_EQ(cache.QuickGetParam(P(params), u"Rating", u"0"), u"1");
  test::WriteFileBytes(params, "Rating=2\n");
  EXPECT_EQ(cache.QuickGetParam(P(params), u"Rating", u"0"), u"1");
  EXPECT_EQ(cache.QuickGetParam(P(params), u"Missing", u"d"), u"d");
  // Through another name of the track (its converted video) every call reads the file again.
  const fs::path video = meta / "song.mp4.mp4";
  EXPECT_EQ(cache.QuickGetParam(P(video), u"Rating", u"0"), u"2");
  test::WriteFileBytes(params, "Rating=3\n");
  EXPECT_EQ(cache.QuickGetParam(P(video), u"Rating", u"0"), u"3");
  EXPECT_EQ(cache.QuickParamsFile, P(params));
}

TEST_F(ParamsCache, ChangesReachTheFileWhenTheCacheMovesOrAtShutdown) {
  const fs::path fresh = meta / "new.mp4.params";
  {
    TParamsCache cache(*locks);
    cache.QuickSetParam(P(meta / "new.mp4.mp4"), u"Rating", u"5");
    EXPECT_FALSE(fs::exists(fresh)) << "nothing written yet";
    cache.QuickGetParam(P(meta / "other.mp4.params"), u"Rating", u"0");
    EXPECT_EQ(InFile(fresh, u"Rating"), u"5");
    EXPECT_FALSE(fs::exists(meta / "other.mp4.params")) << "an unchanged list is not written";

    cache.QuickSetParam(P(meta / "other.mp4.params"), u"Rating", u"4");
  }
  // The last edit before shutdown is kept.
  EXPECT_EQ(InFile(meta / "other.mp4.params", u"Rating"), u"4");
}

TEST_F(ParamsCache, StubsForFillerSongs) {
  for (const char* f : {"clip.mp4", "song.mp3", "notes.txt", "movie.mp4.mp4"})
    test::WriteFileBytes(root / f, "x");
  test::WriteFileBytes(meta / "kept.mp4.params", "Set=3\n");
  test::WriteFileBytes(root / "kept.mp4", "x");
  TParamsCache::CreateParamsFiles(P(root) + u"/");
  EXPECT_EQ(test::ReadFileBytes(meta / "clip.mp4.params"), "Set=10\r\nFileName=clip.mp4\r\n");
  EXPECT_EQ(test::ReadFileBytes(meta / "song.mp3.params"), "Set=10\r\nFileName=song.mp3\r\n");
  EXPECT_FALSE(fs::exists(meta / "notes.txt.params"));
  EXPECT_FALSE(fs::exists(meta / "movie.mp4.mp4.params"));
  EXPECT_EQ(test::ReadFileBytes(meta / "kept.mp4.params"), "Set=3\n");

  // A second run changes nothing.
  test::WriteFileBytes(meta / "clip.mp4.params", "Set=10\r\nFileName=clip.mp4\r\nRating=2\r\n");
  TParamsCache::CreateParamsFiles(P(root) + u"/");
  EXPECT_EQ(test::ReadFileBytes(meta / "clip.mp4.params"), "Set=10\r\nFileName=clip.mp4\r\nRating=2\r\n");
}

struct HueQueue : ParamsCache {
  void SetUp() override { test::MakeClip(root / "clip.mp4", 1); }
  UnicodeString Clip() { return P(root / "clip.mp4"); }
  bool LockFree(const UnicodeString& name) {
    if (!locks->TryGetLock(name, true)) return false;
    locks->ReleaseLock(name, true);
    return true;
  }
};

TEST_F(HueQueue, OneBuildAtATime) {
  TParamsCache cache(*locks);
  cache.QueueHueBuild(Clip(), P(root) + u"/");
  ASSERT_EQ(cache.HueBuilds.size(), 1u);
  Tcmd_RenderHuestogram_FromDir* first = cache.HueBuilds[0];
  EXPECT_FALSE(LockFree(u"clip")) << "the build holds the track's name";
  cache.QueueHueBuild(Clip(), P(root) + u"/");
  EXPECT_EQ(cache.HueBuilds.size(), 1u) << "a second build waits for the first";

  ASSERT_TRUE(test::WaitUntil([&] { return first->IsComplete(); }, 120000));
  EXPECT_FALSE(first->GetHasError()) << StringToUTF8(first->GetErrorMessage());
  cache.ProcessFinishedHues();
  EXPECT_TRUE(cache.HueBuilds.empty());
  EXPECT_TRUE(LockFree(u"clip"));
  const auto size = fs::file_size(root / "clip.mp4.hue");
  EXPECT_EQ(size % 116, 0u);
  EXPECT_GE(size / 116, 25u);
  EXPECT_FALSE(fs::exists(root / "clip.mp4.dir")) << "the frames are removed";

  // The next request starts; a cache going away waits for the build it still holds.
  cache.QueueHueBuild(Clip(), P(root) + u"/");
  EXPECT_EQ(cache.HueBuilds.size(), 1u);
}

// The setlist asks for a track's hue by its params file: the build renders the track's video of the
// metadata folder into the hue file beside the params file, and a song without that video is not
// rendered at all (its params file is never probed as media).
TEST_F(HueQueue, ATrackNamedByItsParamsFileIsRenderedFromItsVideoOrNotAtAll) {
  TParamsCache cache(*locks);
  test::WriteFileBytes(meta / "song.mp3.params", "Set=10\r\nFileName=song.mp3\r\n");
  test::TLogCapture probes(u"exited with status");
  cache.QueueHueBuild(P(meta / "song.mp3.params"), P(root) + u"/");
  ASSERT_EQ(cache.HueBuilds.size(), 1u);
  ASSERT_TRUE(test::WaitUntil([&] { return cache.HueBuilds[0]->IsComplete(); }, 120000));
  EXPECT_FALSE(cache.HueBuilds[0]->GetHasError()) << StringToUTF8(cache.HueBuilds[0]->GetErrorMessage());
  cache.ProcessFinishedHues();
  EXPECT_FALSE(fs::exists(meta / "song.mp3.hue"));

  test::WriteFileBytes(meta / "clip.mp4.params", "Set=10\r\nFileName=clip.mp4\r\n");
  test::MakeClip(meta / "clip.mp4.mp4", 1);
  cache.QueueHueBuild(P(meta / "clip.mp4.params"), P(root) + u"/");
  ASSERT_EQ(cache.HueBuilds.size(), 1u);
  ASSERT_TRUE(test::WaitUntil([&] { return cache.HueBuilds[0]->IsComplete(); }, 120000));
  EXPECT_FALSE(cache.HueBuilds[0]->GetHasError()) << StringToUTF8(cache.HueBuilds[0]->GetErrorMessage());
  cache.ProcessFinishedHues();
  EXPECT_TRUE(LockFree(u"clip"));
  ASSERT_TRUE(fs::exists(meta / "clip.mp4.hue"));
  EXPECT_EQ(fs::file_size(meta / "clip.mp4.hue") % 116, 0u);
  EXPECT_TRUE(probes.Lines().empty()) << probes.Lines8()[0];
}

TEST_F(HueQueue, SkippedAndFailedRequests) {
  TParamsCache cache(*locks);
  cache.QueueHueBuild(u"", P(root) + u"/");
  cache.QueueHueBuild(Clip(), u"");
  test::WriteFileBytes(root / "clip.params", "CloudFileID=77\n");
  cache.QueueHueBuild(Clip(), P(root) + u"/");
  EXPECT_TRUE(cache.HueBuilds.empty()) << "empty names and cloud tracks";

  test::WriteFileBytes(root / "clip.params", "CloudFileID=0\n");
  cache.CloudFileIDFromMetadataPath = [](const UnicodeString&) { return Int64(9); };
  cache.QueueHueBuild(Clip(), P(root) + u"/");
  EXPECT_TRUE(cache.HueBuilds.empty()) << "a cloud metadata path";
  cache.CloudFileIDFromMetadataPath = nullptr;

  locks->GetLock(u"clip", true);
  cache.QueueHueBuild(Clip(), P(root) + u"/");
  EXPECT_TRUE(cache.HueBuilds.empty()) << "the name is locked by a load or a save";
  locks->ReleaseLock(u"clip", true);

  // A failing step is logged with its stage and raised; the name is given back.
  test::WriteFileBytes(root / "clip.params", "UseHighResHueFile=perhaps\n");
  test::TLogCapture log;
  EXPECT_THROW(cache.QueueHueBuild(Clip(), P(root) + u"/"), EConvertError);
  EXPECT_TRUE(log.Contains(u"QueueHueBuild AV at stage [before-quickgetparam]: EConvertError: "));
  EXPECT_TRUE(log.Contains(u"[sFile=\"" + Clip() + u"\" MediaPathBase=\"" + P(root) + u"/\"]"));
  EXPECT_TRUE(cache.HueBuilds.empty());
  EXPECT_TRUE(LockFree(u"clip"));
}

}  // namespace
}  // namespace zp
