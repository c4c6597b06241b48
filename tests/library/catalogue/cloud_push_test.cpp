// The catalogue push on the stand-in back end and FileService: every package of a metadata folder goes
// into the named library, companion files left out, each failure step told in the result.
#include <gtest/gtest.h>

#include <filesystem>

#include "catalogue_cloud_fixture.h"
#include "data/backend/tarn_login.h"
#include "library/catalogue/cloud_push.h"

namespace zp::test {
namespace {

namespace fs = std::filesystem;

class CloudPush : public CatalogueCloud {
 protected:
  void SetUp() override {
    CatalogueCloud::SetUp();
    Meta = Dir / "Videos" / "vmq_metadata";
    Syncer.reset(New<TCloudCatalogueSyncer>());
    Syncer->Options.MetadataPath = PathText(Meta) + u"/";
    Syncer->Options.LibraryName = u"Push Test";
  }
  void TearDown() override {
    Syncer = nullptr;
    CatalogueCloud::TearDown();
  }
  // A music video: its media above the metadata folder, its params in it.
  void Video(const std::string& name, Int64 seed) {
    WriteFileBytes(Dir / "Videos" / name,
                   std::string(3000 + static_cast<size_t>(seed), static_cast<char>('a' + seed)));
    WriteFileBytes(Meta / (name + ".params"), "Title=" + name + "\n");
  }
  std::vector<std::string> ReadyFiles() {
    std::vector<std::string> out;
    for (const auto& row : MasterLink
                               .Query("SELECT f.filename FROM wh_file f JOIN wh_library l ON l.whid = f.whid "
                                      "WHERE l.name = 'Push Test' AND f.status = 'ready' ORDER BY f.filename")
                               .Rows)
      out.push_back(row[0].value_or(""));
    return out;
  }

