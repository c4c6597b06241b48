#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "file_service_standin.h"
#include "foundation/base/utf.h"
#include "foundation/files/directory.h"
#include "foundation/formats/json.h"
#include "foundation/platform/process.h"
#include "foundation/platform/sockets.h"
#include "foundation/platform/stream.h"
#include "kvnx_standin.h"
#include "net/kvnx/simple_connection.h"
#include "services/file_service_client_ex.h"
#include "support/test_env.h"
#include "support/noise_bytes.h"

namespace zp::test {
namespace {

namespace fsys = std::filesystem;
using standin::TFileServiceStandIn;
using standin::TKVNXStandIn;

constexpr Int64 Block = 524288;
constexpr Int64 FnOpenFile = 0x6002, FnCloseFile = 0x6003, FnGetFileChecksum = 0x6008, FnPutFile = 0x6100,
                FnGetFile = 0x6101, FnMoveFile = 0x6500;

void WriteFile(const fsys::path& p, const std::string& bytes) {
  fsys::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary | std::ios::trunc) << bytes;
}

std::string ReadFile(const fsys::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The stand-in FileService over a temporary store (no warehouse) and an extended client; the parameter
// chooses the transport (true: streaming).
class FileTransfer : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    Store = MakeTempDir("store");
    Local = MakeTempDir("local");
    Files = std::make_unique<TFileServiceStandIn>(PathText(Store));
    Files->Streaming = GetParam();
    Server.Start();
    Client = NewClient<TFileServiceClientEx>();
  }
  void TearDown() override {
    Client.reset();
    Server.Stop();
    Files.reset();
  }
  template <class C>
  TOwned<C> NewClient() {
    TOwned<C> c(New<C>());
    c->Host = u"127.0.0.1";
    c->EndPoint = IntToStr(Server.Port());
    return c;
  }
  size_t Count(Int64 function) {
    const auto r = Files->Requests();
    return static_cast<size_t>(
        std::count_if(r.begin(), r.end(), [&](const auto& q) { return q.Function == function; }));
  }
  UnicodeString L(const std::string& name) { return PathText(Local / name); }

  fsys::path Store, Local;
  std::unique_ptr<TFileServiceStandIn> Files;
  TKVNXStandIn Server;
  TOwned<TFileServiceClientEx> Client;
};

INSTANTIATE_TEST_SUITE_P(Transports, FileTransfer, ::testing::Values(false, true),
                         [](const auto& p) { return p.param ? "Streaming" : "Legacy"; });

TEST_P(FileTransfer, FilesTravelInBlocksOfHalfAMebibyte) {
  struct {
    Int64 Size;
    size_t Blocks;       // GetFile requests of the download and PutFile requests of the upload
    Int64 DownloadStep;  // Step after the download: trails by one block
  } rows[] = {
      {0, 1, 0}, {1, 1, 0}, {Block, 1, 0}, {Block + 1, 2, Block}, {2 * Block + 3, 3, 2 * Block},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.Size);
    const std::string bytes = Noise(static_cast<size_t>(row.Size), static_cast<unsigned>(row.Size) + 1);
    WriteFile(Local / "up.bin", bytes);
    Files->ClearRequests();
    TProgress up;
    Client->PutFileEx(L("up.bin"), u"dir\\f.bin", &up);
    EXPECT_EQ(Count(FnPutFile), row.Blocks);
    EXPECT_EQ(Count(FnCloseFile), 1u);
    EXPECT_EQ(up.Step, row.Size);
    EXPECT_EQ(up.StepCount, row.Size);
    EXPECT_TRUE(ReadFile(Store / "dir" / "f.bin") == bytes);

    Files->ClearRequests();
    TProgress down;
    Client->GetFileEx(u"dir\\f.bin", L("deep/er/down.bin"), &down);
    EXPECT_EQ(Count(FnGetFile), row.Blocks);
    EXPECT_EQ(Count(FnCloseFile), 1u);
    EXPECT_EQ(down.StepCount, row.Size);
    EXPECT_EQ(down.Step, row.DownloadStep);
    EXPECT_TRUE(ReadFile(Local / "deep" / "er" / "down.bin") == bytes);
    EXPECT_FALSE(fsys::exists(Local / "deep" / "er" / "down.bin.tmp"));
  }
}

TEST_P(FileTransfer, TheUploadCallbackSeesEveryBlockAndTheDateArrivesWithTheFile) {
  const std::string bytes = Noise(Block + 10, 3);
  WriteFile(Local / "a.bin", bytes);
  const auto old = fsys::file_time_type::clock::now() - std::chrono::hours(50);
  fsys::last_write_time(Local / "a.bin", old);
  std::vector<std::pair<Int64, Int64>> seen;
  Client->PutFileEx(L("a.bin"), u"a.bin",
                    TTransferCallback([&](Int64 sent, Int64 total) { seen.emplace_back(sent, total); }));
  const std::vector<std::pair<Int64, Int64>> want = {{Block, Block + 10}, {Block + 10, Block + 10}};
  EXPECT_EQ(seen, want);
  EXPECT_TRUE(ReadFile(Store / "a.bin") == bytes);
  const auto diff = fsys::last_write_time(Store / "a.bin") - old;
  EXPECT_LT(std::chrono::abs(diff), std::chrono::seconds(2));
}

