#include "library/catalogue/catalogue_cloud_source.h"

#include <gtest/gtest.h>

#include <atomic>

#include "catalogue_cloud_fixture.h"
#include "foundation/commands/parallel_loops.h"
#include "foundation/platform/stream.h"
#include "library/cloud/cloud_routines.h"
#include "support/fake_cloud_source.h"

namespace zp::test {
namespace {

std::string BytesOf(const std::unique_ptr<TStream>& s) {
  if (!s) return "<none>";
  std::string out(static_cast<size_t>(s->GetSize()), '\0');
  s->SetPosition(0);
  if (!out.empty()) s->ReadBuffer(out.data(), static_cast<Int64>(out.size()));
  return out;
}

// Turns a throw into its text, so one EXPECT_EQ covers both the refusal and the "<no error>" case.
// Anything thrown that doesn't derive from std::exception passes through and fails the test.
UnicodeString MessageOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const std::exception& e) {
    return ExceptionMessage(e);
  }
  return u"<no error>";
}

// Keeps the order of the listing, so comparing the result also checks the sorting.
std::vector<UnicodeString> Names(const TCloudLibraryFiles& files) {
  std::vector<UnicodeString> out;
  for (const auto& f : files) out.push_back(f.Name);
  return out;
}

using CatalogueCloudSource = CatalogueCloud;

TEST_F(CatalogueCloudSource, SigningInIsRequiredUnlessTheCallerAllowsASignedOutSource) {
  // Session 0 is the signed-out state. The refusal comes from the constructor itself, so no source
  // exists to be asked anything.
  KJSess.SetSessionID(0);
  EXPECT_EQ(MessageOf([&] { TCatalogueCloudSource s(Cat, false); }), u"Sign in to load cloud libraries");
  EXPECT_EQ(MessageOf([&] { TCatalogueCloudSource s(Cat, true); }), u"<no error>");
}

TEST_F(CatalogueCloudSource, MetadataWalkPagesTheNewestReadyParamsOfEachNameAndItsTextComesInOneFill) {
  // Five rows leave two entries: the older b.mp3.params gives way to the newer one, c.mp3.params
  // is still pending, and a.mp3 is media. The b rows are added before a, so the expected order
  // comes from the names and not from the ids.
  const Int64 lib = AddLibrary(User, "Karaoke");
  AddFile(lib, "b.mp3.params", "Title=old\n", "ready", "Title=old");
  const Int64 newest = AddFile(lib, "b.mp3.params", "Title=new\n", "ready", "Title=new");
  const Int64 a = AddFile(lib, "a.mp3.params", "x", "ready", "Title=A");
  AddFile(lib, "c.mp3.params", "x", "pending", "Title=C");
  AddFile(lib, "a.mp3", "media");
  TCatalogueCloudSource s(Cat, false);
  TCloudLibraryFiles page = s.MetadataPage(lib, u"");
  ASSERT_EQ(Names(page), (std::vector<UnicodeString>{u"a.mp3.params", u"b.mp3.params"}));
  EXPECT_EQ(page[0].FileID, a);
  EXPECT_EQ(page[1].FileID, newest);
  EXPECT_TRUE(page[0].ParamsText.empty()) << "a page carries no metadata text";
  EXPECT_FALSE(page[0].Version.empty());
  // Fills the entries of the page in place. The file a.mp3.params holds the bytes "x" but its text
  // comes out as "Title=A", so the fill takes the text stored in the row and not the file's
  // content.
  s.PopulateMetadata(page);
  EXPECT_EQ(page[0].ParamsText, u"Title=A");
  EXPECT_EQ(page[1].ParamsText, u"Title=new");
  EXPECT_TRUE(s.MetadataPage(lib, u"b.mp3.params").empty()) << "the end of the walk";
  // The walk has already reached b.mp3.params, so a cursor naming the earlier a.mp3.params doesn't
  // fit and throws instead of quietly repeating entries.
  EXPECT_EQ(MessageOf([&] { s.MetadataPage(lib, u"a.mp3.params"); }), u"Cloud metadata cursor mismatch");

  // An entry edited between its page and the fill is refused.
  page = s.MetadataPage(lib, u"");
  // The time is moved on by a whole second because the insert and this update may fall within the
  // same second, which would leave the stamp unchanged.
  MasterLink.Execute(
      "UPDATE wh_file SET params_text = 'Title=edited', modified = modified + INTERVAL 1 SECOND "
      "WHERE fileid = " +
      std::to_string(a));
  EXPECT_EQ(MessageOf([&] { s.PopulateMetadata(page); }),
            u"Cloud metadata changed while refreshing; retry refresh");

  // Every id of the index vanished before its page: an empty page, not an error.
  TCatalogueCloudSource t(Cat, false);
  const Int64 other = AddLibrary(User, "Other");
  const Int64 gone = AddFile(other, "gone.params", "x");
  t.MetadataPage(other, u"");  // the index holds gone
  TCatalogueCloudSource u(Cat, false);
  MasterLink.Execute("DELETE FROM wh_file WHERE fileid = " + std::to_string(gone));
  EXPECT_TRUE(u.MetadataPage(other, u"").empty());
}

