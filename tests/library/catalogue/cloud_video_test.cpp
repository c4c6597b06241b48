// Cloud music videos beside the local ones: the availability pass over cached metadata (verdicts
// beside each file, the list of hidden videos, what counts as a change, a failed service) and the
// merge of local and cloud metadata files into the list the main window shows.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "foundation/config/app_params.h"
#include "library/catalogue/cloud_sync_test_util.h"
#include "library/catalogue/cloud_video.h"
#include "library/cloud/cloud_routines.h"

namespace zp::test {
namespace {

namespace fs = std::filesystem;

// Runs the availability pass over metadata cached from the shared fake source, with verdicts
// scripted per video. CacheVideos fills the cache, a test sets Verdicts, and CheckCloudVideos then
// asks the hook installed in SetUp for each video's verdict. The results are read back from disk:
// Verdict reads the status file beside one metadata file, HiddenList the list of hidden videos.
// The merge and display tests further down need neither hooks nor a session and work on files they
// write themselves.
class CloudVideos : public CloudSyncFixture {
 protected:
  void SetUp() override {
    CloudSyncFixture::SetUp();
    // Must be the library that CacheVideos fills and syncs, which is 4.
    APPut(u"cloud_video_library_id", u"4");
    Hooks.CheckVideoAvailability = [this](TCloudLibraryCache&, const UnicodeString& m) {
      const UnicodeString name = NVPFil(m)->o()->GetItemEx(u"CloudOriginalName", u"");
      // The lookup below inserts an empty verdict for an unknown name, so even reading changes the
      // map and needs the lock.
      std::lock_guard g(VerdictLock);
      const UnicodeString v = Verdicts[U8(name)];
      // A verdict starting with "raise:" becomes an exception carrying the text after those six
      // characters, which plays a check that fails for one video only.
      if (v.rfind(u"raise:", 0) == 0) throw ECloudLibrary(v.substr(6));
      return v;
    };
    // The base SetUp installed the hooks before the availability check was added, so they are
    // installed again.
    SetCatalogueCloudHooks(Hooks);
    // A list left by an earlier test would break the check that an empty pass writes none;
    // removing a missing file is no error.
    fs::remove(U8(CloudVideoUnavailableFile()));
  }
  // Cached metadata of the music-video library, through the library sync.
  void CacheVideos(const std::vector<std::string>& names) {
    // IDs start at 101 on every call, so a second call in one test would reuse them for other
    // names.
    Int64 id = 100;
    for (const std::string& n : names) {
      TCloudLibraryFile e;
      e.FileID = ++id;
      e.WHID = 4;
      e.Name = UTF8ToString(n);
      e.Size = 10;
      e.Checksum = u"0123456789ABCDEF0123456789ABCDEF";
      e.Version = u"1";
      Fake.AddListing(e);
      // Only the last extension is dropped: Ready.mp4.params gives FileName=Ready.mp4.
      Fake.Texts[e.FileID] = u"FileName=" + ChangeFileExt(e.Name, u"") + u"\n";
    }
    // The cache gets the fake directly rather than through MakeSource, so filling it does not
    // raise SourcesMade.
    TCloudLibraryCache cache(CloudCacheRoot(), User, &Fake);
    cache.SyncLibrary(4, false);
  }
  std::string Verdict(const std::string& name) {
    for (const UnicodeString& m : CloudVideoMetadata())
      if (NVPFil(m)->o()->GetItemEx(u"CloudOriginalName", u"") == UTF8ToString(name))
        return ReadFileBytes(U8(m) + ".cloud-status");
    return "<none>";
  }
  // The list file without its first line's date.
  std::string HiddenList() {
    std::string text = ReadFileBytes(U8(CloudVideoUnavailableFile()));
    // Cuts at the first ": " only, because the reasons in later rows can contain the same
    // characters.
    const size_t colon = text.find(": ");
    return colon == std::string::npos ? text : "# " + text.substr(colon + 2);
  }