TEST_P(FileTransfer, AFailedDownloadKeepsTheOldLocalFileAndTheClientInStep) {
  WriteFile(Store / "r.bin", Noise(Block + 7, 5));
  WriteFile(Local / "keep.bin", "old copy");

  // Refused open: the pending size answer is read, so the next call gets its own answer.
  EXPECT_EQ(MessageOf([&] { Client->GetFileEx(u"missing.bin", L("keep.bin")); }),
            u"ECritical: Failed to open remote file missing.bin");
  EXPECT_TRUE(Client->FileExists(u"r.bin"));
  EXPECT_EQ(Client->GetFileSize(u"r.bin"), Block + 7);
  // The same when the open answer is an error.
  Files->SetFailure(FnOpenFile, u"busy");
  EXPECT_NE(MessageOf([&] { Client->GetFileEx(u"r.bin", L("keep.bin")); }).find(u"busy"),
            UnicodeString::npos);
  Files->SetFailure(-1);
  EXPECT_EQ(Client->GetFileSize(u"r.bin"), Block + 7);
  EXPECT_EQ(ReadFile(Local / "keep.bin"), "old copy");

  // Blocks that cannot reach the known size end the download with an error instead of looping.
  struct {
    int Fault;
    const char16_t* Why;
  } faults[] = {{TFileServiceStandIn::bfEmpty, u"empty block before the end of the file"},
                {TFileServiceStandIn::bfOversized, u"block longer than requested"}};
  for (const auto& f : faults) {
    Files->BlockFault = f.Fault;
    const UnicodeString m = MessageOf([&] { Client->GetFileEx(u"r.bin", L("keep.bin")); });
    EXPECT_EQ(m, u"ECritical: Failed to open LOCAL file " + L("keep.bin") + u" " + f.Why);
    EXPECT_EQ(ReadFile(Local / "keep.bin"), "old copy");
    EXPECT_FALSE(fsys::exists(Local / "keep.bin.tmp"));
  }
  Files->BlockFault = TFileServiceStandIn::bfNone;

  // A local target that cannot be made (its folder is a file) is reported with the local path.
  WriteFile(Local / "plain", "x");
  EXPECT_EQ(MessageOf([&] {
              Client->GetFileEx(u"r.bin", L("plain/sub.bin"));
            }).find(u"ECritical: Failed to open LOCAL file " + L("plain/sub.bin")),
            0u);

  Client->GetFileEx(u"r.bin", L("keep.bin"));
  EXPECT_TRUE(ReadFile(Local / "keep.bin") == Noise(Block + 7, 5));
}

TEST_P(FileTransfer, FailedUploadsSaySoAndStillCloseTheRemoteFile) {
  WriteFile(Local / "u.bin", Noise(2 * Block, 9));
  // The service cannot open the target (its folder is a file): the upload ends quietly with one log
  // line and nothing sent, as the colour-track build expects; a bucket the same.
  WriteFile(Store / "taken", "x");
  {
    TLogCapture refused(u"the service refused to open ");
    EXPECT_EQ(MessageOf([&] { Client->PutFileEx(L("u.bin"), u"taken\\u.bin"); }), u"<no exception>");
    EXPECT_EQ(MessageOf([&] {
                Client->PutFileEx(L("u.bin"), u"taken\\u.bin", TTransferCallback([](Int64, Int64) {}));
              }),
              u"<no exception>");
    EXPECT_EQ(refused.Lines().size(), 2u);
  }
  EXPECT_EQ(Count(FnPutFile), 0u);
  EXPECT_EQ(Count(FnCloseFile), 0u);
  // Where each file's outcome is counted, the refusal is an error, not an upload.
  WriteFile(Local / "tree2" / "u.bin", "u");
  const TSyncStats sync = Client->SyncFolderToServer(L("tree2"), u"taken", nullptr, false);
  EXPECT_EQ(sync.Errors, 1);
  EXPECT_EQ(sync.Transferred, 0);

  Files->ClearRequests();
  Files->SetFailure(FnPutFile, u"disk full");
  EXPECT_NE(MessageOf([&] { Client->PutFileEx(L("u.bin"), u"u.bin"); }).find(u"disk full"),
            UnicodeString::npos);
  Files->SetFailure(-1);
  const auto r = Files->Requests();
  ASSERT_FALSE(r.empty());
  EXPECT_EQ(r.back().Function, FnCloseFile);
  EXPECT_EQ(Count(FnPutFile), 1u);

  EXPECT_NE(MessageOf([&] { Client->PutFileEx(L("nothere.bin"), u"x.bin"); }), u"<no exception>");
}