TEST_F(CatalogueCloudSource, EveryLookupSeesOnlyLibrariesTheUserMayReadWithALiveSession) {
  const Int64 own = AddLibrary(User, "Mine");
  const Int64 shared = AddLibrary(8, "Shared");
  const Int64 closed = AddLibrary(8, "Closed");
  const Int64 denied = AddLibrary(8, "Denied");
  Share(shared, User, true);
  // A share row without the read right must count for as little as no row at all, which is the
  // case of the closed library.
  Share(denied, User, false);
  struct TCase {
    const char* what;
    Int64 whid;
    bool visible;
  } cases[] = {{"own library", own, true},
               {"shared with canread", shared, true},
               {"another user's, unshared", closed, false},
               {"shared without canread", denied, false}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.what);
    // The library id in the name keeps the four files apart, so a hit can only be the file added
    // in this round.
    const std::string name = "it's " + std::to_string(c.whid) + ".mp3";  // a quote goes through gvs
    const Int64 id = AddFile(c.whid, name, "bytes of " + name);
    TCatalogueCloudSource s(Cat, false);
    const UnicodeString uname = UTF8ToString(name);
    EXPECT_EQ(s.FileInfo(id).FileID, c.visible ? id : 0);
    EXPECT_EQ(s.FindAsset(c.whid, uname, u"").FileID, c.visible ? id : 0);
    // The library passed here is the user's own while the file lies in c.whid, so a hit shows that
    // candidates are drawn from all readable libraries and the argument doesn't narrow the search.
    EXPECT_EQ(s.Candidates(own, uname, u"").size(), c.visible ? 1u : 0u);
    EXPECT_EQ(s.CanReadLibrary(c.whid), c.visible);
    // The lookups above answer an unreadable library with id 0, an empty list or false, but the
    // metadata walk throws. An empty page would look like a library without entries.
    EXPECT_EQ(MessageOf([&] { s.MetadataPage(c.whid, u""); }),
              c.visible ? u"<no error>" : u"Cloud library access unavailable: " + IntToStr(c.whid));
  }
  // A session that expired on the back end finds nothing at all, even in the user's own library.
  const Int64 mine = AddFile(own, "mine.mp3", "mine");
  // Only the row in the database changes. The client still holds its session id, so the
  // constructor accepts it and the lookups themselves have to notice the expiry.
  MasterLink.Execute("UPDATE session SET expired = 1 WHERE sessionid = 501");
  TCatalogueCloudSource s(Cat, false);
  EXPECT_EQ(s.FileInfo(mine).FileID, 0);
  EXPECT_TRUE(s.Candidates(own, u"mine.mp3", u"").empty());
  EXPECT_FALSE(s.CanReadLibrary(own));
}

TEST_F(CatalogueCloudSource, CandidatesPutTheAskedLibraryFirstAndMatchByChecksumBeforeName) {
  const Int64 a = AddLibrary(User, "A");
  const Int64 b = AddLibrary(User, "B");
  const Int64 inA = AddFile(a, "song.mp3", "same bytes");
  const Int64 inB = AddFile(b, "song.mp3", "same bytes");
  const Int64 other = AddFile(b, "renamed.mp3", "same bytes");
  TCatalogueCloudSource s(Cat, false);
  // The folder part is dropped before the name is compared. Library b is asked for, so inB comes
  // first although inA has the lower id.
  const TCloudLibraryFiles byName = s.Candidates(b, u"folder\\song.mp3", u"");
  ASSERT_EQ(byName.size(), 2u);
  EXPECT_EQ(byName[0].FileID, inB);
  EXPECT_EQ(byName[1].FileID, inA);
  const UnicodeString sum = s.FileInfo(inA).Checksum;
  // The name fits no file, so all three hits come from the checksum, and upper case shows that its
  // letter case is ignored.
  const TCloudLibraryFiles bySum = s.Candidates(a, u"whatever.mp3", UpperCase(sum));
  ASSERT_EQ(bySum.size(), 3u);
  EXPECT_EQ(bySum[0].FileID, inA);
  EXPECT_EQ(s.FindAsset(b, u"", sum).FileID, other) << "the newest file of the library with the checksum";
  // With neither a name nor a checksum the answer is empty, not every readable file.
  EXPECT_TRUE(s.Candidates(a, u"", u"").empty());
}

