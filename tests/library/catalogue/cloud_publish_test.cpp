// Publishing a track's params and its generated files over a fake cloud source: what is queued under
// which library and name, what is never published, the one retry walk a burst of publishes queues, and
// fetching a sidecar another computer published.
#include <gtest/gtest.h>

#include <filesystem>

#include "foundation/config/app_params.h"
#include "foundation/objects/named_locks.h"
#include "library/catalogue/catalogue_media.h"
#include "library/catalogue/cloud_publish.h"
#include "library/catalogue/cloud_sync_test_util.h"
#include "library/cloud/cloud_test_util.h"

namespace zp::test {
namespace {

namespace fs = std::filesystem;

class CloudPublish : public CloudSyncFixture {
 protected:
  void TearDown() override {
    // The walks use this test's source: none may outlive it.
    EXPECT_TRUE(WaitUntil([] { return CloudUploadRetryIdle(); }));
    CloudSyncFixture::TearDown();
  }
  fs::path Entry(const std::string& name, const std::string& text) {
    const fs::path p = Dir / "params" / name;
    WriteFileBytes(p, text);
    return p;
  }
  // The outbox's tickets (a walk may remove them meanwhile: a vanished entry is passed over).
  std::vector<std::string> Tickets() {
    std::vector<std::string> out;
    std::error_code ec;
    const fs::path outbox = fs::path(U8(CloudCacheRoot())) / "outbox";
    for (auto it = fs::recursive_directory_iterator(outbox, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec))
      if (it->path().extension() == ".upload") out.push_back(it->path().lexically_relative(outbox).string());
    return out;
  }
  // Waits until the retry walks have uploaded n files.
  bool UploadsReach(size_t n) {
    return WaitUntil([&] { return Fake.UploadCalls().size() >= n && Tickets().empty(); });
  }
};

TEST_F(CloudPublish, ParamsGoUpOnceThroughOneRetryWalk) {
  const fs::path p = Entry("100.params", "Title=A\nRemaster=2\nCloudFileID=0\nSourceID=0\n");
  TLogCapture queued(u"[CLOUD] params queued for upload: ");
  const LongInt walks = CloudUploadRetryWalks();
  PublishTrackParams(U(p), true);
  ASSERT_EQ(queued.Lines().size(), 1u);
  EXPECT_NE(U8(queued.Lines()[0]).find("-> whid=1 100.params"), std::string::npos);
  ASSERT_TRUE(UploadsReach(1));
  ASSERT_TRUE(WaitUntil([&] { return CloudUploadRetryWalks() == walks + 1; }));
  const auto up = Fake.UploadCalls()[0];
  EXPECT_EQ(up.WHID, 1);
  EXPECT_EQ(U8(up.Name), "100.params");
  EXPECT_EQ(ReadFileBytes(U8(up.Path)), "FileName=100\nRemaster=2\nTitle=A\n");

  // Unchanged params: the receipt proves the same text in the cloud, no ticket and no walk.
  PublishTrackParams(U(p), true);
  EXPECT_EQ(queued.Lines().size(), 1u);
  EXPECT_TRUE(Tickets().empty());
  EXPECT_EQ(CloudUploadRetryWalks(), walks + 1);
  EXPECT_EQ(Fake.UploadCalls().size(), 1u);
}

TEST_F(CloudPublish, CloudEntryGoesToItsOwnLibraryUnderItsOriginalName) {
  const fs::path p = Entry("cloud.params",
                           "CloudFileID=77\nCloudWHID=9\nCloudOriginalName=Artist - Song.cdg.params\n"
                           "paramfileid=4000000000000077\nCloudMetadataChecksum=abc\nStems=on\n");
  PublishTrackParams(U(p), true);
  ASSERT_TRUE(UploadsReach(1));
  const auto up = Fake.UploadCalls()[0];
  EXPECT_EQ(up.WHID, 9);
  EXPECT_EQ(U8(up.Name), "Artist - Song.cdg.params");
  // Only the portable keys go up: no cloud identity, no catalogue id.
  EXPECT_EQ(ReadFileBytes(U8(up.Path)), "FileName=Artist - Song.cdg\nStems=on\n");
}

TEST_F(CloudPublish, NothingIsPublishedWithoutASessionAFileOrALibrary) {
  const LongInt theirs = AddSongSource(PathText(Dir / "Theirs"), 96, 99, u"Other DJ", u"Theirs", false);
  struct TCase {
    const char* Name;
    std::string Text;
    bool SignedIn;
    bool NoGeneratedFiles;  // generated files are published for pending or unnamed entries
  } cases[] = {
      {"pending cloud metadata", "CloudMetadataPending=true\nTitle=A\n", true, false},
      {"a cloud entry without library and name", "CloudFileID=5\nTitle=A\n", true, false},
      {"another user's song folder", "SourceID=" + std::to_string(theirs) + "\n", true, true},
      {"nobody signed in", "Title=A\n", false, true},
  };
  TLogCapture queued(u"[CLOUD] params queued for upload: ");
  for (const TCase& c : cases) {
    const fs::path p = Entry("x.params", c.Text);
    if (!c.SignedIn) KJSess.SetSessionID(0);
    PublishTrackParams(U(p), true);
    if (c.NoGeneratedFiles) PublishGeneratedFile(U(p), U(p), true, u".hue");
    EXPECT_TRUE(queued.Lines().empty()) << c.Name;
    EXPECT_TRUE(Tickets().empty()) << c.Name;
    SignIn(User, Session);
  }
  PublishTrackParams(U(Dir / "missing.params"), true);
  EXPECT_TRUE(Tickets().empty());
}

TEST_F(CloudPublish, GeneratedFilesAreNamedLikeTheTrackWithTheirExtension) {
  const fs::path local = Entry("Clip.mp4.params", "Title=Clip\n");
  const fs::path cloud =
      Entry("c.params", "CloudFileID=8\nCloudWHID=12\nCloudOriginalName=Remote.avi.params\n");
  const fs::path empty = Dir / "gen" / "empty.hue";
  WriteFileBytes(empty, "");
  WriteFileBytes(Dir / "gen" / "clip.hue", "hue");
  WriteFileBytes(Dir / "gen" / "stems.json", "{}");
  WriteFileBytes(Dir / "gen" / "vocals.mp3", "mp3");

  PublishGeneratedFile(U(local), U(empty), false, u"");  // empty: never published
  EXPECT_TRUE(Tickets().empty());
  PublishGeneratedFile(U(local), U(Dir / "gen" / "clip.hue"), false, u"");
  PublishGeneratedFile(U(local), U(Dir / "gen" / "vocals.mp3"), false, u".stem-vocals.mp3");
  PublishGeneratedFile(U(cloud), U(Dir / "gen" / "stems.json"), false, u"");
  ASSERT_TRUE(UploadsReach(3));
  std::vector<std::string> names = Uploads();
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names,
            (std::vector<std::string>{"12|Remote.avi.json", "4|Clip.mp4.hue", "4|Clip.mp4.stem-vocals.mp3"}));
}

TEST_F(CloudPublish, TenPublishesWhileAWalkIsQueuedStartOnlyOneFurtherWalk) {
  // The running walk waits at the outbox lock; the walk queued behind it waits for the resource.
  const UnicodeString outboxLock = u"cloud-cache-uploads:" + CloudCacheRoot();
  GNamedLocks->GetLock(outboxLock);
  const LongInt walks = CloudUploadRetryWalks();
  PublishTrackParams(U(Entry("0.params", "Title=0\n")), true);
  ASSERT_TRUE(WaitUntil([&] { return CloudUploadRetryWalks() == walks + 1; }));
  for (int i = 1; i <= 10; ++i)
    PublishTrackParams(U(Entry(std::to_string(i) + ".params", "Title=" + std::to_string(i) + "\n")), true);
  GNamedLocks->ReleaseLock(outboxLock);
  ASSERT_TRUE(UploadsReach(11));
  ASSERT_TRUE(WaitUntil([&] { return CloudUploadRetryWalks() == walks + 2; }));
  // A further publish finds no walk queued and queues one again.
  PublishTrackParams(U(Entry("11.params", "Title=11\n")), true);
  ASSERT_TRUE(UploadsReach(12));
  ASSERT_TRUE(WaitUntil([&] { return CloudUploadRetryWalks() == walks + 3; }));
}

TEST_F(CloudPublish, SidecarOfTheCloudIsFetchedIntoTheTarget) {
  const fs::path p = Entry("s.params", "CloudFileID=3\nCloudWHID=9\nCloudOriginalName=Song.cdg.params\n");
  const std::string bytes = PatternBytes(5000, 3);
  Fake.AddFile(CloudEntry(501, 9, bytes, u"Song.cdg.stems.json"), bytes);
  const fs::path target = Dir / "stems" / "deck1" / "song.stems.json";
  EXPECT_TRUE(ResolveTrackSidecar(U(p), u".stems.json", U(target)));
  EXPECT_TRUE(ReadFileBytes(target) == bytes);
  EXPECT_FALSE(fs::exists(target.string() + ".part"));
  EXPECT_FALSE(ResolveTrackSidecar(U(p), u".hue", U(Dir / "stems" / "song.hue")));
  EXPECT_FALSE(fs::exists(Dir / "stems" / "song.hue"));
}

}  // namespace
}  // namespace zp::test
