// The upload outbox: queuing decisions, receipts as proof, the ticket's states and the retry walk.
#include <gtest/gtest.h>

#include <set>

#include "foundation/base/sysutils.h"
#include "foundation/threads/managed_thread.h"
#include "library/cloud/cloud_cache.h"
#include "library/cloud/cloud_routines.h"
#include "support/fake_cloud_source.h"
#include "support/test_env.h"
#include "cloud_test_util.h"

namespace zp {
namespace {

using test::FakeCloudSource;
namespace fs = std::filesystem;

struct TOutboxFixture {
  fs::path Root = test::MakeTempDir("outbox-cache");
  fs::path Music = test::MakeTempDir("music");
  FakeCloudSource Source;
  TCloudUploadProgress Progress;
  TCloudKeySet Keys;
  TCloudLibraryCache Cache{test::PathText(Root), 1, &Source};
  fs::path Song = Music / "Song.mp3";
  std::string Bytes = test::PatternBytes(300000, 60);
  UnicodeString Sum = MD5Bytes(Bytes.data(), Bytes.size());

  TOutboxFixture() {
    Cache.UploadProgress = &Progress;
    Cache.CloudKeys = &Keys;
    test::WriteFileBytes(Song, Bytes);
  }
  UnicodeString SongPath() const { return test::PathText(Song); }
  std::vector<std::string> Tickets() const { return test::FilesBelow(Root / "outbox"); }
  void Touch(const fs::path& p, int secondsLater) {
    fs::last_write_time(p, fs::last_write_time(Song) + std::chrono::seconds(secondsLater));
  }
};

TEST(CloudOutbox, QueueProcessAndTheReceiptAsProof) {
  TOutboxFixture f;
  const UnicodeString ticket = f.Cache.QueueUpload(5, f.SongPath(), u"Karaoke/Song.mp3");
  EXPECT_EQ(ticket, test::PathText(f.Root) + u"/outbox/5/" + f.Sum + u"/Song.mp3.upload");
  EXPECT_EQ(test::ReadFileBytes(U8(ticket)), "Library=5\nPath=" + f.Song.string() +
                                                 "\nName=Song.mp3\nChecksum=" + U8(f.Sum) +
                                                 "\nStamp=" + U8(FileStamp(f.SongPath())) + "\n");
  EXPECT_EQ(f.Progress.GetCurrent(), u"checking Song.mp3");

  EXPECT_TRUE(f.Cache.ProcessTicket(ticket));
  ASSERT_EQ(f.Source.UploadCalls().size(), 1u);
  EXPECT_EQ(f.Source.UploadCalls()[0].Checksum, f.Sum);
  EXPECT_EQ(test::ReadFileBytes(f.Song.string() + ".uploaded"), "verified|5|Song.mp3|" + U8(f.Sum));
  EXPECT_EQ(f.Tickets(), std::vector<std::string>{});
  EXPECT_EQ(f.Progress.Verified.load(), 1);
  EXPECT_EQ(f.Progress.Uploaded.load(), 1);
  EXPECT_EQ(f.Progress.BytesUploaded.load(), 300000);
  EXPECT_TRUE(f.Cache.ProcessTicket(ticket));  // already finished: nothing more is sent
  EXPECT_EQ(f.Source.UploadCalls().size(), 1u);

  // A receipt newer than the file, with this library's prefix and a key in the cloud set, is proof
  // enough: the file is not even read.
  f.Keys.insert(CloudKey(f.Sum, u"Song.mp3"));
  f.Touch(f.Song.string() + ".uploaded", 5);
  f.Progress.SetCurrent(u"");
  EXPECT_EQ(f.Cache.QueueUpload(5, f.SongPath(), u"Song.mp3"), u"");
  EXPECT_EQ(f.Progress.GetCurrent(), u"");
  EXPECT_EQ(f.Progress.InSync.load(), 1);
  // Another library's prefix is never proof; a recheck always reads the file.
  EXPECT_NE(f.Cache.QueueUpload(6, f.SongPath(), u"Song.mp3"), u"");
  EXPECT_EQ(f.Progress.GetCurrent(), u"checking Song.mp3");
  f.Progress.SetCurrent(u"");
  EXPECT_NE(f.Cache.QueueUpload(5, f.SongPath(), u"Song.mp3", true), u"");
  EXPECT_EQ(f.Progress.GetCurrent(), u"checking Song.mp3");
  // A verified copy the cloud no longer holds is sent again.
  f.Keys.clear();
  test::TLogCapture log(u"[CLOUD] verified copy missing from the cloud; uploading again name=Song.mp3");
  f.Touch(f.Song.string() + ".uploaded", -5);
  EXPECT_NE(f.Cache.QueueUpload(5, f.SongPath(), u"Song.mp3"), u"");
  EXPECT_EQ(log.Lines().size(), 1u);
}

// What a receipt beside the file proves: only a regular file, not older than the file, naming this
// library and a checksum the cloud holds, spares reading the file (a BOM and a line end are allowed).
TEST(CloudOutbox, ReceiptAsProofTable) {
  struct TCase {
    const char* Name;
    std::string Text;
    int SecondsLater;  // the receipt's time against the file's
    bool Folder;       // a folder stands where the receipt should be
    bool Proof;
  } cases[] = {
      {"newer", "verified|5|Song.mp3|@", 5, false, true},
      {"same time", "verified|5|Song.mp3|@", 0, false, true},
      {"with BOM and line end", "\xEF\xBB\xBFverified|5|Song.mp3|@\n", 5, false, true},
      {"older than the file", "verified|5|Song.mp3|@", -5, false, false},
      {"another checksum", "verified|5|Song.mp3|0123456789abcdef0123456789abcdef", 5, false, false},
      {"empty", "", 5, false, false},
      {"a folder", "", 5, true, false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TOutboxFixture f;
    f.Keys.insert(CloudKey(f.Sum, u"Song.mp3"));
    const fs::path receipt = f.Song.string() + ".uploaded";
    if (c.Folder) {
      fs::create_directories(receipt);
    } else {
      std::string text = c.Text;
      if (const size_t at = text.find('@'); at != std::string::npos) text.replace(at, 1, U8(f.Sum));
      test::WriteFileBytes(receipt, text);
    }
    f.Touch(receipt, c.SecondsLater);
    f.Cache.QueueUpload(5, f.SongPath(), u"Song.mp3");
    // Without proof the file is read for its checksum.
    EXPECT_EQ(f.Progress.GetCurrent(), c.Proof ? u"" : u"checking Song.mp3");
    if (c.Proof) {
      EXPECT_EQ(f.Progress.InSync.load(), 1);
    }
    // The caller's status of the file decides the same way, and is what counts: a status that says
    // the file changed after the receipt is no proof.
    fsys::TFileStatus st;
    ASSERT_TRUE(fsys::Stat(f.Song.string(), st));
    f.Progress.SetCurrent(u"");
    f.Cache.QueueUpload(5, f.SongPath(), u"Song.mp3", false, st);
    EXPECT_EQ(f.Progress.GetCurrent(), c.Proof ? u"" : u"checking Song.mp3");
    st.Modified.Seconds += 60;
    f.Progress.SetCurrent(u"");
    f.Cache.QueueUpload(5, f.SongPath(), u"Song.mp3", false, st);
    EXPECT_EQ(f.Progress.GetCurrent(), u"checking Song.mp3");
  }
}

TEST(CloudOutbox, PersonalSongs) {
  TOutboxFixture f;
  f.Source.Owners[f.SongPath()] = 2;  // another DJ's song folder
  EXPECT_EQ(f.Cache.QueueUpload(5, f.SongPath(), u"Song.mp3"), u"");
  EXPECT_FALSE(fs::exists(f.Root / "outbox"));

  f.Source.Owners[f.SongPath()] = 1;
  const UnicodeString ticket = f.Cache.QueueUpload(5, f.SongPath(), u"Song.mp3");
  EXPECT_EQ(ticket, test::PathText(f.Root) + u"/outbox/personal-1/" + f.Sum + u"/Song.mp3.upload");
  EXPECT_NE(test::ReadFileBytes(U8(ticket)).find("Library=0\nOwner=1\n"), std::string::npos);
  EXPECT_FALSE(f.Cache.ProcessTicket(ticket));  // no personal library yet: held
  EXPECT_TRUE(fs::exists(U8(ticket)));
  f.Source.PersonalLibraries[1] = 77;
  EXPECT_TRUE(f.Cache.ProcessTicket(ticket));
  EXPECT_EQ(f.Source.UploadCalls().back().WHID, 77);
  EXPECT_EQ(test::ReadFileBytes(f.Song.string() + ".uploaded"), "verified|personal-1|Song.mp3|" + U8(f.Sum));

  // The folder now belongs to someone else: the ticket is dropped.
  const UnicodeString again = f.Cache.QueueUpload(5, f.SongPath(), u"Song.mp3", true);
  f.Source.Owners[f.SongPath()] = 2;
  test::TLogCapture log(u"[CLOUD] upload dropped, another DJ's personal song: ");
  EXPECT_TRUE(f.Cache.ProcessTicket(again));
  EXPECT_EQ(log.Lines().size(), 1u);
  EXPECT_EQ(f.Tickets(), std::vector<std::string>{});
}

TEST(CloudOutbox, ChangedSourcesAndFailedAttempts) {
  TOutboxFixture f;
  f.Source.Session = 4711;
  // Same content, new size-and-time stamp: the checksum still matches, so it uploads.
  UnicodeString ticket = f.Cache.QueueUpload(5, f.SongPath(), u"Song.mp3");
  f.Touch(f.Song, 60);
  EXPECT_TRUE(f.Cache.ProcessTicket(ticket));

  // Changed content: pending with its reason, counted as a retry.
  ticket = f.Cache.QueueUpload(5, f.SongPath(), u"Song.mp3", true);
  test::WriteFileBytes(f.Song, f.Bytes + "changed");
  EXPECT_FALSE(f.Cache.ProcessTicket(ticket));
  const std::string pending = test::ReadFileBytes(U8(ticket));
  EXPECT_NE(pending.find("LastError=Backup source changed or disappeared\n"), std::string::npos) << pending;
  EXPECT_EQ(pending.substr(0, 9), "Checksum=");  // saved in the list's sorted order
  EXPECT_EQ(f.Progress.Retry.load(), 1);

  // The changed file is queued again: the walk uploads the new ticket and drops the superseded one.
  f.Touch(f.Song, 120);
  const UnicodeString newer = f.Cache.QueueUpload(5, f.SongPath(), u"Song.mp3");
  fs::last_write_time(U8(newer), fs::last_write_time(U8(ticket)) + std::chrono::seconds(1));
  f.Cache.RetryUploads();
  EXPECT_EQ(f.Tickets(), std::vector<std::string>{});
  EXPECT_EQ(f.Source.UploadCalls().back().Checksum, MD5File(f.SongPath()));
  EXPECT_EQ(f.Progress.Tickets.load(), 2);

  // A back-end failure is kept with the session id redacted.
  f.Source.UploadError = u"KVNX Error: session 4711 refused";
  ticket = f.Cache.QueueUpload(5, f.SongPath(), u"Song.mp3", true);
  test::TLogCapture log(
      u"[CLOUD] upload pending name=Song.mp3 reason=KVNX Error: session [redacted-session] refused");
  EXPECT_FALSE(f.Cache.ProcessTicket(ticket));
  EXPECT_EQ(log.Lines().size(), 1u);
  EXPECT_NE(
      test::ReadFileBytes(U8(ticket)).find("LastError=KVNX Error: session [redacted-session] refused\n"),
      std::string::npos);
  f.Source.UploadError.clear();

  // A zero checksum is replaced by the file's own before the upload.
  const std::string zero =
      "Library=5\nPath=" + f.Song.string() + "\nName=Song.mp3\nChecksum=" + std::string(32, '0') + "\n";
  test::WriteFileBytes(U8(ticket), zero);
  EXPECT_TRUE(f.Cache.ProcessTicket(ticket));
  EXPECT_EQ(f.Source.UploadCalls().back().Checksum, MD5File(f.SongPath()));

  // A ticket whose source is gone can never finish: dropped.
  ticket = f.Cache.QueueUpload(5, f.SongPath(), u"Song.mp3", true);
  fs::remove(f.Song);
  EXPECT_TRUE(f.Cache.ProcessTicket(ticket));
  EXPECT_EQ(f.Tickets(), std::vector<std::string>{});
}

TEST(CloudOutbox, OneBadTicketNeverStopsTheWalk) {
  TOutboxFixture f;
  const fs::path other = f.Music / "Other.mp3";
  test::WriteFileBytes(other, test::PatternBytes(1000, 61));
  const UnicodeString bad = f.Cache.QueueUpload(5, test::PathText(other), u"Other.mp3");
  const UnicodeString good = f.Cache.QueueUpload(5, f.SongPath(), u"Song.mp3");
  f.Source.OwnerLookupFails.insert(test::PathText(other));
  test::TLogCapture log(u"[CLOUD] unreadable upload ticket ");
  f.Cache.RetryUploads();
  EXPECT_EQ(log.Lines().size(), 1u);
  EXPECT_FALSE(fs::exists(U8(good)));  // processed although the other one failed
  EXPECT_TRUE(fs::exists(U8(bad)));
  EXPECT_EQ(f.Progress.Tickets.load(), 2);

  // At shutdown the walk stops: the tickets stay for the next start.
  f.Source.OwnerLookupFails.clear();
  const Int64 uploads = static_cast<Int64>(f.Source.UploadCalls().size());
  ApplicationShutdown = true;
  f.Cache.RetryUploads();
  ApplicationShutdown = false;
  EXPECT_EQ(static_cast<Int64>(f.Source.UploadCalls().size()), uploads);
  EXPECT_TRUE(fs::exists(U8(bad)));
}

}  // namespace
}  // namespace zp
