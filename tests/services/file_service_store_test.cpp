// The stand-in FileService's store against hostile names and requests: symbolic links planted in the
// store, the stand-in's own folders (warehouse contents, bucket versions), block starts past the end and
// file dates no clock holds.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "file_service_standin.h"
#include "foundation/base/utf.h"
#include "foundation/files/directory.h"
#include "foundation/platform/stream.h"
#include "foundation/strings/validation.h"
#include "kvnx_standin.h"
#include "services/file_service_client.h"
#include "support/mariadb_instance.h"
#include "support/test_env.h"

namespace zp::test {
namespace {

namespace fsys = std::filesystem;
using standin::TFileServiceStandIn;
using standin::TKVNXStandIn;

void WriteFile(const fsys::path& p, const std::string& bytes) {
  fsys::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary | std::ios::trunc) << bytes;
}

std::string ReadFile(const fsys::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

IFileTransferReference Ref(const UnicodeString& name = u"", LongInt handle = 0) {
  IFileTransferReference r = MakeHolder<TFileTransferReferenceObj>(New<TFileTransferReferenceObj>());
  r->o()->FileName = name;
  r->o()->Handle = handle;
  return r;
}

IFileTransferReference Block(const IFileTransferReference& opened, Int64 offset, const std::string& bytes,
                             bool eof, TDateTime date = 0) {
  IFileTransferReference r = Ref(opened->o()->FileName, opened->o()->Handle);
  TFileTransferReferenceObj* o = r->o();
  o->StartBlock = offset;
  o->Length = static_cast<Int64>(bytes.size());
  o->ContainsData = true;
  o->EOF_ = eof;
  o->FileDate = date;
  if (!bytes.empty()) {
    o->Buffer = std::malloc(bytes.size());
    std::memcpy(o->Buffer, bytes.data(), bytes.size());
  }
  return r;
}

// The stand-in with a warehouse over a temporary store; the parameter chooses the transport.
class FileStore : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    auto& db = TMariaDBInstance::Shared();
    Database = db.CreateDatabase("fsstore");
    Store = MakeTempDir("store");
    Outside = MakeTempDir("outside");
    standin::TWarehouseDatabase w{db.Socket(), db.User(), db.Password(), Database};
    Files = std::make_unique<TFileServiceStandIn>(PathText(Store), w);
    Files->Streaming = GetParam();
    Server.Start();
    Client = NewClient();
  }
  void TearDown() override {
    Client.reset();
    Server.Stop();
    Files.reset();
  }
  TOwned<TFileServiceClient> NewClient() {
    TOwned<TFileServiceClient> c(New<TFileServiceClient>());
    c->Host = u"127.0.0.1";
    c->EndPoint = IntToStr(Server.Port());
    return c;
  }
  fsys::path StoreFolder() const { return fsys::path(Files->StoreFolder()); }
  // What a call on a fresh client raised ("<no exception>" when it did not).
  UnicodeString Outcome(const std::function<void(TFileServiceClient*)>& call) {
    TOwned<TFileServiceClient> c = NewClient();
    return MessageOf([&] { call(c.get()); });
  }
  void Sql(const std::string& sql) {
    standin::TMariaDBLink link;
    TMariaDBInstance::Shared().Connect(link, Database);
    link.Execute(sql);
  }

  std::string Database;
  fsys::path Store, Outside;
  std::unique_ptr<TFileServiceStandIn> Files;
  TKVNXStandIn Server;
  TOwned<TFileServiceClient> Client;
};

INSTANTIATE_TEST_SUITE_P(Transports, FileStore, ::testing::Values(false, true),
                         [](const auto& p) { return p.param ? "Streaming" : "Legacy"; });

