// The file resolver: its cache layout and the checksums and names that make one, pruning, the checks
// that keep a wrong file out of the cache, and look-ups in the warehouse of the stand-in FileService on a
// loopback port (downloads in chunks, empty answers, the circuit breaker, one download per checksum).
#include "library/cloud/cloud_file_resolver.h"

#include <gtest/gtest.h>

#include <fstream>

#include "cloud_test_util.h"
#include "foundation/base/tick_count.h"
#include "foundation/commands/parallel_loops.h"
#include "foundation/platform/file_system.h"
#include "foundation/platform/stream.h"
#include "foundation/strings/validation.h"
#include "library/cloud/cloud_syncer_lite.h"
#include "services/file_service_client_ex.h"
#include "warehouse_standin.h"
#include "support/noise_bytes.h"

namespace zp::test {
namespace {

namespace fs = std::filesystem;

// W->Count and DropFunction take these function numbers, so a test can tell a look-up by checksum
// from a chunk fetch.
constexpr Int64 FnSetSession = 0x6400, FnGetChunk = 0x6409, FnFindByChecksum = 0x6421;
constexpr Int64 Session = 501, User = 7;

// Equal arguments must give equal bytes and other seeds other bytes. The tests build a file's
// content anew from its size and seed instead of keeping it, and use a second seed of the same
// size for content that must fail its checksum.
std::string Bytes(size_t n, unsigned seed) {
  return Noise(n, seed, 3);
}

// An ofstream does not create folders, so the parents come first. The stream is a temporary and
// closes at the end of its statement, so the file is complete when this returns. An existing file
// is replaced, which is how the tests swap content in place.
void Write(const fs::path& file, const std::string& bytes) {
  fs::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// A file that cannot be opened reads as an empty string, so comparing with bytes that are not
// empty also proves that the file exists.
std::string Read(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

UnicodeString Sum(const std::string& bytes) {
  return MD5Bytes(bytes.data(), bytes.size());
}

// Sets a file's modification time to the second given.
void Age(const fs::path& file, Int64 seconds) {
  // ASSERT_TRUE returns from Age alone; the test that called it runs on with the failure recorded.
  ASSERT_TRUE(fsys::SetTimes(file.string(), {seconds, 0}, {seconds, 0}));
}

// Without a back end: the cache folder below a fresh folder.
class FileResolverCache : public ::testing::Test {
 protected:
  void SetUp() override {
    Dir = MakeTempDir("resolver");
    // The cache folder is only named here and not created, so a test can ask whether Root exists
    // to learn whether the resolver wrote anything.
    Root = Dir / "cache";
    Config.Init();
    Config.CacheFolder = PathText(Root);
  }
  // Tests change Config first and call this afterwards. They do not show whether a resolver
  // already made would notice a later change.
  TOwned<TCloudFileResolver> Make() { return TOwned<TCloudFileResolver>(New<TCloudFileResolver>(Config)); }
  // A file placed in the cache under the checksum of its bytes.
  fs::path Cached(const std::string& bytes, const std::string& name, Int64 age = 1000) {
    const std::string sum = U8(Sum(bytes));
    // The layout is built by hand and must stay in step with GetCachePath. The sum is used as it
    // comes, while GetCachePath gives a lower-case folder, so the two agree only for a sum in
    // lower case.
    const fs::path p = Root / sum.substr(0, 2) / sum / name;
    Write(p, bytes);
    // The age is set after the write, because writing sets the modification time to now.
    Age(p, age);
    return p;
  }

  // Files that play an origin or an upload lie in Dir beside Root, so they are outside the cache
  // and do not count towards its size.
  fs::path Dir, Root;
  TFileResolverConfig Config;
};

TEST_F(FileResolverCache, OnlyAnMD5ChecksumAndAPlainNameMakeACachePath) {
  EXPECT_EQ(Config.ChunkSize, 1048576);
  EXPECT_EQ(Config.SessionID, 0);
  EXPECT_FALSE(Config.CacheFromOrigin);
  auto r = Make();
  const UnicodeString sum = u"ab0123456789abcdef0123456789abcd";
  EXPECT_EQ(r->GetCachePath(sum, u"song.mp4"), PathText(Root) + u"/ab/" + sum + u"/song.mp4");
  EXPECT_EQ(r->GetCachePath(u"AB0123456789ABCDEF0123456789ABCD", u"song.mp4"),
            PathText(Root) + u"/ab/" + sum + u"/song.mp4")
      << "one folder per checksum, whatever its letter case";
  // The row of "../" steps has the length of a real checksum, so only the check for hex digits
  // refuses it; the same holds for the row that ends in g. The last rows pair a good checksum with
  // names that are empty or would leave its folder.
  const struct {
    const char16_t* checksum;
    const char16_t* name;
  } refused[] = {
      {u"", u"song.mp4"},
      {u"ab0123456789abcdef0123456789abc", u"song.mp4"},    // 31 digits
      {u"ab0123456789abcdef0123456789abcde", u"song.mp4"},  // 33
      {u"../../../../../../../../../../xx", u"song.mp4"},
      {u"ab0123456789abcdef0123456789abcg", u"song.mp4"},
      {u"ab0123456789abcdef0123456789abcd", u""},
      {u"ab0123456789abcdef0123456789abcd", u".."},
      {u"ab0123456789abcdef0123456789abcd", u"."},
      {u"ab0123456789abcdef0123456789abcd", u"../escape.mp4"},
  };
  for (const auto& c : refused) {
    // For the same bad input GetCachePath throws, while the two look-ups below answer false.
    EXPECT_THROW(r->GetCachePath(c.checksum, c.name), EArgumentException)
        << U8(c.checksum) << " " << U8(c.name);
    // The text put in beforehand shows that a refusal clears the output path instead of leaving an
    // old value for the caller to use.
    UnicodeString path = u"stale";
    EXPECT_FALSE(r->TryResolveFromCache(c.checksum, c.name, path));
    EXPECT_EQ(path, u"");
    EXPECT_FALSE(r->IsInCache(c.checksum, c.name));
  }
  TFileResolveResult res;
  // ResolveFile does not throw for a bad checksum either; it puts the reason into the result.
  r->ResolveFile(res, u"not-a-checksum", u"", u"song.mp4");
  EXPECT_FALSE(res.Found);
  EXPECT_EQ(res.ErrorMessage, u"Not an MD5 checksum: not-a-checksum");
  EXPECT_FALSE(fs::exists(Root));
}

TEST_F(FileResolverCache, PruningEvictsTheOldestFilesButNeverTemporaryOnesOrWhatALinkPointsAt) {
  // The ages fix the order of eviction: a is the oldest, c the newest.
  const fs::path a = Cached(Bytes(40, 1), "a.mp4", 1000);
  const fs::path b = Cached(Bytes(40, 2), "b.mp4", 2000);
  const fs::path c = Cached(Bytes(40, 3), "c.mp4", 3000);
  EXPECT_EQ(Make()->PruneCache(), 0) << "no limit, no pruning";
  EXPECT_EQ(Make()->GetCacheSizeBytes(), 120);

  Config.MaxCacheBytes = 100;
  TLogCapture log(u"TCloudFileResolver:");
  // The cache holds 3 * 40 = 120 bytes. Evicting a leaves 80, which is within 100, so pruning
  // stops there and returns the 40 bytes freed.
  EXPECT_EQ(Make()->PruneCache(), 40);
  EXPECT_FALSE(fs::exists(a));
  EXPECT_TRUE(fs::exists(b) && fs::exists(c));
  EXPECT_EQ(log.Lines8(), (std::vector<std::string>{
                              "TCloudFileResolver: cache 120 bytes exceeds limit 100 - pruning",
                              "TCloudFileResolver: pruned 40 bytes, cache now 80",
                          }));
  log.Clear();
  EXPECT_EQ(Make()->PruneCache(), 0);
  EXPECT_TRUE(log.Lines().empty()) << "a cache within its limit logs nothing";

  // A download in progress counts, but stays; a link is neither counted nor followed nor deleted.
  const fs::path outside = Dir / "outside.mp4";
  Write(outside, Bytes(500, 4));
  fs::create_symlink(outside, Root / "link.mp4");
  // The link points at Dir, which holds Root itself, so a walk that followed it would come back to
  // where it started and would also count outside.mp4.
  fs::create_directory_symlink(Dir, Root / "loop");
  Write(Root / "xx" / "partial.mp4.TMP", Bytes(90, 5));
  // 40 + 40 for b and c, and 90 for the partial download; the 500 bytes behind the link are left
  // out.
  EXPECT_EQ(Make()->GetCacheSizeBytes(), 170);
  // 170 is over 100, without b it is 130 and still over, and without c it is 90. Both finished
  // files go although the temporary one is the largest, since its bytes count but cannot be freed.
  EXPECT_EQ(Make()->PruneCache(), 80);
  EXPECT_FALSE(fs::exists(b) || fs::exists(c));
  EXPECT_TRUE(fs::exists(Root / "xx" / "partial.mp4.TMP"));
  EXPECT_EQ(Read(outside), Bytes(500, 4));
  EXPECT_EQ(Make()->GetCacheSizeBytes(), 90);
}

TEST_F(FileResolverCache, ACachedFileCountsOnlyWhileItMatchesItsChecksum) {
  const std::string good = Bytes(300, 7);
  const fs::path p = Cached(good, "song.cdg");
  auto r = Make();
  TFileResolveResult res;
  r->ResolveFile(res, Sum(good), u"", u"song.cdg");
  EXPECT_TRUE(res.Found);
  EXPECT_EQ(res.Source, fsCache);
  EXPECT_EQ(res.Path, PathText(p));
  EXPECT_EQ(res.Size, 300);
  EXPECT_EQ(res.Checksum, Sum(good));

  // The new bytes have the same length, so the size gives nothing away and only the checksum can.
  Write(p, Bytes(300, 8));  // spoiled in place
  TLogCapture log(u"does not match");
  // There is no origin path and SessionID is 0, so once the cached file is refused no other source
  // is left.
  r->ResolveFile(res, Sum(good), u"", u"song.cdg");
  EXPECT_FALSE(res.Found);
  EXPECT_EQ(res.ErrorMessage, u"File not found in cache, origin, or cloud");
  EXPECT_FALSE(fs::exists(p)) << "a file that does not match is deleted";
  EXPECT_EQ(log.Lines().size(), 1u);
}

TEST_F(FileResolverCache, TheOriginIsUsedAsItIsOrCopiedInOnlyWhenItMatches) {
  const std::string bytes = Bytes(1000, 9);
  const fs::path origin = Dir / "drive" / "Song.mp4";
  Write(origin, bytes);
  TFileResolveResult res;
  // CacheFromOrigin is still off: the answer is the origin path itself, and not even the cache
  // folder is made.
  Make()->ResolveFile(res, Sum(bytes), PathText(origin), u"Song.mp4");
  EXPECT_TRUE(res.Found);
  EXPECT_EQ(res.Source, fsOrigin);
  EXPECT_EQ(res.Path, PathText(origin));
  EXPECT_EQ(res.Size, 1000);
  EXPECT_FALSE(fs::exists(Root));

  Config.CacheFromOrigin = true;
  auto r = Make();
  r->ResolveFile(res, Sum(bytes), PathText(origin), u"Song.mp4");
  EXPECT_EQ(res.Source, fsOrigin) << "copied into the cache, but found at its origin";
  EXPECT_EQ(res.Path, r->GetCachePath(Sum(bytes), u"Song.mp4"));
  EXPECT_EQ(Read(U8(res.Path)), bytes);
  // Without an origin path this can only be answered by the copy that the call before made.
  r->ResolveFile(res, Sum(bytes), u"", u"Song.mp4");
  EXPECT_EQ(res.Source, fsCache);

  // Another file at the origin path is not cached under the checksum asked for.
  const std::string other = Bytes(1000, 10);
  // The checksum asked for belongs to seed 11 while the origin holds seed 10. Both are 1000 bytes
  // long, so the size cannot reveal the difference.
  const UnicodeString otherSum = Sum(Bytes(1000, 11));
  Write(origin, other);
  TLogCapture log(u"TCloudFileResolver: Failed to cache from origin: ");
  r->ResolveFile(res, otherSum, PathText(origin), u"Song.mp4");
  EXPECT_FALSE(res.Found);
  EXPECT_EQ(res.ErrorMessage, u"File not found in cache, origin, or cloud");
  EXPECT_EQ(log.Lines().size(), 1u);
  EXPECT_FALSE(r->IsInCache(otherSum, u"Song.mp4"));
  // FilesBelow lists paths relative to Root, so the expected path loses the root and, by the + 1,
  // the slash after it. The one file left is the copy made earlier under the first checksum.
  EXPECT_EQ(FilesBelow(Root),
            (std::vector<std::string>{
                U8(r->GetCachePath(Sum(bytes), u"Song.mp4")).substr(PathText(Root).size() + 1)}))
      << "no temporary file is left";
}

TEST_F(FileResolverCache, WithoutChecksumOnlyTheOriginAnswers) {
  const fs::path origin = Dir / "x.cdg";
  Write(origin, "cdg");
  TFileResolveResult res;
  // Without a checksum there is no cache folder to look in, so the file at the origin is taken as
  // it is.
  Make()->ResolveFile(res, u"", PathText(origin), u"x.cdg");
  EXPECT_TRUE(res.Found);
  EXPECT_EQ(res.Source, fsOrigin);
  EXPECT_EQ(res.Size, 3);
  Make()->ResolveFile(res, u"", PathText(Dir / "missing.cdg"), u"missing.cdg");
  EXPECT_FALSE(res.Found);
  EXPECT_EQ(res.ErrorMessage, u"No checksum provided");
}

TEST_F(FileResolverCache, AFileCopiedInThatIsLargerThanTheLimitStaysForItsCaller) {
  const std::string old = Bytes(60, 12);
  const fs::path oldPath = Cached(old, "old.mp4", 1000);
  Config.MaxCacheBytes = 100;
  const std::string big = Bytes(150, 13);
  const fs::path origin = Dir / "big.mp4";
  Write(origin, big);
  auto r = Make();
  // Together the files make 60 + 150 = 210 bytes. Evicting old.mp4 leaves 150, still over the
  // limit of 100, yet the new file must stay, or the path returned here would point at nothing.
  const UnicodeString path = r->CacheFile(Sum(big), u"big.mp4", PathText(origin));
  EXPECT_EQ(Read(U8(path)), big);
  EXPECT_FALSE(fs::exists(oldPath));
}

// With the stand-in FileService and its warehouse.
class FileResolverCloud : public FileResolverCache {
 protected:
  void SetUp() override {
    FileResolverCache::SetUp();
    // The breaker is a global that outlives the fixture. A stamp left by an earlier test would
    // make the look-ups of the next one fail at once.
    GCircuitBreakerTripped = 0;
    Drain();
    W = std::make_unique<TWarehouseStandIn>();
    W->AddSession(Session, User);
    Library = W->AddLibrary(User, "My Songs");
    Config.SessionID = Session;
    // The resolver's pauses are recorded instead of slept, so a test can check their lengths
    // without taking that long. The lock is there because downloads may run on several threads.
    SetFileResolverSleep([this](Int64 ms) {
      std::lock_guard<std::mutex> g(WaitLock);
      Waits.push_back(ms);
    });
  }
  void TearDown() override {
    // The hook captures this, so it has to go before the fixture does. The pool is then drained
    // while the server is still alive, and W is released after that.
    SetFileResolverSleep(nullptr);
    Drain();
    W.reset();
    GCircuitBreakerTripped = 0;
  }
  static void Drain() {
    TGiverOf<TFileServiceClientEx>* pool = FileServiceClientPool();
    // The loop relies on a client marked with a transport error not going back into the pool when
    // its holder ends. If it went back, PoolCount would not fall and the loop would not end.
    while (pool->PoolCount() > 0) {
      IFileServiceClientHolder h = pool->Need(u"");
      h->o()->AddTransportError();
    }
  }
  // Puts the bytes into the warehouse under the name; the new file id.
  Int64 Upload(const std::string& bytes, const UnicodeString& name) {
    const fs::path local = Dir / "upload" / U8(name);
    Write(local, bytes);
    // The upload uses a client of its own, not one from the pool. It is declared before the
    // syncer, which is given its raw pointer, and so is destroyed after it.
    TOwned<TFileServiceClientEx> client(New<TFileServiceClientEx>());
    client->Host = u"127.0.0.1";
    client->EndPoint = IntToStr(W->Server.Port());
    // These are EXPECT checks because the ASSERT macros cannot be used in a function that returns
    // a value; after a failure the upload is still tried.
    EXPECT_TRUE(client->Connect());
    EXPECT_TRUE(client->WHSetSession(Session));
    TOwned<TCloudSyncerLite> syncer(New<TCloudSyncerLite>(client.get(), Session, Library));
    const Int64 id = syncer->UploadFile(PathText(local), name, Sum(bytes));
    EXPECT_GT(id, 0);
    // The upload's own requests are forgotten, so the counts in a test hold only what the resolver
    // asked for.
    W->Files->ClearRequests();
    return id;
  }
  std::unique_ptr<TWarehouseStandIn> W;
  Int64 Library = 0;
  std::mutex WaitLock;
  std::vector<Int64> Waits;
};

TEST_F(FileResolverCloud, AFileFoundInTheWarehouseIsDownloadedInChunksCheckedAndThenServedFromTheCache) {
  const std::string bytes = Bytes(3500, 20);
  Upload(bytes, u"Cloud Song.mp4");
  Config.ChunkSize = 1000;
  auto r = Make();
  TFileResolveResult res;
  // The origin path names a file that does not exist and the cache is empty, so the look-up has to
  // go on to the warehouse.
  r->ResolveFile(res, Sum(bytes), PathText(Dir / "gone" / "Cloud Song.mp4"), u"Cloud Song.mp4");
  ASSERT_TRUE(res.Found) << U8(res.ErrorMessage);
  EXPECT_EQ(res.Source, fsCloud);
  EXPECT_EQ(res.Path, r->GetCachePath(Sum(bytes), u"Cloud Song.mp4"));
  EXPECT_EQ(res.Size, 3500);
  EXPECT_EQ(Read(U8(res.Path)), bytes);
  EXPECT_EQ(W->Count(FnFindByChecksum), 1u);
  EXPECT_EQ(W->Count(FnGetChunk), 4u) << "1000 + 1000 + 1000 + 500";
  EXPECT_EQ(FilesBelow(Root).size(), 1u) << "no temporary file is left";

  W->Files->ClearRequests();
  r->ResolveFile(res, Sum(bytes), u"", u"Cloud Song.mp4");
  EXPECT_EQ(res.Source, fsCache);
  EXPECT_TRUE(W->Files->Requests().empty());
}

TEST_F(FileResolverCloud, WithoutASessionNothingIsAskedOfTheWarehouse) {
  // The file does exist in the warehouse, so only the missing session can explain that it is not
  // found.
  Upload(Bytes(100, 21), u"a.mp4");
  Config.SessionID = 0;
  TFileResolveResult res;
  Make()->ResolveFile(res, Sum(Bytes(100, 21)), u"", u"a.mp4");
  EXPECT_FALSE(res.Found);
  EXPECT_EQ(res.ErrorMessage, u"File not found in cache, origin, or cloud");
  EXPECT_TRUE(W->Files->Requests().empty());
}

TEST_F(FileResolverCloud, ADownloadThatDoesNotMatchItsChecksumIsNotCached) {
  const std::string bytes = Bytes(2000, 22);
  const Int64 id = Upload(bytes, u"b.mp4");
  const UnicodeString claimed = Sum(Bytes(2000, 23));
  // The warehouse now lists the file under the checksum of other bytes. The look-up by that
  // checksum succeeds, and the mismatch shows only after the download.
  W->Sql("UPDATE wh_file SET checksum = '" + U8(claimed) + "' WHERE fileid = " + std::to_string(id));
  TLogCapture log(u"does not match checksum");
  TFileResolveResult res;
  auto r = Make();
  r->ResolveFile(res, claimed, u"", u"b.mp4");
  EXPECT_FALSE(res.Found);
  // ChunkSize is at its default of 1048576, so the 2000 bytes come in one chunk.
  EXPECT_EQ(W->Count(FnGetChunk), 1u);
  EXPECT_EQ(log.Lines().size(), 1u);
  EXPECT_FALSE(r->IsInCache(claimed, u"b.mp4"));
  EXPECT_TRUE(FilesBelow(Root).empty());
}

TEST_F(FileResolverCloud, TwoEmptyAnswersWaitTwoAndFourTenthsAndAThirdEndsTheDownload) {
  const std::string bytes = Bytes(1500, 24);
  const Int64 id = Upload(bytes, u"c.mp4");
  // The listed size runs past the stored bytes: the chunks past them come back empty.
  W->Sql("UPDATE wh_file SET filesize = 1600 WHERE fileid = " + std::to_string(id));
  Config.ChunkSize = 1000;
  TLogCapture log(u"TCloudFileResolver: Empty chunk at offset ");
  auto r = Make();
  UnicodeString path;
  EXPECT_FALSE(r->TryResolveFromCloud(Sum(bytes), u"c.mp4", path));
  EXPECT_EQ(path, u"");
  EXPECT_EQ(Waits, (std::vector<Int64>{200, 400}));
  EXPECT_EQ(log.Lines8(), (std::vector<std::string>(3, "TCloudFileResolver: Empty chunk at offset 1500")));
  // Offset 0 gives 1000 bytes and offset 1000 gives 500. Offset 1500 is still below the listed
  // 1600, so it is asked for three times, with the waits of 200 and 400 between: 2 + 3 = 5.
  EXPECT_EQ(W->Count(FnGetChunk), 5u);
  EXPECT_TRUE(FilesBelow(Root).empty()) << "the temporary file is removed";
}

TEST_F(FileResolverCloud, ACoolingBreakerFailsTheLookUpAtOnceAndADroppedConnectionTripsIt) {
  const std::string bytes = Bytes(100, 25);
  Upload(bytes, u"d.mp4");
  TLogCapture log(u"TCloudFileResolver:");
  auto r = Make();
  UnicodeString path;
  {
    THandTicker still;
    // Zero means that the breaker has not tripped, as the resets in SetUp and TearDown show, so a
    // ticker that stands at 0 is raised to 1.
    GCircuitBreakerTripped = std::max<Int64>(GetTicker(), 1);
    const Int64 stamp = GCircuitBreakerTripped.load();
    EXPECT_FALSE(r->TryResolveFromCloud(Sum(bytes), u"d.mp4", path));
    EXPECT_EQ(log.Lines8(),
              std::vector<std::string>{"TCloudFileResolver: Error during cloud resolve: FileService "
                                       "circuit breaker: backend unreachable, cooling down"});
    // A look-up refused by the breaker must not renew the stamp, or steady callers would keep the
    // cooling period from ending.
    EXPECT_EQ(GCircuitBreakerTripped.load(), stamp);
    EXPECT_TRUE(W->Files->Requests().empty());
  }

  // Without this reset the next look-up would fail on the breaker again and not reach the dropped
  // connection.
  GCircuitBreakerTripped = 0;
  log.Clear();
  W->Files->DropFunction = FnFindByChecksum;
  EXPECT_FALSE(r->TryResolveFromCloud(Sum(bytes), u"d.mp4", path));
  ASSERT_EQ(log.Lines().size(), 1u);
  EXPECT_TRUE(log.Contains(u"TCloudFileResolver: Transport error during cloud resolve: ")) << log.Lines8()[0];
  EXPECT_NE(GCircuitBreakerTripped.load(), 0);
  EXPECT_TRUE(FilesBelow(Root).empty());
}

TEST_F(FileResolverCloud, ThreadsAskingForOneChecksumShareOneDownload) {
  const std::string one = Bytes(5000, 26), two = Bytes(4000, 27);
  Upload(one, u"one.mp4");
  Upload(two, u"two.mp4");
  Config.ChunkSize = 1000;
  auto r = Make();
  std::atomic<int> found{0};
  std::vector<TProc> procs;
  // Even numbers ask for the first file and odd ones for the second, three threads each. The index
  // is captured by value because the procs run after the loop has ended.
  for (int i = 0; i < 6; ++i)
    procs.push_back([&, i] {
      TFileResolveResult res;
      const bool first = i % 2 == 0;
      r->ResolveFile(res, Sum(first ? one : two), u"", first ? u"one.mp4" : u"two.mp4");
      // The threads only count their successes, in an atomic, and the content is compared as well,
      // so a thread given the other file or half a file would not count.
      if (res.Found && Read(U8(res.Path)) == (first ? one : two)) ++found;
    });
  // Setting the same session again and again while look-ups run must neither disturb them nor
  // cause a second download.
  procs.push_back([&] {
    for (int k = 0; k < 50; ++k) r->SetSessionID(Session);
  });
  Concur(procs);
  EXPECT_EQ(found.load(), 6);
  // Six callers but two checksums: the look-up is shared as well as the download.
  EXPECT_EQ(W->Count(FnFindByChecksum), 2u);
  EXPECT_EQ(W->Count(FnGetChunk), 9u) << "5 + 4 chunks: each file was fetched once";
  EXPECT_GE(W->Count(FnSetSession), 4u);
}

}  // namespace
}  // namespace zp::test