  fs::path Meta;
  TOwned<TCloudCatalogueSyncer> Syncer;
};

TEST_F(CloudPush, EveryPackageOfTheFolderGoesUpButCompanionFiles) {
  for (int i = 0; i < 3; ++i) Video("Clip" + std::to_string(i) + ".mp4", i);
  WriteFileBytes(Meta / "._Clip0.mp4.params", "junk");  // an AppleDouble companion
  TLogCapture once(u"CloudSyncLite: Processing file ");
  TCatalogueSyncResult r;
  Syncer->PushCatalogueWithSession(r, Session);
  EXPECT_TRUE(r.Success) << U8(r.ErrorMessage);
  EXPECT_EQ(r.TotalFiles, 3);
  EXPECT_EQ(r.Synced, 3);
  EXPECT_EQ(r.Failed, 0);
  ASSERT_EQ(once.Lines().size(), 1u);
  EXPECT_NE(U8(once.Lines()[0]).find("Processing file 0 of 3"), std::string::npos);
  EXPECT_EQ(ReadyFiles(), (std::vector<std::string>{"Clip0.mp4", "Clip0.mp4.params", "Clip1.mp4",
                                                    "Clip1.mp4.params", "Clip2.mp4", "Clip2.mp4.params"}));
  EXPECT_NE(Syncer->LibraryWHID, 0);
}

TEST_F(CloudPush, RefusedUploadsCountAsFailedAndTheOthersGoOn) {
  for (int i = 0; i < 2; ++i) Video("Clip" + std::to_string(i) + ".mp4", i);
  Files->RefusePutFileEnd = -1;
  TCatalogueSyncResult r;
  Syncer->PushCatalogueWithSession(r, Session);
  EXPECT_FALSE(r.Success);
  EXPECT_EQ(r.TotalFiles, 2);
  EXPECT_EQ(r.Synced, 0);
  EXPECT_EQ(r.Failed, 2);
  EXPECT_TRUE(ReadyFiles().empty());
}

TEST_F(CloudPush, EachFailedStepEndsThePushWithItsText) {
  struct TCase {
    const char* Name;
    std::function<void(TCloudCatalogueSyncer&)> Arrange;
    Int64 SessionID;
    const char16_t* Error;
  } cases[] = {
      {"a session the warehouse refuses", [](TCloudCatalogueSyncer&) {}, 999,
       u"FileService connection failed"},
      {"no such library of the user", [](TCloudCatalogueSyncer& s) { s.Options.LibraryID = 123456; }, Session,
       u"Library setup failed"},
  };
  for (const TCase& c : cases) {
    TOwned<TCloudCatalogueSyncer> s(New<TCloudCatalogueSyncer>());
    s->Options.MetadataPath = PathText(Meta) + u"/";
    c.Arrange(*s);
    TCatalogueSyncResult r;
    s->PushCatalogueWithSession(r, c.SessionID);
    EXPECT_FALSE(r.Success) << c.Name;
    EXPECT_EQ(r.ErrorMessage, c.Error) << c.Name;
  }
  TCatalogueSyncResult r;
  TOwned<TCloudCatalogueSyncer> unconnected(New<TCloudCatalogueSyncer>());
  unconnected->SyncCatalogue(r);
  EXPECT_EQ(r.ErrorMessage, u"Not connected to FileService");
}

TEST_F(CloudPush, SignInByEmailTakesTheSessionAndAWrongPasswordStopsThePush) {
  MasterLink.Execute(
      "CREATE TABLE user (userid BIGINT PRIMARY KEY, email VARCHAR(255) UNIQUE, password VARCHAR(255), "
      "nickname VARCHAR(40) UNIQUE)");
  MasterLink.Execute("INSERT INTO user VALUES (7, 'ann@example.org', " +
                     MasterLink.Literal(StringToUTF8(HashPassword(u"Secret-1", 2, 8 * 1024 * 1024))) +
                     ", 'Ann')");
  Syncer->MakeLogin = [this] {
    auto* login = New<TzpTarnLogin>();
    login->Settings.Endpoint = IntToStr(Server.Port());
    return login;
  };
  Video("Clip.mp4", 1);
  KJSess.Init();
  TCatalogueSyncResult r;
  Syncer->PushCatalogue(r, u"ann@example.org", u"wrong");
  EXPECT_FALSE(r.Success);
  EXPECT_EQ(r.ErrorMessage, u"Login failed");
  EXPECT_TRUE(ReadyFiles().empty());

  TLogCapture log(u"CatalogueSyncer: `ca`Logged in as Ann (user 7)");
  Syncer->PushCatalogue(r, u"ann@example.org", u"Secret-1");
  EXPECT_TRUE(r.Success) << U8(r.ErrorMessage);
  EXPECT_EQ(r.Synced, 1);
  EXPECT_EQ(KJSess.UserID(), User);
  EXPECT_EQ(KJSess.SessionID(), Syncer->SessionID);
  EXPECT_GT(Syncer->SessionID, 0);
  EXPECT_EQ(ReadyFiles(), (std::vector<std::string>{"Clip.mp4", "Clip.mp4.params"}));
  EXPECT_EQ(log.Lines().size(), 1u);
}

// A pooled client that connects binds the session with up to five retries: three refusals cost three
// retries and every entry still goes up; a warehouse that refuses every bind fails each connecting client
// after its sixth try, and the entries count as failed.
TEST_F(CloudPush, SessionBindRetriesFiveTimes) {
  struct TCase {
    int Refusals;
    LongInt Synced;
  } cases[] = {{3, 2}, {-1, 0}};
  int round = 0;
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Refusals);
    Drain();
    for (int i = 0; i < 2; ++i) Video("Bind" + std::to_string(round) + "-" + std::to_string(i) + ".mp4", i);
    ++round;
    TOwned<TCloudCatalogueSyncer> s(New<TCloudCatalogueSyncer>());
    s->Options.MetadataPath = PathText(Meta) + u"/";
    s->Options.LibraryName = u"Push Test";
    s->SessionID = Session;
    ASSERT_TRUE(s->ConnectToFileService());
    ASSERT_TRUE(s->SetupLibrary());
    TLogCapture retries(u"CloudSyncLite: WHSetSession failed, retrying... (");
    TLogCapture gaveUp(u"Failed to authenticate session after 5 retries");
    const size_t binds = Count(fnSetSession);
    Files->RefuseSessions = c.Refusals;
    TCatalogueSyncResult r;
    s->SyncCatalogue(r);
    Files->RefuseSessions = 0;
    EXPECT_EQ(r.Synced + r.Failed, r.TotalFiles);
    if (c.Refusals > 0) {
      EXPECT_EQ(r.Synced, r.TotalFiles);
      EXPECT_EQ(retries.Lines().size(), static_cast<size_t>(c.Refusals));
      EXPECT_TRUE(gaveUp.Lines().empty());
    } else {
      EXPECT_EQ(r.Synced, c.Synced);
      ASSERT_FALSE(gaveUp.Lines().empty());
      EXPECT_EQ(retries.Lines().size(), 5 * gaveUp.Lines().size());
      // Six tries for each client that gave up (the entries' own uploads may ask again).
      EXPECT_GE(Count(fnSetSession) - binds, 6 * gaveUp.Lines().size());
    }
  }
}