  std::mutex VerdictLock;
  // Keyed by the full cloud name, .params included.
  std::map<std::string, UnicodeString> Verdicts;
};

TEST_F(CloudVideos, PassWithoutCachedVideosChangesNothing) {
  EXPECT_FALSE(CheckCloudVideos(*Cat));
  EXPECT_FALSE(fs::exists(U8(CloudVideoUnavailableFile())));
  EXPECT_EQ(SourcesMade.load(), 0);
}

TEST_F(CloudVideos, PassWritesEachVerdictAndListsTheHiddenVideos) {
  CacheVideos({"Ready.mp4.params", "Convert.avi.params", "Broken.mp4.params", "Gone.mp4.params"});
  Verdicts = {{"Ready.mp4.params", u"Cloud ready"},
              {"Convert.avi.params", u"Cloud conversion needed: no MP4"},
              {"Broken.mp4.params", u"raise:KVNX Error in WHFind: session 987654321 expired"},
              {"Gone.mp4.params", u"Cloud unavailable: missing MP4; main source unavailable"}};
  TLogCapture failed(u"[CLOUD] availability failed metadata=");
  // Broken, whose check raises, counts as hidden together with Gone, while Convert stays visible:
  // 1 + 1 + 2 = 4.
  TLogCapture health(
      u"[CLOUD] Music Videos health: tracks=4 ready=1 conversion_needed=1 unavailable_hidden=2 unknown=0");
  EXPECT_TRUE(CheckCloudVideos(*Cat));
  EXPECT_EQ(Verdict("Ready.mp4.params"), "Cloud ready");
  EXPECT_EQ(Verdict("Broken.mp4.params"),
            "Cloud unavailable: KVNX Error in WHFind: session [redacted-session] expired");
  ASSERT_EQ(failed.Lines().size(), 1u);
  // The session number must stay out of the log as well as out of the status file and the list.
  EXPECT_EQ(U8(failed.Lines()[0]).find("987654321"), std::string::npos);
  EXPECT_EQ(health.Lines().size(), 1u);
  EXPECT_EQ(HiddenList(),
            "# 2 of 4 Music Videos hidden from the library (name, reason). They return once their media is "
            "uploaded "
            "again.\n"
            "Broken.mp4.params\tKVNX Error in WHFind: session [redacted-session] expired\n"
            "Gone.mp4.params\tmissing MP4; main source unavailable\n");

  // The same verdicts again: nothing moved.
  EXPECT_FALSE(CheckCloudVideos(*Cat));
  // A hidden video that is ready again is a change.
  Verdicts["Broken.mp4.params"] = u"Cloud ready";
  // Broken leaves the list and Gone stays on it, hence 1 of 4.
  EXPECT_TRUE(CheckCloudVideos(*Cat));
  EXPECT_NE(HiddenList().find("# 1 of 4"), std::string::npos);
}

TEST_F(CloudVideos, FailedServiceMarksEveryVideoUnknownSoNoneStaysHidden) {
  CacheVideos({"A.mp4.params", "B.mp4.params"});
  Verdicts = {{"A.mp4.params", u"Cloud unavailable: missing MP4"}, {"B.mp4.params", u"Cloud ready"}};
  // This pass hides A first, so that the failing pass below has a hidden video to bring back.
  EXPECT_TRUE(CheckCloudVideos(*Cat));
  // Fails the service as a whole, before any scripted verdict can count: B turns unknown too,
  // although its verdict still says ready.
  Hooks.SnapshotReadyAssets = [](TCloudLibrarySource&, Int64) {
    throw ECloudLibrary(u"KVNX Error in WHList: session 987654321 refused");
  };
  SetCatalogueCloudHooks(Hooks);
  TLogCapture log(
      u"[CLOUD] availability service failed: KVNX Error in WHList: session [redacted-session] refused");
  EXPECT_TRUE(CheckCloudVideos(*Cat));  // A came back
  EXPECT_EQ(log.Lines().size(), 1u);
  EXPECT_EQ(Verdict("A.mp4.params"), "Cloud unknown: check unavailable");
  EXPECT_EQ(Verdict("B.mp4.params"), "Cloud unknown: check unavailable");
  EXPECT_NE(HiddenList().find("# 0 of 2"), std::string::npos);
  EXPECT_EQ(U8(Cat->CloudVideoProgress->Snapshot().Error),
            "KVNX Error in WHList: session [redacted-session] refused");
}

class VideoMerge : public CatalogueFixture {
 protected:
  UnicodeString File(const std::string& rel, const std::string& text) {
    WriteFileBytes(Dir / rel, text);
    return PathText(Dir / rel);
  }
  static std::vector<std::string> Names(const std::vector<UnicodeString>& paths) {
    std::vector<std::string> out;
    for (const UnicodeString& p : paths) out.push_back(fs::path(U8(p)).filename().string());
    return out;
  }
};

TEST_F(VideoMerge, LocalWinsThenTheHighestCloudIDAndHiddenOrMedialessFilesAreLeftOut) {
  WriteFileBytes(Dir / "Videos" / "Song.mp4", "media");  // the media above the metadata folder
  const std::vector<UnicodeString> local = {
      File("Videos/meta/Song.mp4.params", "Title=Song\n"),
      File("Videos/meta/Café.mp4.params", "FileName=Café.mp4\n"),
      File("Videos/meta/NoMedia.mp4.params", "Title=x\n"),  // no media and no file name
  };
  const UnicodeString hidden =
      File("cloud/5.params", "CloudFileID=5\nCloudOriginalName=Hidden.mp4.params\nFileName=Hidden.mp4\n");
  // The status file beside the metadata is what hides entry 5; its own text looks like that of any
  // other entry.
  WriteFileBytes(U8(hidden) + ".cloud-status", "Cloud unavailable: missing MP4");
  const std::vector<UnicodeString> cloud = {
      File("cloud/1.params", "CloudFileID=1\nCloudOriginalName=Song.mp4.params\nFileName=Song.mp4\n"),
      File("cloud/10.params", "CloudFileID=10\nCloudOriginalName=Other.mp4.params\nFileName=Other.mp4\n"),
      File("cloud/12.params", "CloudFileID=12\nCloudOriginalName=other.mp4.params\nFileName=Other.mp4\n"),
      File("cloud/11.params", "CloudFileID=11\nCloudOriginalName=Other.mp4.params\nFileName=Other.mp4\n"),
      // Flattened on the way up: its file name repairs the key, so the local Café wins.
      File("cloud/20.params", "CloudFileID=20\nCloudOriginalName=Caf_.mp4.params\nFileName=Café.mp4\n"),
      hidden,
      File("cloud/30.params", "CloudFileID=30\nCloudOriginalName=Lone.mp4.params\nFileName=Lone.mp4\n"),
      PathText(Dir / "cloud" / "missing.params"),
  };
  // The stale key must be gone afterwards: the list is replaced, not added to.
  std::vector<UnicodeString> keys{u"stale"};
  const std::vector<UnicodeString> merged = MergeVideoMetadata(local, cloud, keys);
  // IDs 10, 12 and 11 share one name when case is ignored. 12 wins although 11 comes after it, so
  // neither the first nor the last entry decides.
  EXPECT_EQ(Names(merged),
            (std::vector<std::string>{"Song.mp4.params", "Café.mp4.params", "12.params", "30.params"}));
  std::vector<std::string> keyNames;
  for (const UnicodeString& k : keys) keyNames.push_back(U8(k));
  // The keys follow the cloud list's order and keep their case, losers of the merge included. The
  // hidden and the missing file add none, and entry 20 appears under its repaired name.
  EXPECT_EQ(keyNames, (std::vector<std::string>{"Song.mp4.params", "Other.mp4.params", "other.mp4.params",
                                                "Other.mp4.params", "Café.mp4.params", "Lone.mp4.params"}));
}

TEST_F(VideoMerge, AvailabilityTextForDisplay) {
  const fs::path derived = Dir / "cache" / "derived" / "abc" / "a.mp3";
  WriteFileBytes(derived, "mp3");
  const UnicodeString pending =
      File("p.params", "PlaybackCached=true\nCloudAudioFile=" + derived.string() + "\n");
  // The derived audio exists without an .uploaded file beside it, which reads as an upload still
  // pending.
  EXPECT_EQ(CloudVideoAvailability(pending), u"Cloud ready locally; upload pending (automatic retry)");
  WriteFileBytes(derived.string() + ".uploaded", "verified|4|a.mp3|x");
  // With the .uploaded file there and no status file yet, nothing is known about the video.
  EXPECT_EQ(CloudVideoAvailability(pending), u"Cloud unchecked");
  WriteFileBytes(U8(pending) + ".cloud-status", "Cloud ready\n");
  // The status file's trailing line break is not part of the text shown.
  EXPECT_EQ(CloudVideoAvailability(pending), u"Cloud ready");
  EXPECT_FALSE(CloudVideoUnavailable(pending));
  WriteFileBytes(U8(pending) + ".cloud-status", "Cloud unavailable: x");
  EXPECT_TRUE(CloudVideoUnavailable(pending));
}

}  // namespace
}  // namespace zp::test