TEST_P(FileTransfer, VerifiedTransfersStopWhenChecksumsAgreeAndGiveUpAfterTen) {
  WriteFile(Store / "v.bin", Noise(1000, 1));
  WriteFile(Local / "v.bin", Noise(1000, 1));
  Files->ClearRequests();
  Client->GetFileVerifyEx(u"v.bin", L("v.bin"));
  Client->PutFileVerifyEx(L("v.bin"), u"v.bin");
  EXPECT_EQ(Count(FnGetFile) + Count(FnPutFile), 0u);

  // No local file: at least one download, even of an empty remote file.
  WriteFile(Store / "empty.bin", "");
  Client->GetFileVerifyEx(u"empty.bin", L("empty.bin"));
  EXPECT_TRUE(fsys::exists(Local / "empty.bin"));

  Files->ChecksumSkew = -1;
  Files->ClearRequests();
  EXPECT_EQ(MessageOf([&] { Client->GetFileVerifyEx(u"v.bin", L("v.bin")); }),
            u"ECritical: failed to download or verify download of v.bin");
  EXPECT_EQ(Count(FnOpenFile), 10u);

  Files->ClearRequests();
  {
    TLogCapture pushes(u"push failed for ");
    EXPECT_EQ(MessageOf([&] { Client->PutFileVerifyEx(L("v.bin"), u"v.bin"); }),
              u"ECritical: failed to push or verify upload of v.bin");
    EXPECT_EQ(pushes.Lines().size(), 9u);
  }
  EXPECT_EQ(Count(FnOpenFile), 10u);
  Files->ChecksumSkew = 0;

  // A first checksum request that fails does not stop the upload.
  WriteFile(Local / "w.bin", "new text");
  Files->SetFailure(FnGetFileChecksum, u"checksum service down");
  Files->FailureCount = 1;
  Client->PutFileVerifyEx(L("w.bin"), u"w.bin");
  Files->SetFailure(-1);
  EXPECT_EQ(ReadFile(Store / "w.bin"), "new text");
}

TEST_P(FileTransfer, BucketsTravelWholeAndAMissingEntryFallsBackToThePlainFile) {
  const std::string v1 = Noise(Block + 5, 2), v2 = Noise(100, 4);
  WriteFile(Local / "b1", v1);
  WriteFile(Local / "b2", v2);
  Client->PutFileBucketEx(L("b1"), u"songs");
  Client->PutBucketVerifyEx(L("b2"), u"songs");
  Client->GetBucketEx(u"songs", L("got1"), u"1");
  EXPECT_TRUE(ReadFile(Local / "got1") == v1);
  Client->GetBucketVerifyEx(u"songs", L("got2"), u"");
  EXPECT_TRUE(ReadFile(Local / "got2") == v2);

  WriteFile(Store / "plain.bin", "plain file");
  Client->GetBucketVerifyEx(u"plain.bin", L("fallback"), u"");
  EXPECT_EQ(ReadFile(Local / "fallback"), "plain file");
}

TEST_P(FileTransfer, SyncUploadsChangesOnlyAndStaysInsideTheTree) {
  WriteFile(Local / "tree" / "a.txt", "alpha");
  WriteFile(Local / "tree" / "empty.txt", "");
  WriteFile(Local / "tree" / ".DS_Store", "finder");
  WriteFile(Local / "tree" / ".ds_store", "not the finder file");
  WriteFile(Local / "tree" / "sub" / "b.txt", "beta");
  WriteFile(Local / "outside" / "secret.txt", "secret");
  fsys::create_symlink(Local / "outside" / "secret.txt", Local / "tree" / "link.txt");
  fsys::create_directory_symlink(Local / "outside", Local / "tree" / "linkdir");

  std::vector<UnicodeString> lines;
  const TSyncStats flat = Client->SyncFolderToServer(
      L("tree"), u"up", [&](const UnicodeString& l) { lines.push_back(l); }, false);
  EXPECT_EQ(flat.TotalFiles, 4);  // a.txt, empty.txt, .ds_store, link.txt
  EXPECT_EQ(flat.Transferred, 3);
  EXPECT_EQ(flat.TransferredBytes, 5 + 0 + 19);
  EXPECT_EQ(flat.Errors, 1);  // the link leading out of the tree
  EXPECT_EQ(ReadFile(Store / "up" / "empty.txt"), "");
  EXPECT_TRUE(fsys::exists(Store / "up" / ".ds_store"));
  EXPECT_FALSE(fsys::exists(Store / "up" / ".DS_Store"));
  EXPECT_FALSE(fsys::exists(Store / "up" / "link.txt"));
  EXPECT_FALSE(fsys::exists(Store / "up" / "sub"));
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back(), u"[SYNC] Complete: " + L("tree") + u" - Uploaded: 3, Skipped: 0, Errors: 1");

  Files->ClearRequests();
  const TSyncStats all = Client->SyncFolderToServer(L("tree"), u"up", nullptr, true);
  EXPECT_EQ(all.TotalFiles, 5);
  EXPECT_EQ(all.Skipped, 3);
  EXPECT_EQ(all.SkippedBytes, 24);
  EXPECT_EQ(all.Transferred, 1);  // sub/b.txt
  EXPECT_EQ(all.Errors, 2);       // the file link and the linked folder
  EXPECT_EQ(ReadFile(Store / "up" / "sub" / "b.txt"), "beta");
  EXPECT_FALSE(fsys::exists(Store / "up" / "linkdir"));

  Files->ClearRequests();
  const TSyncStats again = Client->SyncFolderToServer(L("tree"), u"up", nullptr, true);
  EXPECT_EQ(again.Transferred, 0);
  EXPECT_EQ(again.Skipped, 4);
  EXPECT_EQ(Count(FnPutFile), 0u);

  lines.clear();
  const TSyncStats missing =
      Client->SyncFolderToServer(L("nope"), u"up", [&](const UnicodeString& l) { lines.push_back(l); });
  EXPECT_EQ(missing.Errors, 1);
  EXPECT_EQ(missing.TotalFiles + missing.Transferred + missing.Skipped, 0);
  EXPECT_EQ(lines.size(), 2u);
}