TEST_P(FileStore, LinksLeadingOutOfTheStoreOrIntoItsOwnFoldersAreRefused) {
  const fsys::path store = StoreFolder();
  WriteFile(Outside / "secret.txt", "secret");
  WriteFile(Outside / "song.mp4", "media");
  WriteFile(Outside / "victim.hue", "keep");
  WriteFile(store / "media" / "song.mp4", "media");
  WriteFile(store / "music" / "a.txt", "inside");
  WriteFile(store / "ok.txt", "ok");
  WriteFile(store / ".warehouse" / "4", "private");
  WriteFile(store / ".buckets" / "b" / "1", "version");
  fsys::create_directory_symlink(Outside, store / "out");
  fsys::create_symlink(Outside / "secret.txt", store / "secret.lnk");
  fsys::create_symlink(Outside / "made.txt", store / "dangling");
  fsys::create_symlink(Outside / "victim.hue", store / "media" / "song.hue");
  fsys::create_directory_symlink(store / ".warehouse", store / "wh");
  fsys::create_directory_symlink(store / "music", store / "inner");

  using C = TFileServiceClient;
  IFileTransferReference ftr;
  const struct {
    const char* Name;
    std::function<void(C*)> Call;
  } refused[] = {
      {"read through a folder link", [&](C* c) { c->OpenFile(u"out\\secret.txt", ftr, 0x40); }},
      {"read a file link", [&](C* c) { c->OpenFile(u"secret.lnk", ftr, 0x40); }},
      {"write through a folder link", [&](C* c) { c->OpenFile(u"out\\made.txt", ftr, 0xFF00); }},
      {"write a dangling link", [&](C* c) { c->OpenFile(u"dangling", ftr, 0xFF00); }},
      {"list", [](C* c) { TOwned<TDirectory>(c->Dir(u"out")); }},
      {"list files", [](C* c) { c->GetFileList(u"out", u"*", 0, 0); }},
      {"size", [](C* c) { c->GetFileSize(u"secret.lnk"); }},
      {"checksum", [](C* c) { c->GetFileChecksum(u"out\\secret.txt"); }},
      {"exists", [](C* c) { c->FileExists(u"out\\secret.txt"); }},
      {"append", [](C* c) { c->AppendTextFile(u"out\\secret.txt", u"more"); }},
      {"delete", [](C* c) { c->DeleteFile(u"out\\secret.txt"); }},
      {"move out", [](C* c) { c->MoveFile(u"ok.txt", u"out\\ok.txt"); }},
      {"move in", [](C* c) { c->MoveFile(u"out\\secret.txt", u"got.txt"); }},
      {"move a folder's files", [](C* c) { c->MoveFolderContents(u"out", u"here", false); }},
      {"colour track of an outside file", [](C* c) { c->BuildHueFile(u"out\\song.mp4", 1); }},
      {"colour track written through a link", [](C* c) { c->BuildHueFile(u"media\\song.mp4", 1); }},
      {"warehouse contents", [&](C* c) { c->OpenFile(u".warehouse\\4", ftr, 0x40); }},
      {"warehouse deletion", [](C* c) { c->DeleteFile(u".warehouse\\4"); }},
      {"warehouse through a link", [](C* c) { c->GetFileSize(u"wh\\4"); }},
      {"warehouse folder", [](C* c) { c->PathExists(u".\\.warehouse"); }},
      {"bucket version", [](C* c) { c->DeleteFile(u".buckets\\b\\1"); }},
  };
  for (const auto& r : refused) {
    const UnicodeString m = Outcome(r.Call);
    EXPECT_NE(m.find(u"refused"), UnicodeString::npos) << r.Name << ": " << StringToUTF8(m);
  }
  EXPECT_EQ(ReadFile(Outside / "secret.txt"), "secret");
  EXPECT_EQ(ReadFile(Outside / "victim.hue"), "keep");
  EXPECT_FALSE(fsys::exists(Outside / "made.txt"));
  EXPECT_FALSE(fsys::exists(Outside / "ok.txt"));
  EXPECT_EQ(ReadFile(store / ".warehouse" / "4"), "private");
  EXPECT_EQ(ReadFile(store / ".buckets" / "b" / "1"), "version");
  EXPECT_TRUE(fsys::exists(store / "ok.txt"));

  // A listing leaves out the entries whose links lead out or into the stand-in's own folders; a link
  // that stays inside the store works as its target.
  WriteFile(store / "list" / "plain.txt", "p");
  fsys::create_symlink(Outside / "secret.txt", store / "list" / "s.lnk");
  fsys::create_directory_symlink(store / ".warehouse", store / "list" / "w");
  TOwned<TDirectory> d(Client->Dir(u"list"));
  ASSERT_EQ(d->Files.size(), 1u);
  EXPECT_EQ(d->Files[0]->FullName, u"list\\plain.txt");
  EXPECT_TRUE(d->Folders.empty());
  const TRemoteFileArray files = Client->GetFileList(u"list", u"*", 0, 0);
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(files[0].Text1, u"plain.txt");
  EXPECT_EQ(Client->GetFileSize(u"inner\\a.txt"), 6);
  // A link planted in place of the stand-in's bucket folder is refused too.
  fsys::remove_all(store / ".buckets");
  fsys::create_directory_symlink(Outside, store / ".buckets");
  EXPECT_NE(Outcome([&](TFileServiceClient* c) { c->CreateBucket(u"b", ftr); }).find(u"refused"),
            UnicodeString::npos);
  EXPECT_FALSE(fsys::exists(Outside / "b"));
  EXPECT_TRUE(Client->AppendTextFile(u"inner\\b.txt", u"b"));
  EXPECT_EQ(ReadFile(store / "music" / "b.txt"), "b");
}

