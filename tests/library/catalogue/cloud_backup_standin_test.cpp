// The local backup end to end on the stand-in back end and FileService, through the catalogue's cloud
// source: a pass over a generated library uploads each song once, and the next pass, with nothing
// changed, uploads nothing and reads no media file (the cloud's list of ready files, read from the
// warehouse table, and the receipts decide).
#include <gtest/gtest.h>

#include <filesystem>

#include "catalogue_cloud_fixture.h"
#include "library/catalogue/cloud_backup.h"
#include "library/catalogue/cloud_sync_source.h"
#include "library/sources/watcher_state.h"

namespace zp::test {
namespace {

namespace fs = std::filesystem;

class CloudBackupStandIn : public CatalogueCloud {
 protected:
  void SetUp() override {
    CatalogueCloud::SetUp();
    KJSess.SetUserID(User);  // signed in (LoggedIn)
    InstallCatalogueCloudHooks(Cat);
    SetBackupWait([](Int64) {
      Sleep(1);
      return true;
    });
    Karaoke = AddLibrary(User, "Karaoke");
    APPut(u"cloud_karaoke_library_id", IntToStr(Karaoke));
    APPut(u"cloud_video_library_id", IntToStr(AddLibrary(User, "Videos")));
    APPut(u"media_path", PathText(Dir / "Videos") + u"/");
    APPut(u"cloud_sync_threads", u"4");
  }
  void TearDown() override {
    SetBackupWait({});
    SetCatalogueCloudHooks({});
    CatalogueCloud::TearDown();
  }
  void Pass() {
    auto done = std::make_shared<std::atomic<bool>>(false);
    InBackground([this, done] {
      BackupLocalLibraries(*Cat);
      *done = true;
    });
    ASSERT_TRUE(WaitUntil([&] { return done->load(); }));
  }
  std::vector<std::string> ReadyFiles() {
    std::vector<std::string> out;
    for (const auto& row : MasterLink
                               .Query("SELECT filename FROM wh_file WHERE status = 'ready' AND whid = " +
                                      std::to_string(Karaoke) + " ORDER BY filename")
                               .Rows)
      out.push_back(row[0].value_or(""));
    return out;
  }

  Int64 Karaoke = 0;
};

TEST_F(CloudBackupStandIn, SecondPassOverAnUnchangedLibraryUploadsNothingAndReadsNoMedia) {
  const fs::path media = Dir / "Karaoke";
  for (int i = 0; i < 6; ++i) {
    const std::string stem = "song" + std::to_string(i);
    WriteFileBytes(media / (stem + ".cdg"),
                   std::string(2400 + static_cast<size_t>(i), static_cast<char>('A' + i)));
    WriteFileBytes(media / (stem + ".mp3"),
                   std::string(1800 + static_cast<size_t>(i), static_cast<char>('a' + i)));
    WriteFileBytes(Dir / "params" / "0" / (std::to_string(10 + i) + ".params"),
                   "BaseDir=" + media.string() + "\nRelativeFileName=" + stem + ".cdg\nTitle=" + stem + "\n");
  }
  TLogCapture listed(u"[CLOUD] backup pass: ");
  Pass();
  const std::vector<std::string> first = ReadyFiles();
  ASSERT_EQ(first.size(), 18u);  // each song's .cdg, .mp3 and metadata copy, once
  const size_t puts = Count(fnPutFileEnd);
  EXPECT_EQ(puts, 18u);
  ASSERT_FALSE(listed.Lines().empty());
  EXPECT_EQ(U8(listed.Lines()[0]), "[CLOUD] backup pass: 0 files in the cloud");

  // New content under the old times: a pass that read a media file would see another checksum.
  for (const auto& e : fs::directory_iterator(media)) {
    if (e.path().extension() == ".uploaded") continue;
    const auto time = fs::last_write_time(e.path());
    WriteFileBytes(e.path(), std::string(fs::file_size(e.path()), 'z'));
    fs::last_write_time(e.path(), time);
  }
  listed.Clear();
  Pass();
  EXPECT_EQ(Count(fnPutFileEnd), puts);
  EXPECT_EQ(ReadyFiles(), first);
  ASSERT_FALSE(listed.Lines().empty());
  EXPECT_EQ(U8(listed.Lines()[0]), "[CLOUD] backup pass: 18 files in the cloud");
  EXPECT_EQ(Cat->UploadProgress.InSync.load(), 18);
  EXPECT_EQ(Cat->UploadProgress.Verified.load(), 0);
}

}  // namespace
}  // namespace zp::test
