#include "services/file_service_client.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "file_service_standin.h"
#include "foundation/base/utf.h"
#include "foundation/platform/process.h"
#include "foundation/platform/stream.h"
#include "foundation/strings/validation.h"
#include "kvnx_standin.h"
#include "net/kvnx/packet_abstract.h"
#include "services/file_service_client_ex.h"
#include "support/mariadb_instance.h"
#include "support/test_env.h"
#include "support/noise_bytes.h"

namespace zp::test {
namespace {

namespace fsys = std::filesystem;
using standin::TFileServiceStandIn;
using standin::TKVNXStandIn;

// Makes a fresh reference object on each call. Tests pass one named "stale" as an output argument,
// so that they can tell a reference the client cleared or replaced from one it never touched.
IFileTransferReference Ref(const UnicodeString& name = u"", LongInt handle = 0) {
  IFileTransferReference r = MakeHolder<TFileTransferReferenceObj>(New<TFileTransferReferenceObj>());
  r->o()->FileName = name;
  r->o()->Handle = handle;
  return r;
}

// A block of data for PutFile / WHPutFileChunk.
IFileTransferReference Block(const IFileTransferReference& opened, Int64 offset, const std::string& bytes,
                             bool eof, TDateTime date = 0) {
  // Only the name and the handle are taken from the opened reference. It stays unchanged, so one
  // opened file can serve for a whole series of blocks.
  IFileTransferReference r = Ref(opened->o()->FileName, opened->o()->Handle);
  TFileTransferReferenceObj* o = r->o();
  // StartBlock is a byte offset, not a block number: the block that follows 70000 bytes starts at
  // 70000.
  o->StartBlock = offset;
  o->Length = static_cast<Int64>(bytes.size());
  o->ContainsData = true;
  o->EOF_ = eof;
  o->FileDate = date;
  if (!bytes.empty()) {
    // The block gets its own copy, because the string is often a temporary, such as the substr
    // result in Upload. With no bytes nothing is allocated, and the block still says that it
    // contains data, with length 0.
    o->Buffer = std::malloc(bytes.size());
    std::memcpy(o->Buffer, bytes.data(), bytes.size());
  }
  return r;
}

std::string BytesOf(TStream* s) {
  // Takes ownership: the stream is freed on return, so a caller must not use it again. It must not
  // be null, since its size is asked for at once.
  TOwned<TStream> own(s);
  std::string out(static_cast<size_t>(s->GetSize()), '\0');
  // The stream may have been left at its end, so reading starts from the beginning to get the
  // whole content.
  s->SetPosition(0);
  if (!out.empty()) s->Read(out.data(), static_cast<Int64>(out.size()));
  return out;
}

// The byte count of a checksum (a packed field, copied before comparing).
Int64 CountOf(const TAdvancedFileChecksum& c) {
  return c.ByteCount;
}

TEST(FileServiceTable, SeventyThreeRowsInDeclarationOrderWithDecimalLookingIds) {
  ASSERT_EQ(std::size(FileServiceOperations), 73u);
  std::set<LongInt> ids;
  for (const auto& op : FileServiceOperations) {
    // insert reports false in its second member when the id is already in the set, so a duplicate
    // id fails here with the name of the later operation.
    EXPECT_TRUE(ids.insert(op.Id).second) << StringToUTF8(op.Name);
    // After 0x6009 comes 0x6010: no hexadecimal letter in the two low digits.
    EXPECT_LE(op.Id & 0xF, 9) << StringToUTF8(op.Name);
    // Both low hexadecimal digits are tested one by one: 0x6019 gives 9 and 1 and passes, while
    // 0x601A would give 10 in the low digit and fail.
    EXPECT_LE((op.Id >> 4) & 0xF, 9) << StringToUTF8(op.Name);
  }
  // Index is the position in the table, which does not follow the ids: PutFile with 0x6100 stands
  // at 34, GetAIModels with 0x6201 at 35, and GetFile with 0x6101 only at 37. Moving a declaration
  // therefore breaks these rows even when no id changes.
  struct {
    size_t Index;
    const char16_t* Name;
    LongInt Id;
    int Sent, Answered;
  } rows[] = {
      {0, u"PutFileDEPRECATED", 0x6000, 1, 0},
      {2, u"OpenFile", 0x6002, 2, 1},
      {10, u"DeleteFile", 0x6010, 1, 0},
      {19, u"GetCommandStatus", 0x6019, 1, 4},
      {26, u"GetCommandResourceConsumptionEx", 0x6026, 0, 7},
      {34, u"PutFile", 0x6100, 1, 0},
      {35, u"GetAIModels", 0x6201, 0, 0},
      {36, u"AIComplete", 0x6202, 3, 0},
      {37, u"GetFile", 0x6101, 1, 1},
      {38, u"GetFileList", 0x6117, 4, 0},
      {51, u"WHPutFileStart", 0x6405, 4, 1},
      {63, u"WHListStores", 0x6417, 0, 0},
      {66, u"WHMarkKaraokeReady", 0x6420, 1, 0},
      {72, u"GetAllIdentities", 0x6503, 0, 0},
  };
  for (const auto& r : rows) {
    const auto& op = FileServiceOperations[r.Index];
    // Both names are turned into strings so that their text is compared, not the addresses of two
    // literals.
    EXPECT_EQ(UnicodeString(op.Name), UnicodeString(r.Name));
    EXPECT_EQ(op.Id, r.Id) << StringToUTF8(op.Name);
    EXPECT_EQ(op.Sent, r.Sent) << StringToUTF8(op.Name);
    EXPECT_EQ(op.Answered, r.Answered) << StringToUTF8(op.Name);
  }
}

TEST(FileServiceCallbacks, IdZeroIsHandledAndAnyOtherRefused) {
  TOwned<TFileServiceClient> client(New<TFileServiceClient>());
  for (const Int64 id : {Int64(0), Int64(7)}) {
    TKVNXCallback cb(client.get());
    auto* request = New<TKVNXPacket>();
    // The elements have a fixed order: the callback id, a zero, the service name, then the
    // argument. Only the id differs between the two rounds.
    request->AddVariant(Variant(id));
    request->AddVariant(Variant(Int64(0)));
    request->AddString(u"FileService");
    request->AddString(u"argument");
    cb.SetRequest(request);
    // MessageOf turns the outcome into text, the exception's class and message or "<no
    // exception>", so one comparison covers both the accepted and the refused id.
    const UnicodeString m = MessageOf([&] { client->DispatchCallback(&cb); });
    EXPECT_EQ(m, id == 0 ? u"<no exception>" : u"ECritical: callbacks are disabled/deprecated");
  }
}

// The stand-in back end with its FileService over a temporary store and a database of its own, and a
// client; the parameter chooses the transport (true: streaming).
class FileService : public ::testing::TestWithParam<bool> {
 protected:
  // The order matters. The service needs the database name and the store folder, the transport is
  // chosen before the server starts, and the client needs the port, which is asked for after
  // Start.
  void SetUp() override {
    auto& db = TMariaDBInstance::Shared();
    Database = db.CreateDatabase("fs");
    Store = MakeTempDir("store");
    standin::TWarehouseDatabase w{db.Socket(), db.User(), db.Password(), Database};
    Files = std::make_unique<TFileServiceStandIn>(PathText(Store), w);
    Files->Streaming = GetParam();
    Server.Start();
    Client = NewClient();
  }
  // Takes down in the opposite direction: the client goes first, then the server stops, and only
  // then is the service destroyed, so the server is not running while its service object is gone.
  void TearDown() override {
    Client.reset();
    Server.Stop();
    Files.reset();
  }
  // Only sets the address. The connection is made by the first call, so a client with a wrong port
  // fails at that call and not here. Every client has its own connection, which the session tests
  // rely on.
  TOwned<TFileServiceClient> NewClient() {
    TOwned<TFileServiceClient> c(New<TFileServiceClient>());
    c->Host = u"127.0.0.1";
    c->EndPoint = IntToStr(Server.Port());
    return c;
  }
  fsys::path StoreFolder() const { return fsys::path(Files->StoreFolder()); }
  // Returns a copy of the newest record. At least one request must have been recorded, because
  // back() on an empty list is undefined.
  standin::TFileServiceRequest LastRequest() { return Files->Requests().back(); }
  // Runs SQL on the stand-in's database from the side.
  standin::TMariaDBResult Sql(const std::string& sql) {
    // Opens a link of its own for each statement, so these queries do not share a connection with
    // the service and see only what it has committed.
    standin::TMariaDBLink link;
    TMariaDBInstance::Shared().Connect(link, Database);
    return link.Query(sql);
  }
  // The two kinds of session differ only in the expired column; lastseen is the present time for
  // both, so a refusal of an expired session cannot come from its age.
  void AddSession(Int64 session, Int64 user, bool expired = false) {
    Sql("INSERT INTO session (sessionid, userid, lastseen, expired) VALUES (" + std::to_string(session) +
        ", " + std::to_string(user) + ", NOW(), " + (expired ? "1" : "0") + ")");
  }

