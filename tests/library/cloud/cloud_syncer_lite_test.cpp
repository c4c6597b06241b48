#include "library/cloud/cloud_syncer_lite.h"

#include <gtest/gtest.h>

#include <optional>

#include "foundation/base/utf.h"
#include "foundation/objects/remote_exceptions.h"
#include "foundation/strings/validation.h"
#include "services/file_service_client_ex.h"
#include "warehouse_standin.h"
#include "support/noise_bytes.h"

namespace zp::test {
namespace {

// Ids to hand to W.Count, DropFunction and SetFailure. A count covers only requests that reached
// the service, so a start broken inside the client is not in it.
constexpr Int64 FnSetSession = 0x6400, FnCreateLibrary = 0x6402, FnPutStart = 0x6405, FnPutChunk = 0x6406,
                FnPutEnd = 0x6407, FnDelete = 0x6410;
constexpr Int64 MiB = 1048576;
constexpr Int64 Session = 501, User = 7;

// The real client, recording every chunk it sends; a scripted library list replaces the service's when
// set, and the next BrokenStarts upload starts fail as a broken connection does (the stand-in's own
// dropped connection is noticed only once the server side has closed it, seconds later).
class TRecordingClient : public TFileServiceClientEx {
  ZP_CLASS(TRecordingClient, TFileServiceClientEx)
 public:
  struct TChunk {
    Int64 Offset;
    Int64 Length;
    bool EndOfFile;
    bool operator==(const TChunk&) const = default;
  };
  std::vector<TChunk> Chunks;
  std::optional<UnicodeString> Libraries;
  int BrokenStarts = 0;
  // A scripted break throws before the base call, so the service sees no start request. The client
  // is disconnected first, which forces the uploader to reconnect before it can try again.
  bool WHPutFileStart(Int64 sessionid, Int64 whid, const UnicodeString& filename, Int64 filesize,
                      IFileTransferReference& ftr) override {
    if (BrokenStarts > 0) {
      --BrokenStarts;
      Disconnect();
      throw wyx::ETransportError(u"Connection dropped unexpectedly");
    }
    return TFileServiceClientEx::WHPutFileStart(sessionid, whid, filename, filesize, ftr);
  }
  bool WHPutFileChunk(const IFileTransferReference& ftr, Int64 offset,
                      const IFileTransferReference& chunk) override {
    // Recorded before the send, so a chunk whose sending fails is listed too; the reconnect test
    // counts on seeing it.
    Chunks.push_back({offset, chunk->o()->Length, chunk->o()->EOF_});
    return TFileServiceClientEx::WHPutFileChunk(ftr, offset, chunk);
  }
  UnicodeString WHListLibraries() override {
    // An empty scripted text still counts as a reply; only an unset optional falls through to the
    // service.
    return Libraries ? *Libraries : TFileServiceClientEx::WHListLibraries();
  }
};

class CloudSyncerLite : public ::testing::Test {
 protected:
  void SetUp() override {
    W.AddSession(Session, User);
    Library = W.AddLibrary(User, "My Songs");
    Client.reset(New<TRecordingClient>());
    Client->Host = u"127.0.0.1";
    Client->EndPoint = IntToStr(W.Server.Port());
    ASSERT_TRUE(Client->Connect());
    ASSERT_TRUE(Client->WHSetSession(Session));
    // Drops the session bind made just above; otherwise every FnSetSession count would be one too
    // high.
    W.Files->ClearRequests();
    // Retry waits are recorded instead of slept, so the tests can check their exact lengths
    // without spending the time.
    SetCloudSyncerSleep([this](Int64 ms) {
      Waits.push_back(ms);
      if (OnWait) OnWait();
    });
  }
  // The hook captured this fixture and is set outside it, so it must be gone before the fixture is
  // destroyed.
  void TearDown() override { SetCloudSyncerSleep(nullptr); }

  UnicodeString File(const std::string& name, const std::string& bytes) {
    const auto p = Folder / name;
    WriteFileBytes(p, bytes);
    return PathText(p);
  }
  // Zero stands for the fixture's own library. The syncer borrows Client, so syncers made here
  // share one connection and its recorded chunks.
  TOwned<TCloudSyncerLite> Syncer(Int64 whid = 0) {
    return TOwned<TCloudSyncerLite>(New<TCloudSyncerLite>(Client.get(), Session, whid ? whid : Library));
  }
  // The stored file's status and checksum ("" when there is no row).
  std::string Status(Int64 fileid) {
    const auto r = W.Sql("SELECT status, checksum FROM wh_file WHERE fileid = " + std::to_string(fileid));
    return r.Rows.empty() ? "" : r.Rows[0][0].value_or("") + " " + r.Rows[0][1].value_or("");
  }
  size_t FileRows() { return W.Sql("SELECT fileid FROM wh_file").Rows.size(); }