TEST_P(FileTransfer, FoldersCopyBothWaysAndASecondRunMovesNothing) {
  WriteFile(Local / "src" / "one.txt", "one");
  WriteFile(Local / "src" / "two" / "three.txt", "three");
  WriteFile(Local / "src" / "zero.txt", "");
  Client->PutFolder(L("src"), u"copy");
  EXPECT_EQ(ReadFile(Store / "copy" / "two" / "three.txt"), "three");
  EXPECT_TRUE(fsys::exists(Store / "copy" / "zero.txt"));

  std::vector<UnicodeString> lines;
  Client->GetFolder(u"copy", L("dst"), nullptr, [&](const UnicodeString& l) { lines.push_back(l); });
  EXPECT_EQ(ReadFile(Local / "dst" / "one.txt"), "one");
  EXPECT_EQ(ReadFile(Local / "dst" / "two" / "three.txt"), "three");
  EXPECT_TRUE(fsys::exists(Local / "dst" / "zero.txt"));

  Files->ClearRequests();
  Client->PutFolder(L("src"), u"copy");
  Client->GetFolder(u"copy", L("dst"), [&](const UnicodeString& l) { lines.push_back(l); });
  EXPECT_EQ(Count(FnPutFile) + Count(FnGetFile), 0u);
  EXPECT_NE(std::find(lines.begin(), lines.end(), u"Skipping copy\\one.txt"), lines.end());
}

// Adds an entry named ".." to every remote listing, as a hostile service could.
class THostileListingClient : public TFileServiceClientEx {
  ZP_CLASS(THostileListingClient, TFileServiceClientEx)
 public:
  TDirectory* Dir(const UnicodeString& sPath) override {
    TDirectory* d = TFileServiceClientEx::Dir(sPath);
    auto bad = std::make_shared<TFileInformation>();
    bad->FullName = sPath + u"\\..";
    bad->Size = 1;
    d->AddFileInfo(bad);
    return d;
  }
};

TEST_P(FileTransfer, ListingNamesThatLeaveTheLocalFolderAreRefused) {
  WriteFile(Store / "Mail" / "eve" / "Inbox" / "Unread" / "m.txt", "hello");
  WriteFile(Store / "dir" / "ok.txt", "ok");
  TOwned<THostileListingClient> c = NewClient<THostileListingClient>();
  const TSyncStats s = c->ReadNewMessages(u"eve", L("in"));
  EXPECT_EQ(s.Transferred, 1);
  EXPECT_EQ(s.Errors, 1);
  std::vector<UnicodeString> lines;
  c->GetFolder(u"dir", L("g/h"), [&](const UnicodeString& l) { lines.push_back(l); });
  EXPECT_EQ(ReadFile(Local / "g" / "h" / "ok.txt"), "ok");
  const auto failed = std::count_if(lines.begin(), lines.end(), [](const UnicodeString& l) {
    return l.rfind(u"Failed Individual file: ", 0) == 0;
  });
  EXPECT_EQ(failed, 1);
  // Nothing landed next to the target folders.
  EXPECT_EQ(std::distance(fsys::directory_iterator(Local / "g"), fsys::directory_iterator()), 1);
}

