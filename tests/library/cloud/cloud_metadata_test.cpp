// Mirrored metadata files and the library sync: unchanged entries skipped, pending entries, errors.
#include <gtest/gtest.h>

#include "foundation/base/sysutils.h"
#include "foundation/config/name_value_list.h"
#include "library/cloud/cloud_cache.h"
#include "library/cloud/cloud_progress.h"
#include "library/cloud/cloud_routines.h"
#include "support/fake_cloud_source.h"
#include "support/test_env.h"
#include "cloud_test_util.h"

namespace zp {
namespace {

using test::FakeCloudSource;
using test::MessageOf;
namespace fs = std::filesystem;

// Size and checksum belong to no real content. That does for entries whose text comes with the
// page through Source.Texts; fetching the file itself cannot succeed with them.
TCloudLibraryFile MetaEntry(Int64 id, const UnicodeString& name, Int64 whid = 5) {
  TCloudLibraryFile e;
  e.FileID = id;
  e.WHID = whid;
  e.Name = name;
  e.Size = 40;
  e.Checksum = u"0123456789ABCDEF0123456789ABCDEF";
  e.Version = u"1";
  return e;
}

struct TSyncFixture {
  fs::path Root = test::MakeTempDir("meta");
  FakeCloudSource Source;
  TCloudReadProgress Progress;
  // The source reports into the fixture's Progress, where a test can read how many entries were
  // found cached.
  TSyncFixture() { Source.Progress = &Progress; }
  LongInt Sync(LongInt& written, LongInt& pending, bool force = false) {
    // Each sync gets a new cache object, so whatever lets a later sync skip an entry must come
    // from the files below Root and not from memory. The counters are copied out because the
    // object ends with the call.
    TCloudLibraryCache cache(test::PathText(Root), 1, &Source);
    const LongInt n = cache.SyncLibrary(5, force);
    written = cache.MetadataWritten;
    pending = cache.MetadataPending;
    return n;
  }
  // Reads the mirrored file straight from disk, so the checks see what was written and not what a
  // cache object believes.
  TOwned<TNameValuePairList> File(Int64 id) {
    auto list = NewOwned<TNameValuePairList>();
    list->LoadFromString(UTF8ToString(test::ReadFileBytes(U8(CloudMetadataPath(test::PathText(Root), id)))),
                         false);
    return list;
  }
};

TEST(CloudMetadataSync, UnchangedLibrariesWriteNothing) {
  TSyncFixture f;
  // Seven entries at three to a page take three pages, so the sync has to move its cursor on.
  f.Source.PageSize = 3;
  for (Int64 i = 0; i < 7; ++i) {
    const TCloudLibraryFile e = MetaEntry(100 + i, u"Songs/Song " + IntToStr(i) + u".params");
    f.Source.AddListing(e);
    // The first text has no title and carries names that the sync must drop instead of taking them
    // over from the library; the others are plain.
    f.Source.Texts[e.FileID] = i == 0 ? u"Artist=A\nSourceID=9\nCloudAudioFile=x.mp3\nPlaybackCached=True\n"
                                      : u"Title=Title " + IntToStr(i) + u"\nArtist=A\n";
  }
  LongInt written = 0, pending = 0;
  EXPECT_EQ(f.Sync(written, pending), 7);
  EXPECT_EQ(written, 7);
  auto first = f.File(100);
  EXPECT_EQ(first->GetItemEx(u"Title", u""), u"Song 0");  // the leaf without its extension
  EXPECT_FALSE(first->Has(u"SourceID"));
  EXPECT_FALSE(first->Has(u"CloudAudioFile"));
  EXPECT_FALSE(first->Has(u"PlaybackCached"));
  EXPECT_EQ(first->GetItemEx(u"paramfileid", u""), u"4000000000000100");
  EXPECT_EQ(first->GetItemEx(u"CloudUserID", u""), u"1");
  EXPECT_EQ(first->GetItemEx(u"CloudMetadataPending", u""), u"False");
  EXPECT_EQ(f.File(103)->GetItemEx(u"Title", u""), u"Title 3");
  TCloudLibraryCache reader(test::PathText(f.Root), 1, &f.Source);
  const auto index = reader.MetadataFiles(5);
  ASSERT_EQ(index.size(), 7u);
  EXPECT_EQ(index[0], CloudMetadataPath(test::PathText(f.Root), 100));

  // Again, again with the checksums in lower case, and again without the versions file: every entry
  // is cached, nothing is written or fetched.
  const Int64 populates = f.Source.Populates.load();
  const auto indexTime = fs::last_write_time(f.Root / "library-5.index");
  const auto versionsTime = fs::last_write_time(f.Root / "library-5.versions");
  for (int round = 0; round < 3; ++round) {
    if (round == 1) {
      f.Source.ClearListing(5);
      for (Int64 i = 0; i < 7; ++i) {
        TCloudLibraryFile e = MetaEntry(100 + i, u"Songs/Song " + IntToStr(i) + u".params");
        // The same checksum in other letters must not look like a new version, or the whole
        // library would be fetched again.
        e.Checksum = LowerCase(e.Checksum);
        f.Source.AddListing(e);
      }
    }
    // With the versions file gone, the sync has to find out from what else lies below Root that
    // its entries are current.
    if (round == 2) fs::remove(f.Root / "library-5.versions");
    // A new stage has to start the count again: each round expects 7 cached entries, not 7 more
    // than the round before.
    f.Progress.BeginStage(u"Karaoke", u"checking metadata", 7);
    EXPECT_EQ(f.Sync(written, pending), 7);
    EXPECT_EQ(written, 0) << round;
    EXPECT_EQ(f.Progress.Snapshot().Cached, 7) << round;
    // The index and the versions file are not written again while they hold the same.
    EXPECT_EQ(fs::last_write_time(f.Root / "library-5.index"), indexTime) << round;
    // Only the first round can compare this file's time: the second lists the checksums in another
    // spelling, and the third has deleted the file.
    if (round == 0) {
      EXPECT_EQ(fs::last_write_time(f.Root / "library-5.versions"), versionsTime);
    }
  }
  EXPECT_EQ(f.Source.Populates.load(), populates);
}

TEST(CloudMetadataSync, AMissingMetadataFileIsFetchedAgain) {
  TSyncFixture f;
  for (Int64 i = 0; i < 3; ++i) {
    const TCloudLibraryFile e = MetaEntry(1998 + i, u"Song " + IntToStr(i) + u".params");  // two folders
    f.Source.AddListing(e);
    f.Source.Texts[e.FileID] = u"Title=T\n";
  }
  LongInt written = 0, pending = 0;
  EXPECT_EQ(f.Sync(written, pending), 3);
  EXPECT_EQ(written, 3);
  const std::string gone = U8(CloudMetadataPath(test::PathText(f.Root), 2000));
  fs::remove(gone);
  // The listing has not changed, so only the absence of the file itself can tell the sync that
  // entry 2000 must be written again. The other two are left alone, hence 1 written.
  EXPECT_EQ(f.Sync(written, pending), 3);
  EXPECT_EQ(written, 1);
  EXPECT_TRUE(fs::exists(gone));
}

TEST(CloudMetadataSync, PendingEntries) {
  TSyncFixture f;
  // The same number stands in the error text of the script below. The error is stored in a
  // metadata file on disk, so the session id has to be replaced before it gets there.
  f.Source.Session = 4711;
  // No text on the page: the entry's own file is fetched through the cache. "transient" fails with a
  // back-end error that carries the session id, "permanent" with content that fails its checksum.
  const std::string text = "Title=Fetched\nArtist=B\n";
  const TCloudLibraryFile transient = test::CloudEntry(201, 5, text, u"transient.params");
  TCloudLibraryFile permanent = MetaEntry(202, u"permanent.params");
  // The stored content is empty and so has the listed size of 0, but its checksum cannot be the
  // one listed. The failure is in the content, and trying again would not help.
  permanent.Size = 0;
  permanent.Checksum = u"ffffffffffffffffffffffffffffffff";
  f.Source.AddListing(transient);
  f.Source.AddListing(permanent);
  f.Source.AddFile(transient, text);
  f.Source.AddFile(permanent, "");
  // The check for bytes beyond the listed size fails for "transient" while failing is set.
  std::atomic<bool> failing{true};
  f.Source.Script = [&](const FakeCloudSource::TReadCall& c) {
    if (c.FileID == 201 && failing && c.Offset == transient.Size)
      return FakeCloudSource::TReply{FakeCloudSource::rkFail, u"KVNX Error: session 4711 expired"};
    // A default reply leaves the read to the fake's normal answer, so the bytes of the file itself
    // still arrive.
    return FakeCloudSource::TReply();
  };
  LongInt written = 0, pending = 0;
  f.Sync(written, pending);
  EXPECT_EQ(pending, 2);
  EXPECT_EQ(f.File(201)->GetItemEx(u"CloudMetadataError", u""),
            u"KVNX Error: session [redacted-session] expired");
  EXPECT_EQ(f.File(201)->GetItemEx(u"CloudMetadataPending", u""), u"True");
  EXPECT_EQ(f.File(202)->GetItemEx(u"CloudMetadataError", u""),
            u"Cloud download checksum/size mismatch: permanent.params");

  // The transient failure is tried again and now works; the permanent one is left alone.
  failing = false;
  // The listing is the same as before, so the kind of the stored failure decides: entry 201 is
  // fetched and written, and entry 202 stays pending.
  f.Sync(written, pending);
  EXPECT_EQ(written, 1);
  EXPECT_EQ(pending, 1);
  EXPECT_EQ(f.File(201)->GetItemEx(u"Title", u""), u"Fetched");
  EXPECT_EQ(f.File(201)->GetItemEx(u"CloudMetadataPending", u""), u"False");
  const Int64 reads = f.Source.Reads.load();
  f.Sync(written, pending);
  EXPECT_EQ(written, 0);
  EXPECT_EQ(pending, 1);
  // An equal count of reads shows that the permanent failure was not even tried, not merely that
  // it failed again.
  EXPECT_EQ(f.Source.Reads.load(), reads);
  // A forced sync fetches everything again.
  f.Sync(written, pending, true);
  // Entry 201 is written although it was current, and entry 202 is tried and fails once more.
  EXPECT_EQ(written, 1);
  EXPECT_EQ(pending, 1);
}

TEST(CloudMetadataSync, AFailingEntryKeepsItsOldFileAndIsFetchedAgain) {
  TSyncFixture f;
  TCloudLibraryFile e = MetaEntry(300, u"kept.params");
  f.Source.AddListing(e);
  f.Source.Texts[300] = u"Title=Old\n";
  LongInt written = 0, pending = 0;
  f.Sync(written, pending);
  // A new version whose text cannot be had: no file of its own on the page, and none in the store.
  f.Source.ClearListing(5);
  e.Version = u"2";
  f.Source.AddListing(e);
  // The new version has no text on the page, and no file was ever added for id 300, so each fetch
  // must fail.
  f.Source.Texts.clear();
  test::TLogCapture log(u"[CLOUD] metadata unavailable library=5 file=300 name=kept.params reason=");
  for (int round = 0; round < 2; ++round) {
    f.Sync(written, pending);
    EXPECT_EQ(pending, 1);
    EXPECT_EQ(f.File(300)->GetItemEx(u"Title", u""), u"Old");
    // The old file keeps its old version number along with its title. Version 1 on disk against 2
    // in the listing is what makes the next sync try again; storing 2 here would leave the old
    // text in place for good.
    EXPECT_EQ(f.File(300)->GetItemEx(u"CloudMetadataVersion", u""), u"1");
  }
  EXPECT_EQ(log.Lines().size(), 2u);  // fetched again at the second sync
}

TEST(CloudMetadataSync, AForcedSyncRechecksMediaWithoutChecksum) {
  TSyncFixture f;
  TCloudLibraryFile e = MetaEntry(350, u"Dir/nosum.params");
  e.Checksum.clear();
  f.Source.AddListing(e);
  f.Source.Texts[350] = u"Title=T\n";
  const fs::path receipt = f.Root / "media" / "5" / "350" / "nosum.params.receipt";
  // The receipt matches the entry: size 40, an empty checksum and version 1, followed by a fixed
  // mark. Ordinary syncs therefore have no reason to touch it.
  test::WriteFileBytes(receipt, "40||1|exact-size-v2");
  LongInt written = 0, pending = 0;
  f.Sync(written, pending);
  f.Sync(written, pending);
  EXPECT_TRUE(fs::exists(receipt));
  // Without a checksum, changed bytes of the same size and version would go unnoticed, so a forced
  // sync drops the receipt.
  f.Sync(written, pending, true);
  EXPECT_EQ(written, 1);
  EXPECT_FALSE(fs::exists(receipt));  // its media is verified again at the next download
}

// A source whose pages break the rules of the sync.
class TBrokenPages : public FakeCloudSource {
 public:
  TCloudLibraryFiles Page;
  // Both the library and the cursor are ignored, so asking for the next page brings the same
  // entries again.
  TCloudLibraryFiles MetadataPage(Int64, const UnicodeString&) override { return Page; }
};

TEST(CloudMetadataSync, BrokenPagesStopTheSyncAndKeepTheVersions) {
  const fs::path root = test::MakeTempDir("broken");
  TBrokenPages source;
  // This page never becomes empty. Without the check on the cursor the sync would ask for it
  // without end.
  source.Page = {MetaEntry(400, u"a.params")};  // the same page again after its own cursor
  source.Texts[400] = source.Texts[401] = u"Title=T\n";
  TCloudLibraryCache cache(test::PathText(root), 1, &source);
  EXPECT_EQ(MessageOf([&] { cache.SyncLibrary(5, false); }),
            u"ECloudLibrary: Cloud metadata cursor did not advance");
  // Entry 400 was written before the sync stopped, and its version is kept so that the work is not
  // lost. The index is not written, because the listing was never read to its end.
  EXPECT_NE(test::ReadFileBytes(root / "library-5.versions").find("400="), std::string::npos);
  EXPECT_FALSE(fs::exists(root / "library-5.index"));
  // The entry says library 6 while library 5 is being synced, so it must not be mirrored there.
  source.Page = {MetaEntry(402, u"c.params", 6)};
  EXPECT_EQ(MessageOf([&] { cache.SyncLibrary(5, false); }),
            u"ECloudLibrary: Cloud metadata crossed library boundary");
}

TEST(CloudMetadataSync, ImportWritesAPendingFileWhenTheTextFails) {
  const fs::path root = test::MakeTempDir("import");
  FakeCloudSource source;
  TCloudLibraryCache cache(test::PathText(root), 3, &source);
  // An entry without a library is refused with an exception; it does not get a pending file like
  // the one below.
  EXPECT_EQ(MessageOf([&] { cache.ImportMetadata(MetaEntry(500, u"x.params", 0)); }),
            u"ECloudLibrary: Invalid metadata library");
  test::TLogCapture log(u"[CLOUD] metadata import deferred file=501 reason=");
  // The source has no text for file 501. The import does not throw but writes a file marked as
  // pending and returns its path, with the title taken from the last part of the name without its
  // extension.
  const UnicodeString path = cache.ImportMetadata(MetaEntry(501, u"Dir/y.params"));
  EXPECT_EQ(log.Lines().size(), 1u);
  auto list = NewOwned<TNameValuePairList>();
  list->LoadFromString(UTF8ToString(test::ReadFileBytes(U8(path))), false);
  EXPECT_EQ(list->GetItemEx(u"CloudMetadataPending", u""), u"True");
  EXPECT_EQ(list->GetItemEx(u"CloudOriginalName", u""), u"Dir/y.params");
  EXPECT_EQ(list->GetItemEx(u"CloudUserID", u""), u"3");
  EXPECT_EQ(list->GetItemEx(u"Title", u""), u"y");
}

}  // namespace
}  // namespace zp