  std::string Database;
  fsys::path Store;
  // Held by pointer because it can be built only when SetUp knows the store and the database. It
  // is declared before Server and Client, and members are destroyed in reverse, so it would
  // outlive both even without TearDown.
  std::unique_ptr<TFileServiceStandIn> Files;
  TKVNXStandIn Server;
  TOwned<TFileServiceClient> Client;
};

// The parameter becomes a readable suffix, Legacy for false and Streaming for true. Google Test
// requires these names to be unique within the suite.
INSTANTIATE_TEST_SUITE_P(Transports, FileService, ::testing::Values(false, true),
                         [](const auto& p) { return p.param ? "Streaming" : "Legacy"; });

// Sample arguments by type.
template <class T>
void Sample(T& v) {
  // The type alone picks the value at compile time. The chain has no final else, so an argument of
  // a type not listed keeps the zero or empty value that CallWithSamples gave it.
  if constexpr (std::is_same_v<T, UnicodeString>)
    v = u"sample";
  else if constexpr (std::is_same_v<T, LongInt>)
    v = 7;
  else if constexpr (std::is_same_v<T, Int64>)
    v = 9;
  else if constexpr (std::is_same_v<T, bool>)
    v = true;
  else if constexpr (std::is_same_v<T, Double>)
    v = 0.5;
  else if constexpr (std::is_same_v<T, Single>)
    v = 0.25f;
  else if constexpr (std::is_same_v<T, TStream*>) {
    auto* m = New<TMemoryStream>();
    m->Write("abc", 3);
    // Writing leaves the position at 3, behind the data. Without the rewind, a reader that starts
    // at the current position would find nothing.
    m->SetPosition(0);
    v = m;
  } else if constexpr (std::is_same_v<T, IFileTransferReference>)
    v = Ref(u"sample", 0);
}

template <class T>
void Release(T& v) {
  // Streams and directories come back as raw pointers that the caller must free; other results
  // clean up after themselves. A null pointer is accepted and skipped.
  if constexpr (std::is_same_v<T, TStream*> || std::is_same_v<T, TDirectory*>) {
    if (v) v->Free();
  }
}

// Calls op with sample arguments; the message of what it raised, or "".
template <class Full, class Call>
UnicodeString CallWithSamples(const Call& call) {
  // The tuple holds the arguments as plain values. Because it is passed to apply as an lvalue, the
  // operation receives lvalues and can write to its output parameters, which would not bind to
  // temporaries.
  Full args{};
  std::apply([](auto&... a) { (Sample(a), ...); }, args);
  try {
    // The result is kept in a variable so that it can be released, which means that each operation
    // called this way must return something.
    auto r = std::apply(call, args);
    Release(r);
  } catch (const Exception& e) {
    return e.ClassName() + u": " + e.Message();
  }
  return u"";
}

TEST_P(FileService, EveryOperationReachesTheServiceWithItsIdAndArguments) {
  // The stand-in offers every operation: none of them fails with the sample arguments.
  size_t index = 0;
  // The macro body is expanded once for every operation and calls through this plain pointer.
  // index moves by one with each expansion, so the table must list the operations in the same
  // order as the macro list.
  TFileServiceClient* c = Client.get();
// One round per operation. Streaming records one kind per argument, so OpenFile with Sent 2 gives
// exactly 2. Legacy puts id, zero and service name in front, so it gives 5. A reference spreads
// over several legacy elements: PutFile counts as one argument, yet has 8 elements in the
// hand-written list of the next test. Where a reference is sent, the legacy total is therefore
// only checked as a minimum.
#define ZP_CALL_X(Op, FnId, R, P, A, S, SA, O, OA)                                           \
  {                                                                                          \
    const auto& row = FileServiceOperations[index++];                                        \
    SCOPED_TRACE(#Op);                                                                       \
    const UnicodeString m =                                                                  \
        CallWithSamples<TFsParams<void P>::Values>([&](auto&... a) { return c->Op(a...); }); \
    EXPECT_EQ(m, u"") << StringToUTF8(m);                                                    \
    const auto r = LastRequest();                                                            \
    EXPECT_EQ(r.Function, FnId);                                                             \
    EXPECT_EQ(row.Id, FnId);                                                                 \
    EXPECT_EQ(r.Streaming, GetParam());                                                      \
    if (GetParam()) {                                                                        \
      EXPECT_EQ(r.Kinds.size(), static_cast<size_t>(row.Sent));                              \
    } else {                                                                                 \
      ASSERT_GE(r.Kinds.size(), 3u + row.Sent);                                              \
      EXPECT_EQ(r.Kinds[0], PDT_SHORT);                                                      \
      EXPECT_EQ(r.Kinds[1], PDT_SHORT);                                                      \
      EXPECT_EQ(r.Kinds[2], PDT_STRING);                                                     \
      if (!TFsParams<void S>::HasReference) {                                                \
        EXPECT_EQ(r.Kinds.size(), 3u + row.Sent);                                            \
      }                                                                                      \
    }                                                                                        \
  }
// The short form is for operations that send exactly their parameters: the parameter list also
// serves as the list of what is sent, and the list of extra answers is empty.
#define ZP_CALL_F(Op, FnId, R, P, A) ZP_CALL_X(Op, FnId, R, P, A, P, A, (), ())
  ZP_FILESERVICE_OPERATIONS(ZP_CALL_F, ZP_CALL_X)
#undef ZP_CALL_X
#undef ZP_CALL_F
  EXPECT_EQ(index, 73u);
  // Equal counts show that each operation made exactly one request. A hidden retry or an extra
  // round trip would raise the number even if every single check above had passed.
  EXPECT_EQ(Files->Requests().size(), 73u);
}

// Element lists written out by hand, so that the client and the stand-in cannot share one mistake.
TEST_P(FileService, RequestsCarryTheirElementsInDeclarationOrder) {
  struct TGolden {
    const char* Name;
    std::function<void(TFileServiceClient*)> Call;
    Int64 Id;
    std::vector<Byte> Args;        // legacy: every element after id, 0 and the service name
    std::vector<Byte> FirstKinds;  // streaming: the first element of each argument
  };
  // Several rows use this one output reference in turn. The lambdas hold it by reference, so it
  // must live as long as the table; its content does not matter.
  IFileTransferReference ref;
  // The values are chosen to show how kinds are picked. A LongInt goes in the smallest form that
  // fits: 0x40 as PDT_SHORT, but 0xFF00, which is 65280 and above 32767, as PDT_LONG. An Int64
  // stays PDT_LONG_LONG even for 5, and a Single travels as PDT_DOUBLE. A reference starts with
  // its name, so its first kind is PDT_STRING.
  const std::vector<TGolden> table = {
      {"CreateBucket", [&](auto* c) { c->CreateBucket(u"b", ref); }, 0x6300, {PDT_STRING}, {PDT_STRING}},
      {"PruneBucket",
       [](auto* c) { c->PruneBucket(u"b", 3); },
       0x6303,
       {PDT_STRING, PDT_SHORT},
       {PDT_STRING, PDT_SHORT}},
      {"WHShareLibrary",
       [](auto* c) { c->WHShareLibrary(5, 6, true, false); },
       0x6411,
       {PDT_LONG_LONG, PDT_LONG_LONG, PDT_BOOLEAN, PDT_BOOLEAN},
       {PDT_LONG_LONG, PDT_LONG_LONG, PDT_BOOLEAN, PDT_BOOLEAN}},
      {"WHListStores", [](auto* c) { c->WHListStores(); }, 0x6417, {}, {}},
      {"WHGetFileChunk",
       [](auto* c) { BytesOf(c->WHGetFileChunk(1, 2, 3)); },
       0x6409,
       {PDT_LONG_LONG, PDT_LONG_LONG, PDT_LONG_LONG},
       {PDT_LONG_LONG, PDT_LONG_LONG, PDT_LONG_LONG}},
      {"OpenFile",
       [&](auto* c) { c->OpenFile(u"x", ref, 0x40); },
       0x6002,
       {PDT_STRING, PDT_SHORT},
       {PDT_STRING, PDT_SHORT}},
      {"OpenFile for writing",
       [&](auto* c) { c->OpenFile(u"x", ref, 0xFF00); },
       0x6002,
       {PDT_STRING, PDT_LONG},
       {PDT_STRING, PDT_LONG}},
      {"WHPutFileStart",
       [&](auto* c) { c->WHPutFileStart(1, 2, u"n", 4, ref); },
       0x6405,
       {PDT_LONG_LONG, PDT_LONG_LONG, PDT_STRING, PDT_LONG_LONG},
       {PDT_LONG_LONG, PDT_LONG_LONG, PDT_STRING, PDT_LONG_LONG}},
      {"WHPutParamsText",
       [](auto* c) { c->WHPutParamsText(u"a.params", u"k=v\n"); },
       0x6422,
       {PDT_STRING, PDT_STRING},
       {PDT_STRING, PDT_STRING}},
      {"CloseFile without data",
       [](auto* c) { c->CloseFile(Ref(u"f", 3)); },
       0x6003,
       {PDT_STRING, PDT_LONG_LONG, PDT_BOOLEAN, PDT_LONG_LONG, PDT_LONG_LONG},
       {PDT_STRING}},
      {"PutFile with the last block",
       [](auto* c) { c->PutFile(Block(Ref(u"f", 3), 0, "ab", true, 45000.5)); },
       0x6100,
       {PDT_STRING, PDT_LONG_LONG, PDT_BOOLEAN, PDT_LONG_LONG, PDT_LONG_LONG, PDT_BOOLEAN, PDT_BYTES,
        PDT_DATETIME},
       {PDT_STRING}},
      {"MoveFolderContents",
       [](auto* c) { c->MoveFolderContents(u"a", u"b", true); },
       0x6501,
       {PDT_STRING, PDT_STRING, PDT_BOOLEAN},
       {PDT_STRING, PDT_STRING, PDT_BOOLEAN}},
      {"StartExeCommandEx",
       [](auto* c) { c->StartExeCommandEx(u"p", u"q", u"r", 0.1f, 2, u"x"); },
       0x6025,
       {PDT_STRING, PDT_STRING, PDT_STRING, PDT_DOUBLE, PDT_DOUBLE, PDT_STRING},
       {PDT_STRING, PDT_STRING, PDT_STRING, PDT_DOUBLE, PDT_DOUBLE, PDT_STRING}},
      {"RemasterAudio",
       [](auto* c) {
         auto* m = New<TMemoryStream>();
         m->Write("pcm", 3);
         BytesOf(c->RemasterAudio(u"a", m, u"b", u"c"));
       },
       0x6200,
       {PDT_STRING, PDT_BYTES, PDT_STRING, PDT_STRING},
       {PDT_STRING, PDT_BYTES, PDT_STRING, PDT_STRING}},
  };
  for (const auto& g : table) {
    SCOPED_TRACE(g.Name);
    try {
      // The answer may be an exception, since only the recorded request is judged. The call must
      // get as far as the service, or LastRequest below would still show the row before.
      g.Call(Client.get());
    } catch (const Exception&) {
      // Answers do not matter here (the stand-in refuses some of these calls).
    }
    const auto r = LastRequest();
    EXPECT_EQ(r.Function, g.Id);
    std::vector<Byte> want = GetParam() ? g.FirstKinds : g.Args;
    // Adds the elements common to all legacy requests: id, zero and service name. The ids also fit
    // PDT_SHORT, as 0x6503 is 25859. CreateBucket is then expected as short, short, string,
    // string, and in streaming as a single string.
    if (!GetParam()) want.insert(want.begin(), {PDT_SHORT, PDT_SHORT, PDT_STRING});
    EXPECT_EQ(r.Kinds, want);
  }
}

TEST_P(FileService, FilesTravelInBlocksAndComeBackWhole) {
  // The sizes make the download below take three rounds: 70004 bytes in blocks of 32768 give
  // 32768, 32768 and 4468. The upload has one large block and one tiny one, so an offset counted
  // in blocks instead of bytes would show.
  const std::string first = Noise(70000, 1), second = "tail";
  IFileTransferReference ftr;
  // Mode 0xFF00 opens for writing and creates both the file and its folder; 0x40 further down
  // opens for reading only. The backslash in the name becomes a folder level on disk.
  ASSERT_TRUE(Client->OpenFile(u"music\\a.bin", ftr, 0xFF00));
  ASSERT_TRUE(ftr && ftr->o()->Handle > 0);
  const TDateTime date = 45000.25;  // 2023-03-15 06:00 UTC
  EXPECT_TRUE(Client->PutFile(Block(ftr, 0, first, false)));
  // Only the last block carries the end mark and a date. The date must end up as the file's
  // modification time, which is checked after the close.
  EXPECT_TRUE(Client->PutFile(Block(ftr, static_cast<Int64>(first.size()), second, true, date)));
  ftr->o()->FreeBuffer();
  EXPECT_TRUE(Client->CloseFile(ftr));
  const fsys::path local = StoreFolder() / "music" / "a.bin";
  EXPECT_EQ(ReadFileBytes(local), first + second);
  const auto mtime = fsys::last_write_time(local);
  const double secs =
      std::chrono::duration<double>(fsys::file_time_type::clock::to_sys(mtime).time_since_epoch()).count();
  // TDateTime counts days and 25569 is its number for 1 January 1970, so seconds divided by 86400
  // plus 25569 gives the same scale. The tolerance of 0.00001 day is a little under one second.
  EXPECT_NEAR(secs / 86400.0 + 25569.0, date, 1e-5);

  EXPECT_EQ(Client->GetFileSize(u"music\\a.bin"), static_cast<Int64>(first.size() + second.size()));
  TAdvancedFileChecksum local_sum;
  local_sum.Calculate(PathText(local));
  EXPECT_TRUE(Client->GetFileChecksum(u"music\\a.bin") == local_sum);
  // A missing file is answered with a byte count of -1 and not with an exception, which keeps it
  // apart from an empty file.
  EXPECT_EQ(CountOf(Client->GetFileChecksum(u"music\\none.bin")), -1);
  EXPECT_TRUE(Client->FileExists(u"music\\a.bin"));
  EXPECT_FALSE(Client->FileExists(u"music\\none.bin"));
  EXPECT_TRUE(Client->PathExists(u"music"));
  // PathExists is about folders only, so a name that FileExists accepts is refused here.
  EXPECT_FALSE(Client->PathExists(u"music\\a.bin"));

  // Download in blocks of 32768 until the end of the file.
  ASSERT_TRUE(Client->OpenFile(u"music\\a.bin", ftr, 0x40));
  std::string got;
  // The bound stops the test if the end mark never comes. Three rounds are enough for this file.
  for (int guard = 0; guard < 10; ++guard) {
    // Each round asks with a new reference, because GetFile puts the answer into the one it is
    // given: Length is 32768 in the request and the number of bytes received afterwards. The next
    // offset is the sum of what has arrived.
    IFileTransferReference rq = Ref(ftr->o()->FileName, ftr->o()->Handle);
    rq->o()->StartBlock = static_cast<Int64>(got.size());
    rq->o()->Length = 32768;
    ASSERT_TRUE(Client->GetFile(rq));
    got.append(static_cast<const char*>(rq->o()->Buffer), static_cast<size_t>(rq->o()->Length));
    if (rq->o()->EOF_) break;
  }
  EXPECT_EQ(got, first + second);
  EXPECT_TRUE(Client->CloseFile(ftr));
  // The reference still holds the old handle after the first close. The service no longer knows it
  // and answers false instead of failing.
  EXPECT_FALSE(Client->CloseFile(ftr)) << "closed twice";

  // A missing file does not open for reading; unknown modes open nothing.
  EXPECT_FALSE(Client->OpenFile(u"music\\none.bin", ftr, 0x40));
  EXPECT_FALSE(Client->OpenFile(u"music\\a.bin", ftr, 0x1234));

  // Listing: files first, then folders, with names the service takes back (the wire form carries
  // name, date and a number; no size).
  WriteFileBytes(StoreFolder() / "music" / "sub" / "b.txt", "b");
  // The listing belongs to the caller. Names in it are relative to the store and use backslashes,
  // so they can be passed straight back to OpenFile or Dir.
  TOwned<TDirectory> dir(Client->Dir(u"music"));
  ASSERT_EQ(dir->Files.size(), 1u);
  EXPECT_EQ(dir->Files[0]->FullName, u"music\\a.bin");
  ASSERT_EQ(dir->Folders.size(), 1u);
  EXPECT_EQ(dir->Folders[0]->FullName, u"music\\sub");
  // A folder that does not exist gives an empty listing, not null and not an error.
  TOwned<TDirectory> empty(Client->Dir(u"nothing\\here"));
  EXPECT_TRUE(empty->Files.empty() && empty->Folders.empty());

  EXPECT_TRUE(Client->AppendTextFile(u"log\\x.txt", u"one "));
  // The second call must append and not overwrite; the first one had to create the folder and the
  // file.
  EXPECT_TRUE(Client->AppendTextFile(u"log\\x.txt", u"two"));
  EXPECT_EQ(ReadFileBytes(StoreFolder() / "log" / "x.txt"), "one two");
  EXPECT_TRUE(Client->DeleteFile(u"log\\x.txt"));
  EXPECT_FALSE(Client->DeleteFile(u"log\\x.txt"));
  EXPECT_FALSE(Client->IsBusted.load()) << "false answers do not break the client";
}

TEST_P(FileService, PathsFromThePeerStayInsideTheStore) {
  // The file would lie beside the store folder. The two transports use different names, so a file
  // written by one run cannot disturb the other.
  const fsys::path outside =
      Store.parent_path() / ("outside_" + std::string(GetParam() ? "s" : "l") + ".txt");
  const UnicodeString outsideName = u"..\\" + UTF8ToString(outside.filename().string());
  // The list covers stepping out directly, stepping out after going down, rooted names in both
  // slash styles, a drive letter, an empty name and an embedded NUL. The last needs its explicit
  // length 3, or the string would end after "a".
  for (const UnicodeString& bad :
       {outsideName, UnicodeString(u"a\\..\\..\\x"), UnicodeString(u"\\etc\\passwd"),
        UnicodeString(u"/etc/passwd"), UnicodeString(u"C:\\x"), UnicodeString(u""), UnicodeString(u"a\0b", 3),
        UnicodeString(u"a/../../x")}) {
    SCOPED_TRACE(StringToUTF8(bad));
    // A new client for each name, because in the legacy form an error from the service leaves the
    // client marked as broken.
    TOwned<TFileServiceClient> c = NewClient();
    IFileTransferReference ftr = Ref(u"stale");
    const UnicodeString m = MessageOf([&] { c->OpenFile(bad, ftr, 0xFF00); });
    EXPECT_NE(m.find(u"refused"), UnicodeString::npos) << StringToUTF8(m);
    EXPECT_FALSE(ftr) << "an output reference is cleared before the call";
  }
  EXPECT_FALSE(fsys::exists(outside));
  // Names inside the store with "." parts are fine.
  EXPECT_TRUE(Client->AppendTextFile(u".\\in\\.\\ok.txt", u"x"));
  // The "." parts disappear, so .\in\.\ok.txt is stored as in/ok.txt.
  EXPECT_TRUE(fsys::exists(StoreFolder() / "in" / "ok.txt"));
}

TEST_P(FileService, BucketsKeepNumberedVersions) {
  // Creating the same bucket twice does not replace anything: each round adds a version, numbered
  // from 1, so the first text becomes version 1 and the second version 2.
  for (const std::string& content : {std::string("version one"), std::string("version two!")}) {
    IFileTransferReference ftr = Ref(u"stale");
    ASSERT_TRUE(Client->CreateBucket(u"songs\\list.json", ftr));
    EXPECT_TRUE(Client->PutFile(Block(ftr, 0, content, true)));
    EXPECT_TRUE(Client->CloseFile(ftr));
  }
  auto read = [&](const UnicodeString& version) {
    IFileTransferReference ftr;
    if (!Client->OpenBucket(u"songs\\list.json", ftr, version)) return std::string("<none>");
    IFileTransferReference rq = Ref(ftr->o()->FileName, ftr->o()->Handle);
    rq->o()->Length = 1000;
    EXPECT_TRUE(Client->GetFile(rq));
    Client->CloseFile(ftr);
    return std::string(static_cast<const char*>(rq->o()->Buffer), static_cast<size_t>(rq->o()->Length));
  };
  // An empty version means the newest one.
  EXPECT_EQ(read(u""), "version two!");
  EXPECT_EQ(read(u"1"), "version one");
  EXPECT_EQ(read(u"3"), "<none>");
  // The version is checked as well as the bucket name: a path in its place opens nothing, and here
  // the answer is false and not an exception.
  EXPECT_EQ(read(u"..\\1"), "<none>");
  EXPECT_EQ(CountOf(Client->GetBucketChecksum(u"songs\\list.json", u"")), 12);
  EXPECT_EQ(CountOf(Client->GetBucketChecksum(u"songs\\list.json", u"1")), 11);
  EXPECT_EQ(CountOf(Client->GetBucketChecksum(u"songs\\list.json", u"9")), -1);
  EXPECT_EQ(CountOf(Client->GetBucketChecksum(u"songs\\none", u"")), -1);
  // Each line holds the version number and its size in bytes: "version one" has 11 and "version
  // two!" has 12. These are the counts that the checksum calls above report too.
  EXPECT_EQ(Client->ListBucket(u"songs\\list.json"), u"1 11\n2 12\n");
  EXPECT_EQ(Client->ListBuckets(u"*"), u"songs\\list.json\n");
  // The argument is the number of newest versions to keep. Of versions 1 and 2 the older is
  // dropped, so an empty version still reads the second text afterwards.
  EXPECT_EQ(Client->PruneBucket(u"songs\\list.json", 1), u"dropped 1, kept 1");
  EXPECT_EQ(read(u"1"), "<none>");
  EXPECT_EQ(read(u""), "version two!");
}

TEST_P(FileService, PipelinedRequestsAreAnsweredInOrder) {
  WriteFileBytes(StoreFolder() / "p.bin", "12345");
  IFileTransferReference b = Ref(u"x");
  ASSERT_TRUE(Client->CreateBucket(u"bk", b));
  Client->PutFile(Block(b, 0, "abc", true));
  Client->CloseFile(b);

  // Three requests go out before any answer is read. The matching _Response calls must follow in
  // this same order, because the answers queue up on the one connection.
  Client->OpenBucket_Async(u"bk", u"");
  Client->GetFileSize_Async(u"p.bin");
  Client->OpenFile_Async(u"p.bin", 0x40);
  // One output starts with an old reference and the other empty; both must come back filled with
  // the file that was asked for.
  IFileTransferReference bucket = Ref(u"stale"), file;
  EXPECT_TRUE(Client->OpenBucket_Response(bucket));
  EXPECT_EQ(Client->GetFileSize_Response(), 5);
  EXPECT_TRUE(Client->OpenFile_Response(file));
  ASSERT_TRUE(bucket && file);
  EXPECT_EQ(bucket->o()->FileName, u"bk");
  EXPECT_EQ(file->o()->FileName, u"p.bin");

  // GetFile through the split form replaces the caller's reference as the blocking form does.
  IFileTransferReference rq = Ref(file->o()->FileName, file->o()->Handle);
  // Three of the five bytes are asked for, so the block ends before the file does and EOF_ must be
  // false below.
  rq->o()->Length = 3;
  Client->GetFile_Async(rq);
  // Sent while the answer to GetFile is still unread, and for a different file, so the two answers
  // would be mixed up if order were not kept.
  Client->CloseFile_Async(bucket);
  EXPECT_TRUE(Client->GetFile_Response(rq));
  EXPECT_TRUE(Client->CloseFile_Response());
  EXPECT_EQ(std::string(static_cast<const char*>(rq->o()->Buffer), 3), "123");
  EXPECT_FALSE(rq->o()->EOF_);
  EXPECT_EQ(Client->GetFileSize(u"p.bin"), 5) << "the connection is in step afterwards";
}

TEST_P(FileService, ALegacyAsyncCallHoldsTheClientUntilItsAnswer) {
  if (GetParam()) GTEST_SKIP() << "the lock is the legacy form's";
  WriteFileBytes(StoreFolder() / "q.bin", "1234");
  // The send takes the client's lock and keeps it until GetFileSize_Response has read the answer.
  // Whoever sends this way must also read, or other threads wait for ever.
  Client->GetFileSize_Async(u"q.bin");
  // done is read while the worker is running and so must be atomic. other is a plain variable
  // because it is read only after join.
  std::atomic<bool> done{false};
  Int64 other = 0;
  std::thread worker([&] {
    other = Client->GetFileSize(u"q.bin");
    done = true;
  });
  // The second thread cannot finish before the first thread reads its answer.
  Files->WaitForRequests(1);
  // The one request awaited is the one sent by this thread. The worker may already be in its call,
  // but it needs the lock for it and so cannot have finished.
  EXPECT_FALSE(done.load());
  EXPECT_EQ(Client->GetFileSize_Response(), 4);
  worker.join();
  EXPECT_EQ(other, 4);
}

TEST_P(FileService, FailuresFollowTheTable) {
  // A refused connection: nothing is sent and the client is broken.
  TKVNXStandIn closed;
  // Starting and stopping a server yields a port number on which nobody listens any more, so the
  // connection is refused at once and does not time out.
  closed.Start();
  const Word deadPort = closed.Port();
  closed.Stop();
  {
    TOwned<TFileServiceClient> c = NewClient();
    c->EndPoint = IntToStr(deadPort);
    EXPECT_EQ(MessageOf([&] { c->FileExists(u"x"); }), u"ETransportError: Failed to connect");
    EXPECT_TRUE(c->IsBusted.load());
    // OpenFile_Async reports its own failed connect with its name and the address, while
    // GetFileSize_Async below gives only the general message.
    EXPECT_EQ(MessageOf([&] { c->OpenFile_Async(u"x", 0x40); }),
              u"ETransportError: OpenFile_Async: failed to connect to 127.0.0.1:" + IntToStr(deadPort));
    // Other asynchronous forms ignore their own connect step; the legacy send then refuses.
    EXPECT_EQ(MessageOf([&] { c->GetFileSize_Async(u"x"); }), u"ETransportError: Failed to connect");
  }
  const size_t before = Files->Requests().size();

  // A service error.
  Files->SetFailure(0x6030, u"disk on fire");
  const UnicodeString m = MessageOf([&] { Client->FileExists(u"x"); });
  // The transports differ in more than wording: after a service error the streaming client stays
  // usable as it is, while the legacy client is marked as broken.
  if (GetParam()) {
    EXPECT_EQ(m, u"EServerError: KVNX Error in FileExists: server exception: Exception - disk on fire");
    EXPECT_FALSE(Client->IsBusted.load());
  } else {
    EXPECT_EQ(m, u"ECritical: KVNX Call Failed:server error: disk on fire");
    EXPECT_TRUE(Client->IsBusted.load());
  }
  // The count must have grown, which shows that the error came from the service and not from a
  // call that stopped in the client.
  EXPECT_GT(Files->Requests().size(), before);
  Client->FileExists_Async(u"x");
  // In the split form the error is raised when the answer is read, and its text lacks the prefix
  // that the blocking call adds in front.
  const UnicodeString r = MessageOf([&] { Client->FileExists_Response(); });
  EXPECT_EQ(r, GetParam() ? u"EServerError: server exception: Exception - disk on fire"
                          : u"ECritical: server error: disk on fire");
  Files->SetFailure(-1);
  EXPECT_FALSE(Client->FileExists(u"x")) << "the client still serves the next call";

  // The connection dropped before the answer.
  TOwned<TFileServiceClient> c = NewClient();
  // A successful call first, so that the connection exists and the client is unbroken before the
  // drop. Otherwise the checks below could be met by a failed connect.
  EXPECT_FALSE(c->FileExists(u"x"));
  EXPECT_FALSE(c->IsBusted.load());
  Files->DropFunction = 0x6015;
  EXPECT_NE(MessageOf([&] { c->GetFileSize(u"x"); }), u"<no exception>");
  EXPECT_TRUE(c->IsBusted.load());
  EXPECT_FALSE(c->Connected());
}

TEST_P(FileService, AnAnswerReadOutOfOrderNeverReachesTheNextCall) {
  if (GetParam()) GTEST_SKIP() << "streaming answers carry no function id to check against";
  WriteFileBytes(StoreFolder() / "s.bin", "12345678");
  // Two requests are outstanding, FileExists with 0x6030 and WHGetFileChunk with 0x6409. In
  // decimal these are 24624 and 25609, the numbers in the message expected below.
  Client->FileExists_Async(u"s.bin");
  Client->WHGetFileChunk_Async(1, 0, 10);
  // Read in the wrong order: the first answer is not the one asked for.
  EXPECT_EQ(MessageOf([&] { BytesOf(Client->WHGetFileChunk_Response()); }),
            u"ETransportError: answer to function 24624 received for 25609");
  // After a mismatch the connection is given up, because the second answer is still on its way
  // there and would be taken for that of the next call.
  EXPECT_FALSE(Client->Connected());
  // What was left of the answers went with the connection: the next calls get their own answers.
  EXPECT_EQ(Client->GetFileSize(u"s.bin"), 8);
  EXPECT_TRUE(Client->FileExists(u"s.bin"));
}

TEST_P(FileService, ProgressPacketsBeforeTheAnswerDoNotDisturbIt) {
  WriteFileBytes(StoreFolder() / "r.bin", "xyz");
  // The service sends three packets ahead of an answer, which the client must pass over. The
  // second call would fail if any of them were left on the connection.
  Files->ProgressPackets = 3;
  EXPECT_EQ(Client->GetFileSize(u"r.bin"), 3);
  EXPECT_TRUE(Client->FileExists(u"r.bin"));
}

// The upload and download roads of the cloud library against the warehouse in MariaDB.
class Warehouse : public FileService {
 protected:
  // Uploads bytes as name into whid in chunks of 1 MiB; the chunks sent, or -1 when the start failed.
  int Upload(TFileServiceClient* c, Int64 session, Int64 whid, const UnicodeString& name,
             const std::string& bytes, bool& ended, const UnicodeString& checksum = u"") {
    // A successful start puts the new file's id into the handle of ftr; the chunks and the end
    // refer to the upload through it. When the start fails, ended is left as the caller set it.
    IFileTransferReference ftr = Ref(u"stale");
    if (!c->WHPutFileStart(session, whid, name, static_cast<Int64>(bytes.size()), ftr) ||
        ftr->o()->Handle < 1)
      return -1;
    LastFileId = ftr->o()->Handle;
    int chunks = 0;
    // An empty file makes no round at all, so no chunk is sent and the upload goes straight to its
    // end call.
    for (Int64 offset = 0; offset < static_cast<Int64>(bytes.size()); offset += 1048576) {
      const size_t n = std::min<size_t>(1048576, bytes.size() - static_cast<size_t>(offset));
      // For 1048577 bytes the first round has n = 1048576 and falls one short, so eof is false;
      // the second has n = 1 and reaches the size, so eof is true.
      const bool eof = offset + static_cast<Int64>(n) >= static_cast<Int64>(bytes.size());
      IFileTransferReference chunk =
          Block(Ref(name), offset, bytes.substr(static_cast<size_t>(offset), n), eof);
      chunk->o()->Handle = 0;
      EXPECT_TRUE(c->WHPutFileChunk(ftr, offset, chunk));
      ++chunks;
    }
    // Without a checksum from the caller the right MD5 is computed here. A test passes a wrong one
    // to see the upload refused.
    ended = c->WHPutFileEnd(ftr, checksum.empty() ? MD5Bytes(bytes.data(), bytes.size()) : checksum);
    return chunks;
  }
  // Asks for no more than step and no more than is left. With 1048577 bytes and a step of 300000
  // the requests are three of 300000 and one of 148577, if each is answered in full.
  std::string Download(TFileServiceClient* c, Int64 fileid, Int64 size, Int64 step = 1048576) {
    std::string out;
    while (static_cast<Int64>(out.size()) < size) {
      const std::string part =
          BytesOf(c->WHGetFileChunk(fileid, static_cast<Int64>(out.size()),
                                    std::min<Int64>(step, size - static_cast<Int64>(out.size()))));
      // An empty part ends the loop. Without this a file shorter than size would be asked for at
      // the same offset for ever.
      if (part.empty()) break;
      out += part;
    }
    return out;
  }
  std::string Status(Int64 fileid) {
    // Gives status, size and checksum as one text, or "<gone>" without a row. A NULL checksum
    // becomes an empty text, so such a row ends in a space; status and size must not be NULL.
    auto r = Sql("SELECT status, filesize, checksum FROM wh_file WHERE fileid = " + std::to_string(fileid));
    return r.Rows.empty() ? "<gone>" : *r.Rows[0][0] + " " + *r.Rows[0][1] + " " + r.Rows[0][2].value_or("");
  }
  // Set by Upload after a successful start. It keeps the older id when a start fails.
  Int64 LastFileId = 0;
};

// Warehouse is a suite of its own and needs its own instantiation. It inherits the fixture of
// FileService, not its tests.
INSTANTIATE_TEST_SUITE_P(Transports, Warehouse, ::testing::Values(false, true),
                         [](const auto& p) { return p.param ? "Streaming" : "Legacy"; });

TEST_P(Warehouse, SessionsAreCheckedAgainstTheSessionTable) {
  AddSession(501, 77);
  AddSession(502, 78, true);
  // An empty text means that no session is bound, while a bound session without libraries gets
  // "[]". The checks in this test depend on that difference.
  EXPECT_EQ(Client->WHListLibraries(), u"") << "no session, nothing";
  EXPECT_EQ(Client->WHCreateLibrary(u"x", u"{\"karaoke\": true}"), 0);
  EXPECT_FALSE(Client->WHSetSession(999));
  EXPECT_FALSE(Client->WHSetSession(502)) << "expired";
  EXPECT_FALSE(Client->WHSetSession(0));
  EXPECT_TRUE(Client->WHSetSession(501));
  EXPECT_TRUE(Client->WHSetSession(501)) << "again on the same connection";
  EXPECT_EQ(Client->WHListLibraries(), u"[]");
  // A refused session unbinds the connection.
  EXPECT_FALSE(Client->WHSetSession(999));
  EXPECT_EQ(Client->WHListLibraries(), u"");
  // A binding belongs to its connection.
  EXPECT_TRUE(Client->WHSetSession(501));
  // The first client is bound at this moment, yet a second client to the same server gets nothing
  // until it sets a session itself.
  TOwned<TFileServiceClient> other = NewClient();
  EXPECT_EQ(other->WHListLibraries(), u"");
}

TEST_P(Warehouse, LibrariesAreMadeListedAndKeptPerUser) {
  AddSession(601, 11);
  AddSession(602, 12);
  ASSERT_TRUE(Client->WHSetSession(601));
  // The name holds a single quote, a backslash, a double quote and SQL text. It must come back
  // from the table unchanged, and in the JSON listing with the backslash and the double quote each
  // escaped.
  const UnicodeString hostile = u"O'Brien\\\"; DROP TABLE wh_file; --";
  const Int64 whid = Client->WHCreateLibrary(hostile, u"{\"karaoke\": true}");
  ASSERT_GT(whid, 0);
  const Int64 second = Client->WHCreateLibrary(u"Second", u"{\"karaoke\": true}");
  EXPECT_EQ(Client->WHListLibraries(),
            u"[{\"whid\":" + IntToStr(whid) +
                u",\"name\":\"O'Brien\\\\\\\"; DROP TABLE wh_file; --\",\"ownerid\":11},"
                u"{\"whid\":" +
                IntToStr(second) + u",\"name\":\"Second\",\"ownerid\":11}]");
  auto rows = Sql("SELECT name, attributes FROM wh_library WHERE whid = " + std::to_string(whid));
  EXPECT_EQ(*rows.Rows[0][0], StringToUTF8(hostile));
  EXPECT_EQ(*rows.Rows[0][1], "{\"karaoke\": true}");
  EXPECT_EQ(Client->WHCreateLibrary(u"", u"{}"), 0);
  // Names of 0 and of 256 characters are both refused with id 0, which is not a library id.
  EXPECT_EQ(Client->WHCreateLibrary(UnicodeString(256, u'n'), u"{}"), 0);

  TOwned<TFileServiceClient> other = NewClient();
  ASSERT_TRUE(other->WHSetSession(602));
  EXPECT_EQ(other->WHListLibraries(), u"[]");
  EXPECT_EQ(other->WHGetLibraryInfo(whid), u"");
  EXPECT_FALSE(other->WHUpdateLibrary(whid, u"taken", u"{}"));
  EXPECT_FALSE(other->WHShareLibrary(whid, 12, true, true)) << "only the owner shares";
  // After sharing, the library shows up in the other user's list but still names user 11 as its
  // owner.
  EXPECT_TRUE(Client->WHShareLibrary(second, 12, true, false));
  EXPECT_EQ(other->WHListLibraries(),
            u"[{\"whid\":" + IntToStr(second) + u",\"name\":\"Second\",\"ownerid\":11}]");
  EXPECT_TRUE(Client->WHUpdateLibrary(second, u"Renamed", u"{\"karaoke\": false}"));
  EXPECT_NE(other->WHGetLibraryInfo(second).find(u"\"name\":\"Renamed\""), UnicodeString::npos);
  EXPECT_TRUE(Client->WHRevokeShare(second, 12));
  // The share is already gone, so revoking it again changes nothing and answers false. Deleting a
  // library twice behaves in the same way below.
  EXPECT_FALSE(Client->WHRevokeShare(second, 12));
  EXPECT_EQ(other->WHListLibraries(), u"[]");
  EXPECT_TRUE(Client->WHDeleteLibrary(second));
  EXPECT_FALSE(Client->WHDeleteLibrary(second));
  EXPECT_NE(Client->WHListStores().find(u"\"name\":\"Primary Store\""), UnicodeString::npos);
  EXPECT_GT(Client->WHAddStore(u"second\\store", u"Second Store", 50), 1);
  EXPECT_NE(MessageOf([&] { Client->WHAddStore(u"..\\elsewhere", u"x", 1); }).find(u"refused"),
            UnicodeString::npos);
}

TEST_P(Warehouse, UploadsBecomeReadyOnlyWithTheirChecksum) {
  AddSession(701, 21);
  ASSERT_TRUE(Client->WHSetSession(701));
  const Int64 whid = Client->WHCreateLibrary(u"Karaoke", u"{\"karaoke\": true}");
  ASSERT_GT(whid, 0);
  // The sizes lie at the edges of the 1 MiB chunk: nothing, exactly one chunk, and one byte more,
  // which needs a second chunk of a single byte.
  struct {
    size_t Size;
    int Chunks;
  } sizes[] = {{0, 0}, {1048576, 1}, {1048577, 2}};
  for (const auto& s : sizes) {
    SCOPED_TRACE(s.Size);
    const std::string bytes = Noise(s.Size, static_cast<unsigned>(s.Size));
    bool ended = false;
    EXPECT_EQ(Upload(Client.get(), 701, whid, u"song" + IntToStr(static_cast<Int64>(s.Size)) + u".mp3", bytes,
                     ended),
              s.Chunks);
    EXPECT_TRUE(ended);
    EXPECT_GT(LastFileId, 0);
    // The id travels in the 32-bit handle of a reference, so it must stay below 2 to the power of
    // 31.
    EXPECT_LT(LastFileId, Int64(2147483648));
    EXPECT_EQ(Status(LastFileId),
              "ready " + std::to_string(s.Size) + " " + StringToUTF8(MD5Bytes(bytes.data(), bytes.size())));
    EXPECT_EQ(Download(Client.get(), LastFileId, static_cast<Int64>(s.Size)), bytes);
    // Short answers: the offset moves by what came back.
    EXPECT_EQ(Download(Client.get(), LastFileId, static_cast<Int64>(s.Size), 300000), bytes);
  }
  // Past the end: an empty stream, not a missing one.
  TStream* past = Client->WHGetFileChunk(LastFileId, 5000000, 10);
  // Must stop the test here, since BytesOf does not accept null.
  ASSERT_NE(past, nullptr);
  EXPECT_EQ(BytesOf(past), "");

  // A wrong checksum leaves the upload pending.
  const std::string bytes = Noise(1000, 9);
  // Starts as true so that the false below can only have been written by WHPutFileEnd.
  bool ended = true;
  EXPECT_EQ(Upload(Client.get(), 701, whid, u"bad.mp3", bytes, ended, u"00000000000000000000000000000000"),
            1);
  EXPECT_FALSE(ended);
  EXPECT_EQ(Status(LastFileId).substr(0, 8), "pending ");
  EXPECT_EQ(Client->WHGetFileStatus(LastFileId), u"pending");
  const UnicodeString md5 = MD5Bytes(bytes.data(), bytes.size());
  EXPECT_FALSE(Client->WHFindByChecksum(md5).Found) << "a pending file is not found";
  EXPECT_TRUE(Client->WHDeleteFile(LastFileId));
  EXPECT_EQ(Status(LastFileId), "<gone>");
  EXPECT_FALSE(Client->WHDeleteFile(LastFileId));

  // The start refuses another session's id, a library without rights and a chunk out of place.
  IFileTransferReference ftr = Ref(u"stale");
  EXPECT_FALSE(Client->WHPutFileStart(999, whid, u"x.mp3", 10, ftr));
  // A refused start answers false and still gives a reference, with handle 0. This is unlike a
  // call that raises, which leaves the reference empty.
  EXPECT_EQ(ftr->o()->Handle, 0);
  EXPECT_FALSE(Client->WHPutFileStart(701, whid + 1000, u"x.mp3", 10, ftr));
  ASSERT_TRUE(Client->WHPutFileStart(701, whid, u"x.mp3", 10, ftr));
  // The offset is given twice, as an argument and inside the block, and the two must agree: here 0
  // against 5.
  EXPECT_FALSE(Client->WHPutFileChunk(ftr, 0, Block(Ref(u"x.mp3"), 5, "abc", false))) << "offset differs";
  // Three bytes at offset 8 would end at 11, beyond the announced size of 10.
  EXPECT_FALSE(Client->WHPutFileChunk(ftr, 8, Block(Ref(u"x.mp3"), 8, "abc", true))) << "beyond the size";
  EXPECT_TRUE(Client->WHPutFileChunk(ftr, 0, Block(Ref(u"x.mp3"), 0, "abc", false)));
  // The checksum fits the three bytes that arrived, but 10 were announced, so the size alone keeps
  // the upload from completing.
  EXPECT_FALSE(Client->WHPutFileEnd(ftr, MD5Text(u"abc"))) << "short of the size";
}

// Chunks read straight into the caller's memory, several on their way at once: each answer lands in
// the buffer it is read into, in the order asked; short and empty answers give their lengths; an answer
// longer than the room is read to its end (its length given, nothing written past the room, which the
// address checker would see) and the next answer on the connection is still its own; an error the
// service reports raises, and the streaming connection goes on serving.
TEST_P(Warehouse, ChunksAreReadIntoTheCallersMemoryInTheOrderAsked) {
  AddSession(711, 22);
  // Built by hand because NewClient returns the base class, which does not show the call that
  // reads into the caller's memory here.
  TOwned<TFileServiceClientEx> c(New<TFileServiceClientEx>());
  c->Host = u"127.0.0.1";
  c->EndPoint = IntToStr(Server.Port());
  ASSERT_TRUE(c->WHSetSession(711));
  const Int64 whid = c->WHCreateLibrary(u"Chunks", u"{}");
  ASSERT_GT(whid, 0);
  constexpr Int64 MiB = 1048576;
  // Three full chunks and 5 bytes more make four chunks in the upload, and give the short last
  // answer wanted below.
  const std::string bytes = Noise(static_cast<size_t>(3 * MiB + 5), 17);
  bool ended = false;
  ASSERT_EQ(Upload(c.get(), 711, whid, u"chunks.bin", bytes, ended), 4);
  ASSERT_TRUE(ended);
  const Int64 fileid = LastFileId;
  const struct {
    Int64 Offset, Count, Room, Length;  // Length: what the answer holds
  } cases[] = {
      {0, MiB, MiB, MiB},
      {MiB, MiB, MiB, MiB},
      {3 * MiB, MiB, MiB, 5},                         // short: the file ends
      {5 * MiB, MiB, MiB, 0},                         // past the end
      {2 * MiB, 600 * 1024, 300 * 1024, 600 * 1024},  // longer than the room, in several pieces
      {100, 1000, 999, 1000},                         // longer than the room by a byte
      {2 * MiB + 7, 10, 10, 10},                      // the connection is still in step
  };
  // All seven requests are sent before the first answer is read, so the loop below must go through
  // the cases in the same order.
  for (const auto& k : cases) c->WHGetFileChunk_Async(fileid, k.Offset, k.Count);
  for (const auto& k : cases) {
    SCOPED_TRACE(std::to_string(k.Offset) + " " + std::to_string(k.Count));
    // The vector has exactly the size of the room, so a single byte written too far is already
    // outside the allocation.
    std::vector<Byte> room(static_cast<size_t>(k.Room));
    // The return value is the length of the whole answer, not what was stored: with 1000 bytes and
    // a room of 999 it is 1000. A caller must compare it with the room before using the data.
    const Int64 len = c->WHGetFileChunk_ResponseInto(room.data(), k.Room);
    EXPECT_EQ(len, k.Length);
    if (len <= k.Room) {
      // The offset is limited to the file size because substr throws for a start beyond the end.
      // For the case at 5 MiB it becomes 3145733, where substr gives an empty text for length 0.
      EXPECT_EQ(std::string(room.begin(), room.begin() + len),
                bytes.substr(static_cast<size_t>(std::min<Int64>(k.Offset, 3 * MiB + 5)),
                             static_cast<size_t>(len)));
    }
  }
  Files->SetFailure(0x6409, u"disk on fire");
  c->WHGetFileChunk_Async(fileid, 0, 10);
  Byte ten[10];
  EXPECT_NE(MessageOf([&] { c->WHGetFileChunk_ResponseInto(ten, 10); }), u"<no exception>");
  Files->SetFailure(-1);
  // A failed legacy answer drops the connection, and with it the session bound to it.
  if (!GetParam()) {
    EXPECT_FALSE(c->Connected());
    ASSERT_TRUE(c->WHSetSession(711));
  }
  c->WHGetFileChunk_Async(fileid, 20, 10);
  EXPECT_EQ(c->WHGetFileChunk_ResponseInto(ten, 10), 10);
  EXPECT_EQ(std::string(ten, ten + 10), bytes.substr(20, 10));
}

TEST_P(Warehouse, FilesAreFoundByChecksumAndCarryParamsTexts) {
  AddSession(801, 31);
  AddSession(802, 32);
  ASSERT_TRUE(Client->WHSetSession(801));
  const Int64 whid = Client->WHCreateLibrary(u"K", u"{\"karaoke\": true}");
  const std::string bytes = Noise(5000, 3);
  bool ended = false;
  Upload(Client.get(), 801, whid, u"track.cdg", bytes, ended);
  ASSERT_TRUE(ended);
  const UnicodeString md5 = MD5Bytes(bytes.data(), bytes.size());
  // The record has general field names. For this search SecondID is the library, Text1 the file
  // name, Text2 its extension without the dot, and Text3 the checksum.
  const TWHFileSearchResult found = Client->WHFindByChecksum(md5);
  EXPECT_TRUE(found.Found);
  EXPECT_EQ(found.FileID, LastFileId);
  EXPECT_EQ(found.SecondID, whid);
  EXPECT_EQ(found.Text1, u"track.cdg");
  EXPECT_EQ(found.Text2, u"cdg");
  EXPECT_EQ(found.Size, 5000);
  EXPECT_EQ(found.Text3, md5);
  EXPECT_EQ(Download(Client.get(), found.FileID, found.Size), bytes);
  EXPECT_FALSE(Client->WHFindByChecksum(u"' OR 1=1 -- ").Found);

  // Another user finds nothing and reads nothing.
  TOwned<TFileServiceClient> other = NewClient();
  ASSERT_TRUE(other->WHSetSession(802));
  EXPECT_FALSE(other->WHFindByChecksum(md5).Found);
  // A file of another user reads as an empty stream, just as a read past the end does, while
  // deleting it answers false and its information is an empty text.
  EXPECT_EQ(BytesOf(other->WHGetFileChunk(LastFileId, 0, 100)), "");
  EXPECT_FALSE(other->WHDeleteFile(LastFileId));
  EXPECT_EQ(other->WHGetFileInfo(LastFileId), u"");
  EXPECT_NE(Client->WHGetFileInfo(LastFileId).find(u"\"filename\":\"track.cdg\""), UnicodeString::npos);
  EXPECT_NE(Client->WHListFiles(whid, u"track").find(u"\"filesize\":5000"), UnicodeString::npos);
  EXPECT_EQ(Client->WHListFiles(whid, u"nothing"), u"[]");

  EXPECT_TRUE(Client->WHSetFileStatus(LastFileId, u"processing"));
  EXPECT_EQ(Client->WHGetFileStatus(LastFileId), u"processing");
  EXPECT_FALSE(other->WHSetFileStatus(LastFileId, u"mine"));
  // The file is found by its name and not by an id. An unknown name and a name belonging to
  // another user are both answered with false.
  EXPECT_TRUE(Client->WHPutParamsText(u"track.cdg", u"Title=It's\nArtist=A\n"));
  EXPECT_FALSE(Client->WHPutParamsText(u"unknown.params", u"x=y\n"));
  EXPECT_FALSE(other->WHPutParamsText(u"track.cdg", u"x=y\n"));
  auto r = Sql("SELECT params_text FROM wh_file WHERE fileid = " + std::to_string(LastFileId));
  EXPECT_EQ(*r.Rows[0][0], "Title=It's\nArtist=A\n");
  EXPECT_FALSE(Client->WHTriggerKaraokeProcess(LastFileId));
  EXPECT_FALSE(Client->WHMarkKaraokeReady(u"key"));
}

TEST_P(Warehouse, FileIdsStayBelowTwoToTheThirtyFirst) {
  AddSession(901, 41);
  ASSERT_TRUE(Client->WHSetSession(901));
  const Int64 whid = Client->WHCreateLibrary(u"Ids", u"{\"karaoke\": true}");
  // The next row gets 2147483647, the largest signed 32-bit number. The upload that follows must
  // still succeed with it, and the one after that must not.
  Sql("ALTER TABLE wh_file AUTO_INCREMENT = 2147483647");
  bool ended = false;
  EXPECT_EQ(Upload(Client.get(), 901, whid, u"last.mp3", "abc", ended), 1);
  EXPECT_TRUE(ended);
  EXPECT_EQ(LastFileId, 2147483647);
  // The next id would not fit the reference's 32-bit handle: the start is refused and leaves no record.
  IFileTransferReference ftr = Ref(u"stale");
  EXPECT_FALSE(Client->WHPutFileStart(901, whid, u"next.mp3", 3, ftr));
  EXPECT_EQ(ftr->o()->Handle, 0);
  // The database is new for this test, so the single row is last.mp3; the refused start has left
  // nothing behind.
  EXPECT_EQ(Sql("SELECT COUNT(*) FROM wh_file").Rows[0][0].value_or(""), "1");
}

TEST_P(FileService, TheStandInSaysWhatItIs) {
  const UnicodeString status = Files->Status();
  EXPECT_NE(status.find(u"stand-in FileService (not the product's file service)"), UnicodeString::npos);
  EXPECT_NE(status.find(u"warehouse in MariaDB database " + UTF8ToString(Database)), UnicodeString::npos);
}

TEST_P(FileService, AFailedCallLeavesNoStaleReferenceAndNoHalfRecord) {
  // Output references are cleared before the call, so a refused call leaves none behind.
  Files->SetFailure(0x6300);
  IFileTransferReference ftr = Ref(u"stale", 5);
  EXPECT_NE(MessageOf([&] { Client->CreateBucket(u"b", ftr); }), u"<no exception>");
  EXPECT_FALSE(ftr);
  Files->SetFailure(0x6301);
  ftr = Ref(u"stale", 5);
  // A new client, so that the failure just provoked cannot influence the next one. Assigning it
  // frees the old client and its connection.
  Client = NewClient();
  Client->OpenBucket_Async(u"b", u"");
  // The split form clears the reference when the answer is read, as the send does not get to see
  // it.
  EXPECT_NE(MessageOf([&] { Client->OpenBucket_Response(ftr); }), u"<no exception>");
  EXPECT_FALSE(ftr);
  // A record result is only assigned from a whole answer.
  Files->SetFailure(0x6421);
  Client = NewClient();
  TWHFileSearchResult kept;
  kept.Found = true;
  kept.FileID = 42;
  // The exception leaves the call before the assignment happens, so kept must still hold the
  // values set above.
  EXPECT_NE(MessageOf([&] { kept = Client->WHFindByChecksum(u"abc"); }), u"<no exception>");
  EXPECT_TRUE(kept.Found);
  EXPECT_EQ(kept.FileID, 42);
  Files->SetFailure(-1);
  Client = NewClient();
  // A search that finds nothing is a whole answer and replaces the entire record: FileID goes from
  // 42 to 0 and does not stay behind beside Found = false.
  kept = Client->WHFindByChecksum(u"abc");
  EXPECT_FALSE(kept.Found);
  EXPECT_EQ(kept.FileID, 0);
}

// The program: its flags, and status lines that say what it is.
TEST(ZeltoStandinProgram, ServesTheFileServiceOverAStoreAndSaysItIsAStandIn) {
  // The program is looked for beside the test's own executable, found through the Linux link
  // /proc/self/exe, so the working directory does not matter.
  const fsys::path program = fsys::read_symlink("/proc/self/exe").parent_path() / "zelto-standin";
  ASSERT_TRUE(fsys::exists(program)) << program;
  auto& db = TMariaDBInstance::Shared();
  // Runs the program to its end, adds what it printed to out and returns its exit code. out is not
  // emptied here, so the caller clears it between runs.
  auto run = [&](const std::vector<std::string>& args, std::string& out) {
    TOwned<TProcess> p(New<TProcess>());
    p->Executable = program.string();
    p->Arguments = args;
    p->UsePipes = true;
    p->Start();
    char buf[4096];
    while (!p->HasExited()) {
      p->WaitForActivity(200);
      // Reads until nothing is waiting, in every round and not just at the end, because a program
      // that fills its output pipe would block and not exit.
      for (Int64 n; (n = p->ReadOutput(buf, sizeof buf)) > 0;) out.append(buf, static_cast<size_t>(n));
      if (!p->IsRunning()) break;
    }
    // Output written between the last read and the exit is still in the pipe and is collected
    // here.
    for (Int64 n; (n = p->ReadOutput(buf, sizeof buf)) > 0;) out.append(buf, static_cast<size_t>(n));
    // The wait status carries the exit code in its second byte, so 512 divided by 256 gives 2.
    return p->WaitForExit() / 256;
  };
  std::string out;
  // Standard input is empty, so the program stops after its first status lines.
  EXPECT_EQ(
      run({"--kvnx-port", "0", "--store", MakeTempDir("program").string(), "--mariadb-socket", db.Socket()},
          out),
      0)
      << out;
  EXPECT_NE(out.find("port "), std::string::npos) << out;
  EXPECT_NE(out.find("stand-in FileService (not the product's file service)"), std::string::npos) << out;
  EXPECT_NE(out.find("warehouse in MariaDB database zelto_standin"), std::string::npos) << out;
  out.clear();
  // Exit code 2 stands for arguments the program refuses. Here the database socket is given
  // without a store to go with it.
  EXPECT_EQ(run({"--mariadb-socket", db.Socket()}, out), 2) << out;
  out.clear();
  // A back quote in a database name is refused at the start; it is the character that encloses
  // names in MariaDB's SQL.
  EXPECT_EQ(run({"--store", "x", "--mariadb-database", "a`b"}, out), 2) << out;
  // The SQL service on the MariaDB engine says so; the engine needs a server and has two names only.
  out.clear();
  // With the engine named, the same socket is accepted without a store.
  EXPECT_EQ(run({"--kvnx-port", "0", "--engine", "mariadb", "--mariadb-socket", db.Socket()}, out), 0) << out;
  EXPECT_NE(out.find("(not the SQL middleware)"), std::string::npos) << out;
  EXPECT_NE(out.find("SQL from a MariaDB server"), std::string::npos) << out;
  out.clear();
  EXPECT_EQ(run({"--engine", "mariadb"}, out), 2) << out;
  out.clear();
  // The socket is given this time, so only the unknown engine name can be the reason for the
  // refusal.
  EXPECT_EQ(run({"--engine", "sqlite", "--mariadb-socket", db.Socket()}, out), 2) << out;
}
}  // namespace
}  // namespace zp::test