TEST_P(FileTransfer, NewMessagesAreFetchedAndMovedToTheInbox) {
  const fsys::path unread = Store / "Mail" / "bob" / "Inbox" / "Unread";
  WriteFile(unread / "m1.txt", "first");
  WriteFile(unread / "m2.txt", "second");
  WriteFile(Local / "mail" / "m2.txt", "second");
  const TSyncStats s = Client->ReadNewMessages(u"bob", L("mail"));
  EXPECT_EQ(s.TotalFiles, 2);
  EXPECT_EQ(s.Transferred, 1);
  EXPECT_EQ(s.Skipped, 1);
  EXPECT_EQ(s.Errors, 0);
  EXPECT_EQ(Count(FnMoveFile), 2u);
  EXPECT_EQ(ReadFile(Local / "mail" / "m1.txt"), "first");
  EXPECT_TRUE(fsys::exists(Store / "Mail" / "bob" / "Inbox" / "m1.txt"));
  EXPECT_TRUE(fsys::exists(Store / "Mail" / "bob" / "Inbox" / "m2.txt"));
  EXPECT_TRUE(fsys::is_empty(unread));

  // A download that fails leaves the message unread and counts it.
  WriteFile(unread / "m3.txt", "third");
  Files->SetFailure(FnOpenFile, u"busy");
  const TSyncStats f = Client->ReadNewMessages(u"bob", L("mail"));
  Files->SetFailure(-1);
  EXPECT_EQ(f.Errors, 1);
  EXPECT_TRUE(fsys::exists(unread / "m3.txt"));
  EXPECT_FALSE(fsys::exists(Local / "mail" / "m3.txt"));
}

TEST_P(FileTransfer, AllMessagesArePeekedOrMergedFirst) {
  const fsys::path inbox = Store / "Mail" / "ann" / "Inbox";
  WriteFile(inbox / "old.txt", "old");
  WriteFile(inbox / "Unread" / "new.txt", "new");
  const TSyncStats peek = Client->ReadAllMessages(u"ann", L("peek"), nullptr, true);
  EXPECT_EQ(peek.Transferred, 2);
  EXPECT_EQ(ReadFile(Local / "peek" / "new.txt"), "new");
  EXPECT_TRUE(fsys::exists(inbox / "Unread" / "new.txt"));

  const TSyncStats all = Client->ReadAllMessages(u"ann", L("all"), nullptr, false);
  EXPECT_EQ(all.Transferred, 2);
  EXPECT_EQ(ReadFile(Local / "all" / "new.txt"), "new");
  EXPECT_FALSE(fsys::exists(inbox / "Unread" / "new.txt"));
  EXPECT_TRUE(fsys::exists(inbox / "new.txt"));
}

TEST_P(FileTransfer, TheIdentityTextIsUploadedThroughATemporaryFileThatIsRemoved) {
  const fsys::path temp = MakeTempDir("idtemp");
  const std::string before = std::getenv("TEMP") ? std::getenv("TEMP") : "";
  setenv("TEMP", temp.c_str(), 1);
  Client->SetIdentity(u"club\\main", u"Name: Club\nRoom: 2");
  EXPECT_EQ(ReadFile(Store / "Mail" / "club" / "main" / "identity.txt"), "Name: Club\nRoom: 2\n");
  EXPECT_TRUE(fsys::is_empty(temp));
  Files->SetFailure(FnPutFile, u"refused");
  EXPECT_NE(MessageOf([&] { Client->SetIdentity(u"x", u"y"); }), u"<no exception>");
  Files->SetFailure(-1);
  EXPECT_TRUE(fsys::is_empty(temp));
  if (before.empty())
    unsetenv("TEMP");
  else
    setenv("TEMP", before.c_str(), 1);
}

TEST_P(FileTransfer, RemoteExecutionOnlyGivesScriptedAnswers) {
  const Int64 h = Client->StartExeCommand(u"C:\\bin", u"rm", u"-rf /", 0.1f, 2.5f);
  const Int64 h2 = Client->StartExeCommandEx(u"p", u"q", u"r", 1.0f, 2.0f, u"extra");
  EXPECT_NE(h, h2);
  const auto runs = Files->Executions();
  ASSERT_EQ(runs.size(), 2u);
  EXPECT_EQ(runs[0], u"StartExeCommand|C:\\bin|rm|-rf /|0.10000000149011612|2.5");
  EXPECT_EQ(runs[1], u"StartExeCommandEx|p|q|r|1|2|extra");

  UnicodeString status;
  Int64 v1 = 0, v2 = 0;
  bool flag = true;
  EXPECT_TRUE(Client->GetCommandStatus(h, status, v1, v2, flag));
  EXPECT_EQ(v1, h);
  EXPECT_TRUE(Client->EndCommand(h));
  // A false result still brings its values.
  EXPECT_FALSE(Client->GetCommandStatus(h, status, v1, v2, flag));
  EXPECT_EQ(status, u"stand-in: unknown handle");
  EXPECT_EQ(v2, -1);
  EXPECT_FALSE(flag);

  Single r1 = 0, r2 = 0, r3 = 0, r4 = 0;
  EXPECT_TRUE(Client->GetCommandResourceConsumption(r1, r2, r3, r4));
  EXPECT_EQ(r1, 0.1f);
  EXPECT_EQ(r4, 0.4f);

  Files->SetScript(u"GetGPUCount", u"3");
  Files->SetScript(u"Execute", u"false");
  EXPECT_EQ(Client->GetGPUCount(), 3);
  EXPECT_FALSE(Client->Execute(u"", u"shutdown", u"-h now"));
  EXPECT_EQ(Client->ExecuteAndCapture(u"", u"ls", u""), u"stand-in capture (nothing was run)");
  EXPECT_EQ(Files->Executions().size(), 4u);
}