TEST_P(FileStore, AWarehouseFileIsReachedOnlyThroughASession) {
  Sql("INSERT INTO session (sessionid, userid, lastseen, expired) VALUES (901, 5, NOW(), 0)");
  TOwned<TFileServiceClient> owner = NewClient();
  ASSERT_TRUE(owner->WHSetSession(901));
  const Int64 whid = owner->WHCreateLibrary(u"Private", u"{}");
  ASSERT_GT(whid, 0);
  IFileTransferReference ftr = Ref(u"stale");
  ASSERT_TRUE(owner->WHPutFileStart(901, whid, u"p.mp3", 3, ftr));
  const Int64 fileid = ftr->o()->Handle;
  EXPECT_TRUE(owner->WHPutFileChunk(ftr, 0, Block(Ref(u"p.mp3"), 0, "abc", true)));
  EXPECT_TRUE(owner->WHPutFileEnd(ftr, MD5Text(u"abc")));

  // A client that never signed in names the stored bytes through the file operations.
  const UnicodeString name = u".warehouse\\" + IntToStr(fileid);
  EXPECT_NE(Outcome([&](TFileServiceClient* c) { c->DeleteFile(name); }).find(u"refused"),
            UnicodeString::npos);
  EXPECT_NE(Outcome([&](TFileServiceClient* c) { c->GetFileChecksum(name); }).find(u"refused"),
            UnicodeString::npos);
  EXPECT_EQ(owner->WHGetFileStatus(fileid), u"ready");
  EXPECT_EQ(ReadFile(StoreFolder() / ".warehouse" / std::to_string(fileid)), "abc");
}