TEST_F(CatalogueCloudSource, ParallelReadsFollowTheConnectionsSettingWithinOneToEight) {
  // An empty setting gives the default of 4. Numbers are held within 1 to 8: 0 and -3 rise to 1, 5
  // stays, and 12 falls to 8.
  const std::pair<const char16_t*, LongInt> cases[] = {
      {u"", 4}, {u"0", 1}, {u"-3", 1}, {u"5", 5}, {u"12", 8}};
  for (const auto& [setting, lanes] : cases) {
    APPut(u"cloud_download_connections", setting);
    TCatalogueCloudSource s(Cat, false);
    EXPECT_EQ(s.ParallelReads(), lanes) << "setting " << StringToUTF8(setting);
  }
}

TEST_F(CatalogueCloudSource, UploadOwnerIsRefusedOrTheSongSourcesOwnerOrTheDefault) {
  TCatalogueCloudSource s(Cat, false);
  s.DefaultUploadOwner = 42;
  EXPECT_EQ(s.UploadOwner(Folder("elsewhere") + u"a.mp3"), 42) << "a path outside every song source";
  EXPECT_TRUE(s.WritesBeside(Folder("elsewhere") + u"a.mp3"));
  // The refusal outranks the default owner: 42 is still set, yet the answer becomes -1. The same
  // source is used, so the flag is read at each call and not at construction.
  s.RefuseUploads = true;
  EXPECT_EQ(s.UploadOwner(Folder("elsewhere") + u"a.mp3"), -1);
}

TEST_F(CatalogueCloudSource, ALaneReadsOnItsOwnSessionBoundClientAndRetriesOnceOnAFreshOne) {
  const Int64 lib = AddLibrary(User, "L");
  // The three reads of 1000 bytes cover the 3000 bytes exactly, the last one ending at the end of
  // the file.
  const std::string bytes = PatternBytes(3000, 5);
  const Int64 id = AddFile(lib, "a.mp3", bytes);
  TCatalogueCloudSource s(Cat, false);
  EXPECT_EQ(BytesOf(s.ReadChunkOn(3, id, 0, 1000)), bytes.substr(0, 1000));
  EXPECT_EQ(BytesOf(s.ReadChunkOn(3, id, 1000, 1000)), bytes.substr(1000, 1000));
  EXPECT_EQ(Count(fnSetSession), 1u) << "a lane keeps its client";
  EXPECT_EQ(BytesOf(s.ReadChunkOn(5, id, 2000, 1000)), bytes.substr(2000));
  EXPECT_EQ(Count(fnSetSession), 2u) << "another lane takes a client of its own";

  // The first read fails: the lane takes a fresh client (bound again) and succeeds.
  Files->SetFailure(fnGetFileChunk, u"stand-in refused the chunk");
  // Only the next chunk call fails, so the retry meets a working service.
  Files->FailureCount = 1;
  EXPECT_EQ(BytesOf(s.ReadChunkOn(3, id, 0, 100)), bytes.substr(0, 100));
  EXPECT_EQ(Count(fnSetSession), 3u);
  // Both attempts fail: the failure reaches the caller.
  Files->FailureCount = 2;
  EXPECT_NE(MessageOf([&] { s.ReadChunkOn(3, id, 0, 100); }), u"<no error>");
  Files->SetFailure(-1);

  // An empty first answer binds the session again and asks once more; a second empty one is handed on.
  Files->ChunkFault = standin::TFileServiceStandIn::cfEmpty;
  Files->ChunkFaultCount = 1;
  EXPECT_EQ(BytesOf(s.ReadChunkOn(0, id, 0, 100)), bytes.substr(0, 100));
  Files->ChunkFaultCount = 2;
  EXPECT_EQ(BytesOf(s.ReadChunkOn(0, id, 0, 100)), "");
  Files->ChunkFault = standin::TFileServiceStandIn::cfNone;

  // A session the service refuses drops the lane.
  MasterLink.Execute("UPDATE session SET expired = 1 WHERE sessionid = 501");
  // Lane 7 hasn't been used before, so its first read has to bind a session, and the refused
  // binding raises this message.
  EXPECT_EQ(MessageOf([&] { s.ReadChunkOn(7, id, 0, 100); }), u"Cloud rejected saved session");
}