TEST_P(FileTransfer, ProcessingOperationsAnswerFromTheStandIn) {
  auto* audio = New<TMemoryStream>();
  audio->Write("pcm-bytes", 9);
  TOwned<TStream> back(Client->RemasterAudio(u"a", audio, u"b", u"c"));
  ASSERT_TRUE(back);
  EXPECT_EQ(back->GetPosition(), 0);
  EXPECT_EQ(back->GetSize(), 9);

  WriteFile(Store / "media" / "song.mp4", "media");
  EXPECT_TRUE(Client->BuildHueFile(u"media\\song.mp4", 12.5));
  EXPECT_NE(ReadFile(Store / "media" / "song.hue").find("stand-in"), std::string::npos);
  EXPECT_FALSE(Client->BuildHueFile(u"media\\none.mp4", 1));

  // The answer is a chat-completions body, as callers read it, and says that no model was asked.
  TJSONHolder answer = TJSON::CreateFromString(Client->AIComplete(u"m", u"{\"messages\":[]}", 1));
  ASSERT_TRUE(answer);
  TJSON* choices = answer->o()->FindMember(u"choices");
  ASSERT_TRUE(choices && choices->GetICount() == 1);
  TJSON* message = choices->ElementAt(0)->FindMember(u"message");
  ASSERT_TRUE(message && message->FindMember(u"content"));
  EXPECT_EQ(message->FindMember(u"content")->GetAsString(),
            u"stand-in answer (no model was asked) to: {\"messages\":[]}");
  EXPECT_NE(answer->o()->FindMember(u"model")->GetAsString().find(u"no model was asked"),
            UnicodeString::npos);
  EXPECT_TRUE(Client->ReadyForEncoding());
  Files->SetScript(u"GetUpgradeVersion", u"42");
  EXPECT_EQ(Client->GetUpgradeVersion(u"player", true), 42);

  WriteFile(Store / "Mail" / "u1" / "identity.txt", "1");
  WriteFile(Store / "Mail" / "u2" / "identity.txt", "2");
  EXPECT_EQ(Client->GetAllIdentities(), u"u1\nu2\n");
  EXPECT_TRUE(Client->BroadcastTextToInboxes(u"notice.txt", u"closing at 2", u"staff"));
  EXPECT_EQ(ReadFile(Store / "Mail" / "u2" / "Inbox" / "Unread" / "notice.txt"), "From: staff\nclosing at 2");
  EXPECT_NE(MessageOf([&] { Client->BroadcastTextToInboxes(u"..\\x", u"t", u"s"); }), u"<no exception>");
  EXPECT_NE(MessageOf([&] { Client->MoveFile(u"Mail\\u1\\identity.txt", u"..\\escaped.txt"); }),
            u"<no exception>");
  EXPECT_TRUE(fsys::exists(Store / "Mail" / "u1" / "identity.txt"));
}

TEST_P(FileTransfer, TransferCommandsRunOnTheProcessorAndShowTheirProgress) {
  const std::string bytes = Noise(2 * Block + 1, 6);
  WriteFile(Local / "c.bin", bytes);
  auto* put = New<Tcmd_PutFileEx>();
  put->Client = Client.get();
  put->LocalPath = L("c.bin");
  put->RemotePath = u"cmd\\c.bin";
  put->Start();
  ASSERT_TRUE(put->WaitFor(60000));
  EXPECT_FALSE(put->GetHasError());
  EXPECT_EQ(put->GetStep(), 2 * Block + 1);
  EXPECT_EQ(put->GetStepCount(), 2 * Block + 1);
  put->Free();
  EXPECT_TRUE(ReadFile(Store / "cmd" / "c.bin") == bytes);

  auto* get = New<Tcmd_GetFileEx>();
  get->Client = Client.get();
  get->RemotePath = u"cmd\\c.bin";
  get->LocalPath = L("back.bin");
  get->Start();
  ASSERT_TRUE(get->WaitFor(60000));
  EXPECT_FALSE(get->GetHasError());
  // The step count comes from the transfer; a finished command shows its whole count done.
  EXPECT_EQ(get->GetStepCount(), 2 * Block + 1);
  EXPECT_EQ(get->GetStep(), 2 * Block + 1);
  get->Free();
  EXPECT_TRUE(ReadFile(Local / "back.bin") == bytes);
  EXPECT_FALSE(Client->OnProgress);
}