TEST_P(FileStore, BlocksGoInOrderAndDatesNoClockHoldsAreRefused) {
  IFileTransferReference ftr;
  ASSERT_TRUE(Client->OpenFile(u"f.bin", ftr, 0xFF00));
  const fsys::path file = StoreFolder() / "f.bin";
  // A start past the end of the file (a huge sparse file otherwise) is refused; nothing is written.
  for (Int64 start : {Int64(1), Int64(1) << 40}) {
    const UnicodeString m =
        Outcome([&](TFileServiceClient* c) { c->PutFile(Block(ftr, start, "x", false)); });
    EXPECT_NE(m.find(u"refused"), UnicodeString::npos) << start << ": " << StringToUTF8(m);
  }
  EXPECT_EQ(fsys::file_size(file), 0u);
  EXPECT_TRUE(Client->PutFile(Block(ftr, 0, "abc", false)));
  EXPECT_TRUE(Client->PutFile(Block(ftr, 3, "def", false)));
  EXPECT_TRUE(Client->PutFile(Block(ftr, 1, "BC", false))) << "a block again over what is there";
  EXPECT_EQ(ReadFile(file), "aBCdef");

  // The date comes with the last block; one that no clock holds refuses the block before it is written.
  const double dates[] = {std::numeric_limits<double>::quiet_NaN(),
                          std::numeric_limits<double>::infinity(),
                          -std::numeric_limits<double>::infinity(),
                          1e300,
                          -1e300,
                          4e6,
                          -4e6};
  for (double d : dates) {
    const UnicodeString m = Outcome([&](TFileServiceClient* c) { c->PutFile(Block(ftr, 6, "g", true, d)); });
    EXPECT_NE(m.find(u"file date out of range refused"), UnicodeString::npos) << d << ": " << StringToUTF8(m);
  }
  EXPECT_EQ(ReadFile(file), "aBCdef");
  EXPECT_TRUE(Client->PutFile(Block(ftr, 6, "g", true, 45000.25)));
  EXPECT_EQ(ReadFile(file), "aBCdefg");
  EXPECT_TRUE(Client->CloseFile(ftr));

  // Warehouse chunks the same: none starts past the bytes already stored, whatever the announced size.
  Sql("INSERT INTO session (sessionid, userid, lastseen, expired) VALUES (902, 6, NOW(), 0)");
  ASSERT_TRUE(Client->WHSetSession(902));
  const Int64 whid = Client->WHCreateLibrary(u"L", u"{}");
  IFileTransferReference up = Ref(u"stale");
  ASSERT_TRUE(Client->WHPutFileStart(902, whid, u"big.mp3", Int64(1) << 41, up));
  EXPECT_FALSE(
      Client->WHPutFileChunk(up, Int64(1) << 40, Block(Ref(u"big.mp3"), Int64(1) << 40, "x", false)));
  EXPECT_EQ(fsys::file_size(StoreFolder() / ".warehouse" / std::to_string(up->o()->Handle)), 0u);
  EXPECT_TRUE(Client->WHPutFileChunk(up, 0, Block(Ref(u"big.mp3"), 0, "abc", false)));
}