TEST_F(CatalogueCloudSource, CloudBytesMatchComparesTheWholeFileAndTwoWorkersNeverShareATemporaryFile) {
  const Int64 lib = AddLibrary(User, "L");
  const std::string bytes = PatternBytes(2500000, 9);  // three chunks
  const Int64 id = AddFile(lib, "big.mp3", bytes);
  TCatalogueCloudSource probe(Cat, false);
  const TCloudLibraryFile entry = probe.FileInfo(id);
  // Atomic because both workers may count at the same moment.
  std::atomic<int> matches{0};
  // Both workers verify the same file id at once, each through a source of its own. With one
  // temporary name for both, one could overwrite or remove the copy the other is still reading.
  Concur({[&] {
            TCatalogueCloudSource s(Cat, false);
            if (s.CloudBytesMatch(id, entry.Size, entry.Checksum)) ++matches;
          },
          [&] {
            TCatalogueCloudSource s(Cat, false);
            if (s.CloudBytesMatch(id, entry.Size, entry.Checksum)) ++matches;
          }});
  EXPECT_EQ(matches.load(), 2);
  TCatalogueCloudSource s(Cat, false);
  EXPECT_FALSE(s.CloudBytesMatch(id, entry.Size, u"00000000000000000000000000000000"));
  Files->ChunkFault = standin::TFileServiceStandIn::cfOversized;
  Files->ChunkFaultCount = 1;
  EXPECT_FALSE(s.CloudBytesMatch(id, entry.Size, entry.Checksum)) << "an oversized chunk spoils the copy";
  Files->ChunkFault = standin::TFileServiceStandIn::cfNone;
  // Checked last, so it covers the copies left by matches, by a wrong checksum and by a spoiled
  // download. The folder itself must exist, since is_empty throws on a missing path.
  EXPECT_TRUE(std::filesystem::is_empty(PathText(Dir / "cache") + u"/user-7/verify"))
      << "no temporary file is left";
}

// Adds the two ends of an upload to the cloud fixture: a local file to send, and the checksums of
// what the back end then holds as ready.
class CatalogueCloudUpload : public CatalogueCloud {
 protected:
  // A local file with these bytes.
  UnicodeString Local(const std::string& name, const std::string& bytes) {
    const UnicodeString path = Folder("local") + UTF8ToString(name);
    // The stream is a temporary that closes at the end of this statement, so the bytes are on disk
    // before the path is returned and hashed.
    std::ofstream(StringToUTF8(path), std::ios::binary)
        .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return path;
  }
  // Ordered by file id, so the newest copy is the last element. Rows with another status are left
  // out, and a null checksum becomes an empty string that still counts as a copy.
  std::vector<std::string> ReadyCopies(Int64 whid, const std::string& name) {
    std::vector<std::string> out;
    for (const auto& row :
         MasterLink
             .Query("SELECT checksum FROM wh_file WHERE whid = " + std::to_string(whid) +
                    " AND filename = " + MasterLink.Literal(name) + " AND status = 'ready' ORDER BY fileid")
             .Rows)
      out.push_back(row[0] ? *row[0] : "");
    return out;
  }
};

TEST_F(CatalogueCloudUpload, AMediaNameHoldingOtherContentGetsANewCopyAndKeepsTheOther) {
  const Int64 lib = AddLibrary(User, "L");
  AddFile(lib, "song.mp3", "other content");
  const UnicodeString path = Local("song.mp3", "my content");
  const UnicodeString sum = MD5File(path);
  TCatalogueCloudSource s(Cat, false);
  ASSERT_TRUE(s.UploadFile(lib, path, u"song.mp3", sum));
  EXPECT_TRUE(s.Transferred.load());
  const auto copies = ReadyCopies(lib, "song.mp3");
  ASSERT_EQ(copies.size(), 2u);
  EXPECT_EQ(UTF8ToString(copies[1]), sum);
  // Uploading again finds the verified copy and sends nothing.
  TCatalogueCloudSource again(Cat, false);
  // Clears the requests of the first upload, so the count below concerns the second one alone.
  Files->ClearRequests();
  EXPECT_TRUE(again.UploadFile(lib, path, u"song.mp3", sum));
  EXPECT_FALSE(again.Transferred.load());
  EXPECT_EQ(Count(fnPutFileEnd), 0u);
}

TEST_F(CatalogueCloudUpload, AParamsUploadDeletesStaleCopiesOnlyAfterItSucceeded) {
  const Int64 lib = AddLibrary(User, "L");
  AddFile(lib, "t.params", "Title=one");
  AddFile(lib, "t.params", "Title=two");
  const UnicodeString path = Local("t.params", "Title=three");
  const UnicodeString sum = MD5File(path);
  {
    // A refused end of the upload: false, and every old copy stays.
    Files->RefusePutFileEnd = -1;
    TCatalogueCloudSource s(Cat, false);
    EXPECT_FALSE(s.UploadFile(lib, path, u"t.params", sum));
    EXPECT_EQ(ReadyCopies(lib, "t.params").size(), 2u);
    Files->RefusePutFileEnd = 0;
  }
  TCatalogueCloudSource s(Cat, false);
  ASSERT_TRUE(s.UploadFile(lib, path, u"t.params", sum));
  // Both older copies are gone and the one left has the checksum of the local file. A media name
  // keeps its other copies, a metadata name doesn't.
  EXPECT_EQ(ReadyCopies(lib, "t.params"), std::vector<std::string>{StringToUTF8(sum)});
}

}  // namespace
}  // namespace zp::test