  // Declared before Client so that it is destroyed after it: the client goes while the server is
  // still there.
  TWarehouseStandIn W;
  Int64 Library = 0;
  TOwned<TRecordingClient> Client;
  std::filesystem::path Folder = MakeTempDir("up");
  std::vector<Int64> Waits;
  // Runs inside a retry wait, the one point between two attempts where a test can change how the
  // service behaves.
  std::function<void()> OnWait;
};

TEST_F(CloudSyncerLite, FilesGoInChunksOfOneMebibyteTheLastOneMarkedAsTheEnd) {
  using C = TRecordingClient::TChunk;
  // An empty file sends no chunk but still has a start and an end. A size that is an exact
  // multiple gets no empty closing chunk: 1048576 bytes go as one chunk that is already the end,
  // and one byte more makes a second chunk at offset 1048576 with length 1.
  struct {
    Int64 Size;
    std::vector<C> Chunks;
  } cases[] = {
      {0, {}},
      {1, {{0, 1, true}}},
      {MiB, {{0, MiB, true}}},
      {MiB + 1, {{0, MiB, false}, {MiB, 1, true}}},
      {2 * MiB + 5, {{0, MiB, false}, {MiB, MiB, false}, {2 * MiB, 5, true}}},
  };
  auto syncer = Syncer();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Size);
    // The syncer and client serve all cases, so both records are emptied for each one.
    Client->Chunks.clear();
    W.Files->ClearRequests();
    const UnicodeString path =
        File("f" + std::to_string(c.Size) + ".bin", Noise(static_cast<size_t>(c.Size), 3));
    const UnicodeString md5 = MD5File(path);
    const Int64 id = syncer->UploadFile(path, u"song.bin", md5);
    ASSERT_GT(id, 0);
    EXPECT_EQ(Client->Chunks, c.Chunks);
    EXPECT_EQ(W.Count(FnPutStart), 1u);
    EXPECT_EQ(W.Count(FnPutEnd), 1u);
    // The service marks a file ready only when the MD5 of the bytes it stored matches.
    EXPECT_EQ(Status(id), "ready " + StringToUTF8(md5));
  }
}

TEST_F(CloudSyncerLite,
       ThreeRejectedEndsSendTheWholeFileThreeTimesDeletingEachAndReauthenticatingBeforeRetries) {
  TLogCapture log(u"CloudSyncLite: Re-authenticating");
  const UnicodeString path = File("x.bin", Noise(MiB + 10, 5));
  const Int64 id = Syncer()->UploadFile(path, u"x.bin", u"00000000000000000000000000000000");
  EXPECT_EQ(id, 0);
  EXPECT_EQ(W.Count(FnPutStart), 3u);
  // The file is 1 MiB + 10 bytes, hence two chunks per attempt, and three attempts make six.
  EXPECT_EQ(Client->Chunks.size(), 6u);
  EXPECT_EQ(W.Count(FnPutEnd), 3u);
  EXPECT_EQ(W.Count(FnDelete), 3u);
  // The first attempt uses the session bound in SetUp; only attempts 2 and 3 bind again.
  EXPECT_EQ(W.Count(FnSetSession), 2u);
  EXPECT_EQ(FileRows(), 0u) << "every rejected file is deleted on the server";
  EXPECT_EQ(log.Lines8(),
            (std::vector<std::string>{"CloudSyncLite: Re-authenticating session before retry (attempt 2)",
                                      "CloudSyncLite: Re-authenticating session before retry (attempt 3)"}));
  EXPECT_TRUE(Waits.empty()) << "a rejection is resent at once";
}