// The client's socket sends each segment at once (TCP_NODELAY), on a reconnection too; its streaming
// packets go uncompressed (its sender/receiver keeps the options at 0) while the connection has
// compression negotiated, and a compressible upload still arrives whole.
TEST_P(FileTransfer, ClientSocketsSendAtOnceAndTheClientsStreamIsNotCompressed) {
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    ASSERT_TRUE(Client->Connect());
    auto* tcp = dynamic_cast<TSimpleTCPConnection*>(Client->GetConnection());
    ASSERT_TRUE(tcp && tcp->GetClient());
    int noDelay = 0;
    ASSERT_EQ(SockGetOption(static_cast<int>(tcp->GetClient()->GetHandle()), soTcpNoDelay, noDelay), 0);
    EXPECT_NE(noDelay, 0);
    // A reconnection speaks the legacy forms without negotiating again.
    EXPECT_EQ(Client->GetStreamingNegotiated(), GetParam() && round == 0);
    EXPECT_NE(Client->GetPlatformOptions() & KVNX_OPTION_COMPRESSION, 0u);
    ASSERT_TRUE(Client->GetSenderReceiver());
    EXPECT_EQ(Client->GetSenderReceiver()->PlatformOptions, 0u);
    Client->Disconnect();
  }
  std::string text;
  while (text.size() < 3 * Block) text += "a row of text that compresses well; ";
  WriteFile(Local / "t.txt", text);
  Client->PutFileEx(L("t.txt"), u"t.txt");
  EXPECT_TRUE(ReadFile(Store / "t.txt") == text);
}

// Counts the block requests a download puts on the wire, in any call form.
class TBlockCountingClient : public TFileServiceClientEx {
  ZP_CLASS(TBlockCountingClient, TFileServiceClientEx)
 public:
  std::atomic<int> Requests{0};
  bool GetFile_Legacy(IFileTransferReference& ftr) override {
    ++Requests;
    return TFileServiceClientEx::GetFile_Legacy(ftr);
  }
  bool GetFile_2024(IFileTransferReference& ftr) override {
    ++Requests;
    return TFileServiceClientEx::GetFile_2024(ftr);
  }
  void GetFile_Async_Legacy(const IFileTransferReference& ftr) override {
    ++Requests;
    TFileServiceClientEx::GetFile_Async_Legacy(ftr);
  }
  void GetFile_Async_2024(const IFileTransferReference& ftr) override {
    ++Requests;
    TFileServiceClientEx::GetFile_Async_2024(ftr);
  }
};

// A download asks for the next block before the answer of the one before has come: while the service
// holds the second block, the third one's request is already sent. The download then ends whole with
// one request per block.
TEST_P(FileTransfer, ADownloadAsksForTheNextBlockBeforeTheAnswerOfThisOne) {
  const std::string big = Noise(4 * Block + 5, 12);
  WriteFile(Store / "p.bin", big);
  TOwned<TBlockCountingClient> c = NewClient<TBlockCountingClient>();
  Files->PauseBlocksAfter(1);
  auto* get = New<Tcmd_GetFileEx>();
  get->Client = c.get();
  get->RemotePath = u"p.bin";
  get->LocalPath = L("p.bin");
  get->Start();
  EXPECT_TRUE(WaitUntil([&] { return c->Requests.load() >= 3 && Files->BlocksServed.load() >= 2; }));
  EXPECT_EQ(c->Requests.load(), 3);
  EXPECT_EQ(Files->BlocksServed.load(), 2) << "the second block is held, its answer not sent";
  Files->ResumeBlocks();
  ASSERT_TRUE(get->WaitFor(60000));
  EXPECT_FALSE(get->GetHasError()) << StringToUTF8(get->GetErrorMessage());
  get->Free();
  EXPECT_EQ(c->Requests.load(), 5);
  EXPECT_TRUE(ReadFile(Local / "p.bin") == big);
  EXPECT_EQ(c->GetFileSize(u"p.bin"), 4 * Block + 5) << "every answer read";
}

// Run only as the child of the test below: downloads "big.bin" from the port and into the path the
// environment names.
TEST(FileTransferChild, DISABLED_DownloadsWhatTheParentNames) {
  const char* port = std::getenv("ZELTO_FS_CHILD_PORT");
  const char* local = std::getenv("ZELTO_FS_CHILD_LOCAL");
  ASSERT_TRUE(port && local);
  TOwned<TFileServiceClientEx> c(New<TFileServiceClientEx>());
  c->Host = u"127.0.0.1";
  c->EndPoint = UTF8ToString(port);
  c->GetFileEx(u"big.bin", UTF8ToString(local));
}