// A client that gave up binding is not handed to the next entry connected but unbound: the next push,
// with the warehouse answering again, connects and binds a client rather than having its upload
// refused first.
TEST_F(CloudPush, AClientThatCouldNotBindIsNotReusedUnbound) {
  Drain();
  Video("Unbound.mp4", 1);
  Syncer->SessionID = Session;
  ASSERT_TRUE(Syncer->ConnectToFileService());
  ASSERT_TRUE(Syncer->SetupLibrary());
  Files->RefuseSessions = 6;  // the first try and its five retries
  TCatalogueSyncResult r;
  Syncer->SyncCatalogue(r);
  EXPECT_EQ(r.Failed, 1);
  EXPECT_EQ(Files->RefuseSessions, 0);
  TLogCapture connecting(u"CloudSyncLite: Connecting client to ");
  TLogCapture refused(u"CloudSyncLite: WHPutFileStart returned false");
  Syncer->SyncCatalogue(r);
  EXPECT_EQ(connecting.Lines().size(), 1u);
  EXPECT_TRUE(refused.Lines().empty());
  EXPECT_EQ(r.Synced, 1);
  EXPECT_EQ(r.Failed, 0);
  EXPECT_EQ(ReadyFiles(), (std::vector<std::string>{"Unbound.mp4", "Unbound.mp4.params"}));
}

// Ten entries go up through at most two workers: each holds its own pooled client for its entry, so
// the pool, empty before, holds at most two clients afterwards.
TEST_F(CloudPush, TenEntriesUseAtMostTwoClientsAtOnce) {
  Drain();
  for (int i = 0; i < 10; ++i) Video("Pair" + std::to_string(i) + ".mp4", i);
  TLogCapture once(u"CloudSyncLite: Processing file ");
  TCatalogueSyncResult r;
  Syncer->PushCatalogueWithSession(r, Session);
  EXPECT_TRUE(r.Success) << U8(r.ErrorMessage);
  EXPECT_EQ(r.Synced, 10);
  EXPECT_GE(FileServiceClientPool()->PoolCount(), 1);
  EXPECT_LE(FileServiceClientPool()->PoolCount(), 2);
  EXPECT_EQ(once.Lines().size(), 1u);
}

TEST_F(CloudPush, EmptyOrMissingFolderIsUpToDate) {
  TLogCapture missing(u"`cc`Metadata path does not exist: ");
  TLogCapture upToDate(u"`ca`No files need syncing - all up to date!");
  TCatalogueSyncResult r;
  Syncer->PushCatalogueWithSession(r, Session);
  EXPECT_TRUE(r.Success);
  EXPECT_EQ(r.TotalFiles, 0);
  EXPECT_EQ(missing.Lines().size(), 1u);
  fs::create_directories(Meta);
  Syncer->PushCatalogueWithSession(r, Session);
  EXPECT_TRUE(r.Success);
  EXPECT_EQ(missing.Lines().size(), 1u);
  EXPECT_EQ(upToDate.Lines().size(), 2u);
}

}  // namespace
}  // namespace zp::test