TEST_F(CloudSyncerLite, TransportErrorsWaitTwoHundredThenFourHundredMsAndTheThirdIsRaised) {
  TLogCapture log(u"CloudSyncLite: ");
  // One break for each attempt, so no attempt gets as far as the service.
  Client->BrokenStarts = 3;
  const UnicodeString path = File("t.bin", "abc");
  TOwned<TCloudSyncerLite> syncer = Syncer();
  EXPECT_EQ(MessageOf([&] { syncer->UploadFile(path, u"t.bin", MD5File(path)); }),
            u"ETransportError: Connection dropped unexpectedly");
  // Two waits for three attempts: the last failure is raised without waiting.
  EXPECT_EQ(Waits, (std::vector<Int64>{200, 400}));
  // Two retries with two binds each, one by the reconnect and one by the retry itself, give four.
  EXPECT_EQ(W.Count(FnSetSession), 4u) << "each reconnect binds the session, and so does each retry";
  EXPECT_EQ(W.Count(FnPutStart), 0u);
  EXPECT_GT(Client->GetErrorCount(), 0) << "a broken client is not taken back by a pool";
  const auto lines = log.Lines8();
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines.back(), "CloudSyncLite: Max retries exceeded, failing upload");
  EXPECT_TRUE(log.Contains(u"CloudSyncLite: Waiting 200ms before retry"));
  EXPECT_TRUE(log.Contains(u"CloudSyncLite: Waiting 400ms before retry"));
  EXPECT_TRUE(log.Contains(u"CloudSyncLite: Reconnected successfully"));
  // The third failure is logged as a transport error as well, before the line that gives up; the
  // general exception line below must stay out of it.
  EXPECT_TRUE(log.Contains(u"CloudSyncLite: Transport error during upload (attempt 3): "));
  EXPECT_FALSE(log.Contains(u"CloudSyncLite: EXCEPTION during upload"));
}

TEST_F(CloudSyncerLite, AfterABrokenChunkTheReconnectedClientSendsTheWholeFileAgainFromItsStart) {
  W.Files->DropFunction = FnPutChunk;
  // The drop stays in force until it is lifted, so it is switched off during the first wait and
  // the second attempt goes through.
  OnWait = [this] { W.Files->DropFunction = -1; };
  const UnicodeString path = File("r.bin", Noise(MiB + 7, 9));
  const Int64 id = Syncer()->UploadFile(path, u"r.bin", MD5File(path));
  ASSERT_GT(id, 0);
  EXPECT_EQ(Waits, std::vector<Int64>{200});
  using C = TRecordingClient::TChunk;
  // The first entry is the chunk lost with the connection. The retry starts at offset 0 again and
  // does not resume, so that chunk appears twice before the 7-byte end.
  EXPECT_EQ(Client->Chunks, (std::vector<C>{{0, MiB, false}, {0, MiB, false}, {MiB, 7, true}}));
  EXPECT_EQ(Status(id), "ready " + StringToUTF8(MD5File(path)));
  EXPECT_EQ(Client->GetErrorCount(), 0) << "set back after the good reconnect";
}

TEST_F(CloudSyncerLite, RefusedStartsMissingFilesAndOtherErrorsAnswerZeroOrRaise) {
  W.AddSession(502, 8);
  // The client's session belongs to user 7 and this library to user 8, so the service refuses the
  // upload start.
  const Int64 foreign = W.AddLibrary(8, "Theirs");
  const UnicodeString path = File("s.bin", "song");
  {
    TLogCapture log(u"after re-authenticating");
    EXPECT_EQ(Syncer(foreign)->UploadFile(path, u"s.bin", MD5File(path)), 0);
    // A refused start is tried once more after binding the session again; the second refusal
    // answers 0 without an exception.
    EXPECT_EQ(W.Count(FnPutStart), 2u);
    EXPECT_EQ(W.Count(FnSetSession), 1u);
    EXPECT_EQ(log.Lines8(),
              std::vector<std::string>{
                  "CloudSyncLite: WHPutFileStart returned false after re-authenticating for: s.bin"});
  }
  W.Files->ClearRequests();
  {
    TLogCapture log(u"CloudSyncLite: File not found: ");
    EXPECT_EQ(Syncer()->UploadFile(PathText(Folder / "none.bin"), u"none.bin", u""), 0);
    EXPECT_EQ(log.Lines().size(), 1u);
    // The missing file is noticed before anything is sent, so not even a start is recorded.
    EXPECT_TRUE(W.Files->Requests().empty());
  }
  {
    // An error the service reports is no transport error: logged and raised at once, no retry.
    TLogCapture log(u"CloudSyncLite: EXCEPTION during upload: ");
    W.Files->SetFailure(FnPutEnd, u"store is full");
    EXPECT_NE(MessageOf([&] { Syncer()->UploadFile(path, u"s.bin", MD5File(path)); }).find(u"store is full"),
              UnicodeString::npos);
    W.Files->SetFailure(-1);
    EXPECT_EQ(log.Lines().size(), 1u);
    // Counted since the clear above, as the missing file added nothing: one start means the failed
    // end was not retried.
    EXPECT_EQ(W.Count(FnPutStart), 1u);
    EXPECT_TRUE(Waits.empty());
  }
}