TEST_P(FileTransfer, ADownloadKilledHalfWayLeavesTheOldFileAndTheNextRunCompletesIt) {
  const std::string big = Noise(8 * Block + 11, 8);
  WriteFile(Store / "big.bin", big);
  WriteFile(Local / "big.bin", "the good old copy");
  Files->PauseBlocksAfter(2);

  setenv("ZELTO_FS_CHILD_PORT", std::to_string(Server.Port()).c_str(), 1);
  setenv("ZELTO_FS_CHILD_LOCAL", (Local / "big.bin").c_str(), 1);
  TOwned<TProcess> child(New<TProcess>());
  child->Executable = fsys::read_symlink("/proc/self/exe").string();
  child->Arguments = {"--gtest_filter=FileTransferChild.DISABLED_DownloadsWhatTheParentNames",
                      "--gtest_also_run_disabled_tests"};
  child->UsePipes = true;
  child->Start();
  unsetenv("ZELTO_FS_CHILD_PORT");
  unsetenv("ZELTO_FS_CHILD_LOCAL");
  // The third block is held by the service: the child is in the middle of the transfer.
  ASSERT_TRUE(WaitUntil([&] { return Files->BlocksServed.load() >= 3 || !child->IsRunning(); }));
  ASSERT_TRUE(child->IsRunning());
  SignalProcess(child->GetProcessID(), SignalKill);
  child->WaitForExit();
  Files->ResumeBlocks();

  EXPECT_EQ(ReadFile(Local / "big.bin"), "the good old copy");
  // Whole blocks only: the first, and the second unless the kill came while it was being written (the
  // third block's request goes out before the second is written).
  const auto partial = fsys::file_size(Local / "big.bin.tmp");
  EXPECT_TRUE(partial == static_cast<uintmax_t>(Block) || partial == static_cast<uintmax_t>(2 * Block))
      << partial;

  Client->GetFileEx(u"big.bin", L("big.bin"));
  EXPECT_TRUE(ReadFile(Local / "big.bin") == big);
  EXPECT_FALSE(fsys::exists(Local / "big.bin.tmp"));
}

// Records the blocks of an upload without a service.
class TRecordingClient : public TFileServiceClientEx {
  ZP_CLASS(TRecordingClient, TFileServiceClientEx)
 public:
  std::vector<std::pair<Int64, bool>> Blocks;  // offset, end-of-file flag
  Int64 LastLength = 0;
  bool Closed = false;
  bool OpenFile(const UnicodeString& sFile, IFileTransferReference& ftr, LongInt) override {
    ftr = MakeHolder<TFileTransferReferenceObj>(New<TFileTransferReferenceObj>());
    ftr->o()->FileName = sFile;
    ftr->o()->Handle = 1;
    return true;
  }
  bool PutFile(const IFileTransferReference& ftr) override {
    Blocks.emplace_back(ftr->o()->StartBlock, ftr->o()->EOF_);
    LastLength = ftr->o()->Length;
    return true;
  }
  bool CloseFile(const IFileTransferReference&) override { return Closed = true; }
};

TEST(FileTransferLarge, ASparseThreeGibibyteUploadCarriesOffsetsAboveTwoToTheThirtyFirst) {
  const fsys::path dir = MakeTempDir("sparse");
  const Int64 size = Int64(3) << 30;
  {
    std::ofstream f(dir / "big.bin", std::ios::binary);
    f.seekp(size - 1);
    f.put('z');
  }
  TOwned<TRecordingClient> c(New<TRecordingClient>());
  c->PutFileEx(PathText(dir / "big.bin"), u"big.bin");
  ASSERT_EQ(c->Blocks.size(), static_cast<size_t>(size / Block));
  for (size_t i = 0; i < c->Blocks.size(); ++i) {
    ASSERT_EQ(c->Blocks[i].first, static_cast<Int64>(i) * Block);
    ASSERT_EQ(c->Blocks[i].second, i + 1 == c->Blocks.size());
  }
  EXPECT_GT(c->Blocks.back().first, Int64(1) << 31);
  EXPECT_EQ(c->LastLength, Block);
  EXPECT_TRUE(c->Closed);
}

TEST(FileTransferNames, OnlyPlainNamesFromAListingBecomeLocalNames) {
  for (const char16_t* bad : {u"", u".", u"..", u"a/b", u"a\\b", u"..\\..\\x"})
    EXPECT_FALSE(fileservice::IsPlainEntryName(bad)) << StringToUTF8(bad);
  EXPECT_FALSE(fileservice::IsPlainEntryName(UnicodeString(u"a\0b", 3)));
  for (const char16_t* good : {u"a", u"..a", u"song.mp3", u".DS_Store"})
    EXPECT_TRUE(fileservice::IsPlainEntryName(good)) << StringToUTF8(good);
}

TEST(FileTransferChecksum, AMissingLocalFileHasTheAllZeroChecksum) {
  const fsys::path dir = MakeTempDir("sum");
  TAdvancedFileChecksum c = fileservice::GetFileChecksum(PathText(dir / "none"));
  EXPECT_EQ(c, TAdvancedFileChecksum());
  WriteFile(dir / "abc", "abc");
  c = fileservice::GetFileChecksum(PathText(dir / "abc"));
  const Int64 count = c.ByteCount;
  EXPECT_EQ(count, 3);
  EXPECT_EQ(c.ByteSum, static_cast<Byte>((97 + 98 + 99) % 255));
  EXPECT_EQ(c.ByteXor, static_cast<Byte>(97 ^ 98 ^ 99));
}

}  // namespace
}  // namespace zp::test