// An upload is ready only when the checksum matches the bytes stored, however its chunks came: in order
// (checked as they arrive), written again over earlier bytes, or refused once and ended again.
TEST_P(FileStore, AWarehouseUploadIsReadyOnlyWhenItsStoredBytesMatch) {
  Sql("INSERT INTO session (sessionid, userid, lastseen, expired) VALUES (903, 7, NOW(), 0)");
  ASSERT_TRUE(Client->WHSetSession(903));
  const Int64 whid = Client->WHCreateLibrary(u"Up", u"{}");
  struct {
    std::string Name;
    std::vector<std::pair<Int64, std::string>> Chunks;
    std::string Stored;
  } cases[] = {
      {"in order", {{0, "abc"}, {3, "def"}}, "abcdef"},
      {"a chunk again over earlier bytes", {{0, "abc"}, {3, "def"}, {1, "BC"}}, "aBCdef"},
      {"the first chunk again", {{0, "abc"}, {0, "xyz"}, {3, "def"}}, "xyzdef"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    IFileTransferReference up = Ref(u"stale");
    ASSERT_TRUE(Client->WHPutFileStart(903, whid, u"u.bin", 6, up));
    for (const auto& [at, bytes] : c.Chunks)
      ASSERT_TRUE(Client->WHPutFileChunk(up, at, Block(Ref(u"u.bin"), at, bytes, false)));
    const Int64 fileid = up->o()->Handle;
    EXPECT_EQ(ReadFile(StoreFolder() / ".warehouse" / std::to_string(fileid)), c.Stored);
    // The checksum of the bytes sent first, when they were written over, is not the stored bytes'.
    if (c.Stored != "abcdef") {
      EXPECT_FALSE(Client->WHPutFileEnd(up, MD5Text(u"abcdef")));
    }
    EXPECT_FALSE(Client->WHPutFileEnd(up, MD5Text(u"nothing")));
    EXPECT_EQ(Client->WHGetFileStatus(fileid), u"pending");
    EXPECT_TRUE(Client->WHPutFileEnd(up, MD5Text(UTF8ToString(c.Stored))));
    EXPECT_EQ(Client->WHGetFileStatus(fileid), u"ready");
    EXPECT_EQ(Files->Query("SELECT checksum FROM wh_file WHERE fileid = " + std::to_string(fileid))
                  .Rows.at(0)
                  .at(0)
                  .value_or(""),
              StringToUTF8(MD5Text(UTF8ToString(c.Stored))));
  }
  // The chunks of an upload go without a look-up of their own; a right to write that went meanwhile
  // keeps the upload from ever becoming ready.
  IFileTransferReference up = Ref(u"stale");
  ASSERT_TRUE(Client->WHPutFileStart(903, whid, u"late.bin", 3, up));
  Sql("UPDATE wh_library SET ownerid = 8 WHERE whid = " + std::to_string(whid));
  Client->WHPutFileChunk(up, 0, Block(Ref(u"late.bin"), 0, "abc", false));
  EXPECT_FALSE(Client->WHPutFileEnd(up, MD5Text(u"abc")));
  EXPECT_FALSE(Client->WHPutFileChunk(up, 0, Block(Ref(u"late.bin"), 0, "abc", false)))
      << "after its end, a chunk is looked up again";
  Sql("UPDATE wh_library SET ownerid = 7 WHERE whid = " + std::to_string(whid));
  EXPECT_EQ(Client->WHGetFileStatus(up->o()->Handle), u"pending");
}

// Upload chunks on their way together (as many as a publish keeps on the streaming transport) are
// answered in the order they were sent, each only once its bytes are stored: one that would leave a gap
// or passes the announced size is refused in its place among them, and a small one (written on the
// connection's own thread) comes after the large ones before it. The transports agree.
TEST_P(FileStore, ChunksOnTheirWayTogetherAreAnsweredInOrderEachOnceStored) {
  Sql("INSERT INTO session (sessionid, userid, lastseen, expired) VALUES (904, 9, NOW(), 0)");
  ASSERT_TRUE(Client->WHSetSession(904));
  const Int64 whid = Client->WHCreateLibrary(u"Behind", u"{}");
  constexpr Int64 U = 65536;
  const std::string a(U, 'a'), b(U, 'b'), c(U, 'c'), d(U, 'd');
  const struct {
    Int64 At;
    std::string Bytes;
    bool Stored;
  } chunks[] = {
      {0, a, true},       // written behind
      {4 * U, d, false},  // past the announced size: refused at once, after the one before
      {2 * U, c, false},  // past the bytes stored by then
      {5, "A", true},     // small: over the first chunk, once that is written
      {U, b, true},       // the rest in order
      {2 * U, c, true},   // the refused one again, now in order
      {3 * U, d, true},   // the last
  };
  const size_t n = std::size(chunks);
  IFileTransferReference up = Ref(u"stale");
  ASSERT_TRUE(Client->WHPutFileStart(904, whid, u"behind.bin", 4 * U, up));
  const fsys::path stored = StoreFolder() / ".warehouse" / std::to_string(up->o()->Handle);
  const size_t depth = GetParam() ? 3 : 1;
  size_t sent = 0;
  for (size_t k = 0; k < n; ++k) {
    for (; sent < n && sent < k + depth; ++sent)
      Client->WHPutFileChunk_Async(up, chunks[sent].At,
                                   Block(Ref(u"behind.bin"), chunks[sent].At, chunks[sent].Bytes, false));
    SCOPED_TRACE("chunk " + std::to_string(k));
    ASSERT_EQ(Client->WHPutFileChunk_Response(), chunks[k].Stored);
    // A stored chunk's bytes are in the file when it is answered (unless a later chunk writes over them).
    bool over = false;
    for (size_t j = k + 1; j < n; ++j)
      over = over ||
             (chunks[j].Stored && chunks[j].At < chunks[k].At + static_cast<Int64>(chunks[k].Bytes.size()) &&
              chunks[k].At < chunks[j].At + static_cast<Int64>(chunks[j].Bytes.size()));
    if (chunks[k].Stored && !over) {
      EXPECT_EQ(ReadFile(stored).substr(static_cast<size_t>(chunks[k].At), chunks[k].Bytes.size()),
                chunks[k].Bytes);
    }
  }
  std::string whole = a + b + c + d;
  whole[5] = 'A';
  EXPECT_EQ(ReadFile(stored), whole);
  EXPECT_TRUE(Client->WHPutFileEnd(up, MD5Text(UTF8ToString(whole))));
  EXPECT_EQ(Client->WHGetFileStatus(up->o()->Handle), u"ready");
}

// A download's right to read is looked up once and remembered for its later chunks on the connection;
// a share revoked through the warehouse ends the download at its next chunk, and one deleted in the
// database behind the warehouse within the stand-in's re-check interval.
TEST_P(FileStore, ARevokedShareEndsADownloadMidWay) {
  Sql("INSERT INTO session (sessionid, userid, lastseen, expired) VALUES (905, 10, NOW(), 0), "
      "(906, 11, NOW(), 0)");
  TOwned<TFileServiceClient> owner = NewClient();
  ASSERT_TRUE(owner->WHSetSession(905));
  const Int64 whid = owner->WHCreateLibrary(u"Shared", u"{}");
  IFileTransferReference up = Ref(u"stale");
  ASSERT_TRUE(owner->WHPutFileStart(905, whid, u"s.bin", 3, up));
  const Int64 fileid = up->o()->Handle;
  ASSERT_TRUE(owner->WHPutFileChunk(up, 0, Block(Ref(u"s.bin"), 0, "abc", true)));
  ASSERT_TRUE(owner->WHPutFileEnd(up, MD5Text(u"abc")));
  ASSERT_TRUE(Client->WHSetSession(906));
  const auto chunk = [&] {
    TOwned<TStream> s(Client->WHGetFileChunk(fileid, 1, 1));
    std::string out(static_cast<size_t>(s ? s->GetSize() : 0), '\0');
    s->SetPosition(0);
    if (!out.empty()) s->Read(out.data(), 1);
    return out;
  };

  EXPECT_EQ(chunk(), "");
  ASSERT_TRUE(owner->WHShareLibrary(whid, 11, true, false));
  EXPECT_EQ(chunk(), "b");
  EXPECT_EQ(chunk(), "b");
  ASSERT_TRUE(owner->WHRevokeShare(whid, 11));
  EXPECT_EQ(chunk(), "");

  ASSERT_TRUE(owner->WHShareLibrary(whid, 11, true, false));
  EXPECT_EQ(chunk(), "b");
  Sql("DELETE FROM wh_permission WHERE whid = " + std::to_string(whid));
  int served = 0;
  while (served <= TFileServiceStandIn::kReadRecheckChunks && chunk() == "b") ++served;
  EXPECT_LT(served, TFileServiceStandIn::kReadRecheckChunks);
  EXPECT_EQ(chunk(), "");
}

}  // namespace
}  // namespace zp::test