TEST_F(CloudSyncerLite, SyncFilesCarriesOnPastFailuresAndReportsEachStep) {
  auto syncer = Syncer();
  std::vector<TCloudSyncProgressLite> steps;
  syncer->OnProgress = [&](const TCloudSyncProgressLite& p) { steps.push_back(p); };
  // An empty list is a failure, not a trivial success, and reports no progress at all.
  EXPECT_FALSE(syncer->SyncFiles({}));
  EXPECT_TRUE(steps.empty());

  const UnicodeString a = File("a.bin", Noise(1000, 1)), c = File("c.bin", Noise(300, 2));
  const UnicodeString missing = PathText(Folder / "b.bin");
  EXPECT_FALSE(syncer->SyncFiles({a, missing, c}, {u"", u"", u"ffffffffffffffffffffffffffffffff"}));
  // The missing b.bin raises before its own "Uploading" step, so its error still carries index 1.
  // Done grows only with a successful upload: 1000 after a.bin, and unchanged when c.bin is
  // rejected. The last error stays in the later steps, and "Complete" comes even after failures.
  struct {
    const char16_t* Status;
    LongInt Index;
    Int64 Done;
    const char16_t* Error;
  } want[] = {
      {u"Uploading a.bin", 1, 0, u""},
      {u"Error", 1, 1000, u"Exception uploading: b.bin: "},
      {u"Uploading c.bin", 3, 1000, u"Exception uploading: b.bin: "},
      {u"Error", 3, 1000, u"Failed to upload: c.bin"},
      {u"Complete", 3, 1000, u"Failed to upload: c.bin"},
  };
  ASSERT_EQ(steps.size(), std::size(want));
  for (size_t i = 0; i < steps.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(steps[i].Status, want[i].Status);
    EXPECT_EQ(steps[i].FileIndex, want[i].Index);
    EXPECT_EQ(steps[i].FileCount, 3);
    EXPECT_EQ(steps[i].BytesDone, want[i].Done);
    // The total is 1000 + 300; the missing file adds nothing to it.
    EXPECT_EQ(steps[i].BytesTotal, 1300);
    // Only the beginning is compared, because the text of the exception follows the file name.
    EXPECT_EQ(steps[i].ErrorMessage.substr(0, std::u16string_view(want[i].Error).size()), want[i].Error);
  }
  // CurrentFile holds the full path, while the status text shows just the file name.
  EXPECT_EQ(steps[2].CurrentFile, c);

  steps.clear();
  // Same syncer, second run: the byte count starts over and reaches 1300, and the error of the
  // first run is gone.
  EXPECT_TRUE(syncer->SyncFiles({a, c}));
  ASSERT_FALSE(steps.empty());
  EXPECT_EQ(steps.back().Status, u"Complete");
  EXPECT_EQ(steps.back().BytesDone, 1300);
  EXPECT_EQ(steps.back().ErrorMessage, u"");
  // a.bin went up in both runs, c.bin only in the second.
  EXPECT_EQ(W.Sql("SELECT fileid FROM wh_file WHERE status = 'ready' AND filename = 'a.bin'").Rows.size(),
            2u);
  EXPECT_EQ(W.Sql("SELECT fileid FROM wh_file WHERE status = 'ready' AND filename = 'c.bin'").Rows.size(),
            1u);
}

TEST_F(CloudSyncerLite, LibrariesAreFoundByIdOrByNameIgnoringCaseAndMadeWhenMissing) {
  EXPECT_EQ(GetOrCreateCloudLibraryLite(Client.get(), u"my songs"), Library);
  EXPECT_EQ(GetExistingCloudLibraryLite(Client.get(), Library), Library);
  // Looking up an id that is not there answers 0 and creates nothing.
  EXPECT_EQ(GetExistingCloudLibraryLite(Client.get(), Library + 100), 0);
  EXPECT_EQ(GetOrCreateOwnedCloudLibraryLite(Client.get(), u"MY SONGS", User), Library);
  EXPECT_EQ(W.Count(FnCreateLibrary), 0u);

  // Same name, another owner: a new library of the session's user, with the karaoke option.
  const Int64 made = GetOrCreateOwnedCloudLibraryLite(Client.get(), u"my songs", 99);
  EXPECT_GT(made, Library);
  const auto row =
      W.Sql("SELECT ownerid, name, attributes FROM wh_library WHERE whid = " + std::to_string(made));
  ASSERT_EQ(row.Rows.size(), 1u);
  // The new library belongs to user 7, whose session made it, not to the 99 that was asked for.
  EXPECT_EQ(row.Rows[0][0].value_or(""), "7");
  EXPECT_EQ(row.Rows[0][1].value_or(""), "my songs");
  EXPECT_EQ(row.Rows[0][2].value_or(""), "{\"karaoke\": true}");

  // Scripted lists show what counts as a match. The id may be a JSON string or a number, and names
  // ignore case but not a trailing space. A list that cannot be parsed counts as having no match,
  // so a library is created. A matching name without an id answers 0 and creates nothing, and a
  // bad id on another entry does not stop the search.
  struct {
    const char16_t* List;
    const char16_t* Name;
    bool Creates;
    Int64 Found;
  } lists[] = {
      {u"[]", u"My Songs", true, 0},
      {u"", u"My Songs", true, 0},
      {u"not json", u"My Songs", true, 0},
      {u"[{\"whid\":\"12\",\"name\":\"MY SONGS\",\"ownerid\":\"7\"}]", u"my songs", false, 12},
      {u"[{\"whid\":12,\"name\":\"My Songs \"}]", u"my songs", true, 0},
      {u"[{\"name\":\"my songs\"}]", u"My Songs", false, 0},
      {u"[{\"whid\":\"x\",\"name\":\"a\"},{\"whid\":5,\"name\":\"b\"}]", u"B", false, 5},
  };
  for (const auto& l : lists) {
    SCOPED_TRACE(StringToUTF8(l.List));
    Client->Libraries = UnicodeString(l.List);
    W.Files->ClearRequests();
    const Int64 got = GetOrCreateCloudLibraryLite(Client.get(), l.Name);
    EXPECT_EQ(W.Count(FnCreateLibrary), l.Creates ? 1u : 0u);
    if (l.Creates)
      EXPECT_GT(got, made);
    else
      EXPECT_EQ(got, l.Found);
  }
  Client->Libraries = UnicodeString(u"not json");
  EXPECT_EQ(GetExistingCloudLibraryLite(Client.get(), 12), 0);
  // Finding by id does not need the entry to have a name.
  Client->Libraries = UnicodeString(u"[{\"whid\":\"12\"}]");
  EXPECT_EQ(GetExistingCloudLibraryLite(Client.get(), 12), 12);
}

TEST_F(CloudSyncerLite, ASyncerWithItsOwnClientBindsItOrRefusesToBeMade) {
  const UnicodeString path = File("own.bin", Noise(2000, 4));
  {
    TOwned<TCloudSyncerLite> own(New<TCloudSyncerLite>(u"127.0.0.1", W.Server.Port(), Session, Library));
    EXPECT_TRUE(own->OwnsClient);
    EXPECT_GT(own->SyncNamedFile(path, u"own.bin", MD5File(path)), 0);
  }
  // No session 999 was added, so the bind fails and the constructor throws instead of leaving an
  // unusable syncer.
  EXPECT_EQ(MessageOf([&] {
              TOwned<TCloudSyncerLite> s(New<TCloudSyncerLite>(u"127.0.0.1", W.Server.Port(), 999, Library));
            }),
            u"Exception: Failed to set warehouse session");
  // Opened after the syncers above, so it holds only the three lines of the lent one.
  TLogCapture log(u"TCloudSyncerLite.Create: ");
  auto lent = Syncer();
  EXPECT_FALSE(lent->OwnsClient);
  EXPECT_EQ(lent->Client, Client.get());
  const auto lines = log.Lines8();
  ASSERT_EQ(lines.size(), 3u);
  // The client's address differs from run to run, so only the length is checked, with 16
  // characters for the address. A one-digit library id gives 32 + 16 + 6 + 1 = 55.
  EXPECT_EQ(lines[0].size(), std::string("TCloudSyncerLite.Create: client=").size() + 16 +
                                 std::string(" whid=").size() + std::to_string(Library).size());
  EXPECT_EQ(lines[2], "TCloudSyncerLite.Create: DONE");
}

}  // namespace
}  // namespace zp::test
