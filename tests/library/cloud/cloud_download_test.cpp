// Asset downloads into the cache: hits and receipts, resume (also after a SIGKILL), verification,
// injected failures of writes, syncs and renames, and local copies.
#include <gtest/gtest.h>

#include <fstream>

#include "foundation/base/sysutils.h"
#include "foundation/platform/atomic_file.h"
#include "foundation/platform/process.h"
#include "library/cloud/cloud_cache.h"
#include "library/cloud/cloud_routines.h"
#include "support/fake_cloud_source.h"
#include "support/test_env.h"
#include "cloud_test_util.h"

namespace zp {
namespace {

using test::FakeCloudSource;
using test::MessageOf;
namespace fs = std::filesystem;
constexpr Int64 MiB = 1048576;

struct TCacheFixture {
  fs::path Root = test::MakeTempDir("cache");
  FakeCloudSource Source;
  TCloudLibraryCache Cache{test::PathText(Root), 1, &Source};
  fs::path Media(const TCloudLibraryFile& e) const {
    return Root / "media" / std::to_string(e.WHID) / std::to_string(e.FileID) / U8(CloudLeaf(e.Name));
  }
  std::string Receipt(const TCloudLibraryFile& e) const {
    return test::ReadFileBytes(Media(e).string() + ".receipt");
  }
};

std::string Signature(const TCloudLibraryFile& e) {
  return U8(CloudEntrySignature(e));
}

TEST(CloudDownload, RefusedEmptyAndFreshDownloads) {
  TCacheFixture f;
  EXPECT_EQ(MessageOf([&] { TCloudLibraryCache(u"/r", -1, &f.Source); }),
            u"ECloudLibrary: Invalid cache user");
  EXPECT_EQ(TCloudLibraryCache(u"/r/cache//", 0, &f.Source).Root, u"/r/cache");
  TCloudLibraryFile none = test::CloudEntry(0, 5, "x", u"none.mp3");
  TCloudLibraryFile negative = test::CloudEntry(7, 5, "x", u"neg.mp3");
  negative.Size = -1;
  for (const auto& e : {none, negative})
    EXPECT_EQ(MessageOf([&] { f.Cache.CacheAsset(e); }),
              u"ECloudLibrary: Cloud asset unavailable: " + e.Name);

  const TCloudLibraryFile empty = test::CloudEntry(8, 5, "", u"Folder/empty.cdg");
  f.Source.AddFile(empty, "");
  EXPECT_EQ(f.Cache.CacheAsset(empty), test::PathText(f.Media(empty)));
  EXPECT_EQ(fs::file_size(f.Media(empty)), 0u);
  EXPECT_EQ(f.Receipt(empty), Signature(empty));

  const std::string bytes = test::PatternBytes(5 * MiB + 3, 8);
  const TCloudLibraryFile song = test::CloudEntry(9, 5, bytes, u"Artist - Song.MP3");
  f.Source.AddFile(song, bytes);
  test::TLogCapture log(u"[CLOUD] download verified file=9 ");
  const UnicodeString path = f.Cache.CacheAsset(song);
  EXPECT_EQ(test::ReadFileBytes(f.Media(song)), bytes);
  EXPECT_EQ(f.Receipt(song), Signature(song));
  EXPECT_EQ(log.Lines().size(), 1u);
  // The stored file's end is asked once, one byte at the listed size (by a lane of the fetch).
  size_t pastEnd = 0;
  for (const auto& call : f.Source.ReadCalls())
    if (call.FileID == 9 && call.Offset >= song.Size) {
      ++pastEnd;
      EXPECT_EQ(call.Offset, song.Size);
      EXPECT_EQ(call.Count, 1);
    }
  EXPECT_EQ(pastEnd, 1u);
  // Only the verified file, its receipt and the group's use mark are left.
  EXPECT_EQ(test::FilesBelow(f.Root / "media" / "5" / "9"),
            (std::vector<std::string>{".lastused", "Artist - Song.MP3", "Artist - Song.MP3.receipt"}));
  const Int64 reads = f.Source.Reads.load();
  EXPECT_EQ(f.Cache.CacheAsset(song), path);  // a hit reads nothing
  EXPECT_EQ(f.Source.Reads.load(), reads);
  EXPECT_EQ(f.Cache.CacheHits.load(), 1);
  EXPECT_EQ(f.Cache.Downloads.load(), 2);
}

TEST(CloudDownload, ChecksumlessFilesNeedTheirReceipt) {
  TCacheFixture f;
  const std::string bytes = test::PatternBytes(MiB / 2, 9);
  TCloudLibraryFile e = test::CloudEntry(11, 5, bytes, u"plain.mp3", false);
  f.Source.AddFile(e, bytes);
  test::WriteFileBytes(f.Media(e), std::string(bytes.size(), 'z'));  // right size, no receipt
  f.Cache.CacheAsset(e);
  EXPECT_EQ(test::ReadFileBytes(f.Media(e)), bytes);  // fetched again
  const Int64 reads = f.Source.Reads.load();
  f.Cache.CacheAsset(e);  // now its receipt proves it
  EXPECT_EQ(f.Source.Reads.load(), reads);

  // The entry gains a checksum: the file is hit by its MD5 and gets the new receipt.
  e.Checksum = MD5Bytes(bytes.data(), bytes.size());
  f.Cache.CacheAsset(e);
  EXPECT_EQ(f.Source.Reads.load(), reads);
  EXPECT_EQ(f.Receipt(e), Signature(e));
}

TEST(CloudDownload, InterruptedDownloadsResumeOnlyForTheSameVersion) {
  TCacheFixture f;
  const std::string bytes = test::PatternBytes(4 * MiB + 100, 12);
  TCloudLibraryFile e = test::CloudEntry(12, 5, bytes, u"resume.mp3");
  f.Source.AddFile(e, bytes);
  // An oversized reply at 2 MiB stops the first attempt at once.
  std::atomic<bool> breakIt{true};
  f.Source.Script = [&](const FakeCloudSource::TReadCall& c) {
    return FakeCloudSource::TReply{
        breakIt && c.Offset >= 2 * MiB ? FakeCloudSource::rkOversize : FakeCloudSource::rkData, u""};
  };
  EXPECT_EQ(MessageOf([&] { f.Cache.CacheAsset(e); }), u"ECloudLibrary: Invalid cloud chunk for resume.mp3");
  EXPECT_EQ(fs::file_size(f.Media(e).string() + ".tmp"), size_t(2 * MiB));
  EXPECT_FALSE(fs::exists(f.Media(e)));
  EXPECT_FALSE(fs::exists(f.Media(e).string() + ".receipt"));

  breakIt = false;
  {
    test::TLogCapture log(u"[CLOUD] download resume library=5 file=12 at=2097152 ");
    f.Cache.CacheAsset(e);
    EXPECT_EQ(log.Lines().size(), 1u);
  }
  EXPECT_EQ(test::ReadFileBytes(f.Media(e)), bytes);

  // A new version with the same partial file starts again from 0.
  const std::string v2 = test::PatternBytes(4 * MiB + 100, 13);
  TCloudLibraryFile e2 = test::CloudEntry(12, 5, v2, u"resume.mp3", true, u"v2");
  f.Source.AddFile(e2, v2);
  breakIt = true;
  EXPECT_NE(MessageOf([&] { f.Cache.CacheAsset(e2); }), u"<no exception>");
  breakIt = false;
  e2.Version = u"v3";
  {
    test::TLogCapture log(u"[CLOUD] download start library=5 file=12 ");
    f.Cache.CacheAsset(e2);
    EXPECT_EQ(log.Lines().size(), 1u);
  }
  EXPECT_EQ(test::ReadFileBytes(f.Media(e2)), v2);
  EXPECT_EQ(f.Receipt(e2), Signature(e2));
}

TEST(CloudDownload, ChecksumlessResumeStartsAtTheSyncedLength) {
  TCacheFixture f;
  const std::string bytes = test::PatternBytes(3 * MiB, 14);
  const TCloudLibraryFile e = test::CloudEntry(14, 5, bytes, u"nosum.mp3", false);
  f.Source.AddFile(e, bytes);
  // A crash left 3 MiB in the partial file, but only 1 MiB was recorded as on the disk; the rest may
  // be garbage after a power loss.
  const std::string p = f.Media(e).string();
  test::WriteFileBytes(p + ".tmp", bytes.substr(0, MiB) + std::string(2 * MiB, '?'));
  test::WriteFileBytes(p + ".resume.tmp", Signature(e));
  test::WriteFileBytes(p + ".synced.tmp", std::to_string(MiB));
  test::TLogCapture log(u"[CLOUD] download resume library=5 file=14 at=1048576 ");
  f.Cache.CacheAsset(e);
  EXPECT_EQ(log.Lines().size(), 1u);
  EXPECT_TRUE(test::ReadFileBytes(p) == bytes);
  EXPECT_FALSE(fs::exists(p + ".synced.tmp"));
  EXPECT_FALSE(fs::exists(p + ".resume.tmp"));
}

TEST(CloudDownload, BadContentIsRefusedAndLeavesNothing) {
  TCacheFixture f;
  const std::string bytes = test::PatternBytes(2 * MiB + 5, 15);
  const TCloudLibraryFile e = test::CloudEntry(15, 5, bytes, u"bad.mp3");
  const fs::path dir = f.Media(e).parent_path();

  // A resumed partial file with wrong bytes: one log line, then the whole file.
  f.Source.AddFile(e, bytes);
  test::WriteFileBytes(f.Media(e).string() + ".tmp", std::string(MiB, '?'));
  test::WriteFileBytes(f.Media(e).string() + ".resume.tmp", Signature(e));
  {
    test::TLogCapture log(u"[CLOUD] resumed download failed its check, fetching the whole file=15");
    f.Cache.CacheAsset(e);
    EXPECT_EQ(log.Lines().size(), 1u);
  }
  EXPECT_TRUE(test::ReadFileBytes(f.Media(e)) == bytes);
  fs::remove_all(f.Root / "media");

  // A fresh download whose bytes do not match the checksum is refused at once.
  f.Source.AddFile(e, test::PatternBytes(2 * MiB + 5, 16));
  EXPECT_EQ(MessageOf([&] { f.Cache.CacheAsset(e); }),
            u"ECloudLibrary: Cloud download checksum/size mismatch: bad.mp3");
  EXPECT_EQ(test::FilesBelow(dir), std::vector<std::string>{});

  // The warehouse holds one byte more than it lists.
  f.Source.AddFile(e, bytes + "!");
  EXPECT_EQ(MessageOf([&] { f.Cache.CacheAsset(e); }),
            u"ECloudLibrary: Cloud physical file exceeds catalogue size: bad.mp3");
  EXPECT_EQ(test::FilesBelow(dir), std::vector<std::string>{});

  // An MP4 delivered as MP3 stays partial and is refused again.
  std::string mp4 = std::string("\0\0\0\x20", 4) + "ftypisom" + test::PatternBytes(100, 1);
  const TCloudLibraryFile fake = test::CloudEntry(16, 5, mp4, u"fake.mp3");
  f.Source.AddFile(fake, mp4);
  for (int i = 0; i < 2; ++i)
    EXPECT_EQ(MessageOf([&] { f.Cache.CacheAsset(fake); }),
              u"ECloudLibrary: Cloud audio identity mismatch: MP4 container supplied as fake.mp3");
  EXPECT_FALSE(fs::exists(f.Media(fake)));
}

// Replaces version 1 of a cached file with version 2 while the k-th write, sync or rename fails: the
// final name always holds one whole version, and a receipt always names the version it lies beside.
TEST(CloudDownload, InjectedFailuresNeverLeaveHalfFilesOrFalseReceipts) {
  const std::string v1 = test::PatternBytes(3 * MiB, 21), v2 = test::PatternBytes(3 * MiB + 7, 22);
  enum TFault { fWrite, fSync, fRename };
  for (TFault fault : {fWrite, fSync, fRename}) {
    for (int failAt = 1;; ++failAt) {
      TCacheFixture f;
      const TCloudLibraryFile e1 = test::CloudEntry(30, 5, v1, u"song.mp3", true, u"1");
      const TCloudLibraryFile e2 = test::CloudEntry(30, 5, v2, u"song.mp3", true, u"2");
      f.Source.AddFile(e1, v1);
      f.Cache.CacheAsset(e1);
      f.Source.AddFile(e2, v2);
      std::atomic<int> calls{0};
      if (fault == fWrite)
        SetAtomicWriteHook([&](std::string_view, size_t) { return ++calls != failAt; });
      else
        SetCloudFileHook([&](TCloudFileOp op, const std::string&) {
          return op != (fault == fSync ? cfoSync : cfoRename) || ++calls != failAt;
        });
      const UnicodeString message = MessageOf([&] { f.Cache.CacheAsset(e2); });
      SetAtomicWriteHook(nullptr);
      SetCloudFileHook(nullptr);
      const std::string now = test::ReadFileBytes(f.Media(e1));
      EXPECT_TRUE(now == v1 || now == v2) << fault << " " << failAt;
      const std::string receipt = f.Receipt(e1);
      if (!receipt.empty()) {
        EXPECT_EQ(receipt, Signature(now == v1 ? e1 : e2)) << fault << " " << failAt;
      }
      const bool hit = calls.load() >= failAt;
      if (message == u"<no exception>") {
        // Done, or the fault was absorbed (a failed plain rename falls back to keeping ".previous").
        EXPECT_TRUE(now == v2);
        EXPECT_EQ(receipt, Signature(e2));
        EXPECT_FALSE(fs::exists(f.Media(e1).string() + ".previous"));
        if (!hit) {
          EXPECT_GT(failAt, 1) << fault;  // at least one run met the fault
          break;
        }
        continue;
      }
      // A later call without faults ends with the new version.
      f.Cache.CacheAsset(e2);
      EXPECT_TRUE(test::ReadFileBytes(f.Media(e1)) == v2);
      EXPECT_EQ(f.Receipt(e1), Signature(e2));
    }
  }
}

TEST(CloudDownload, KilledDownloadResumesAtTheWrittenLength) {
  const fs::path root = test::MakeTempDir("killed");
  const fs::path store = root / "store.bin", ready = root / "ready";
  const std::string bytes = test::PatternBytes(6 * MiB + 11, 40);
  test::WriteFileBytes(store, bytes);
  TCloudLibraryFile e = test::CloudEntry(40, 5, bytes, u"killed.mp3");
  const fs::path cacheRoot = root / "cache";
  TProcess helper;
  helper.Executable = ZELTO_CLOUD_HELPER;
  helper.Arguments = {cacheRoot.string(), store.string(), "40", std::to_string(e.Size), U8(e.Checksum), "3",
                      ready.string()};
  helper.Start();
  ASSERT_TRUE(test::WaitUntil([&] { return fs::exists(ready) || !helper.IsRunning(); }));
  ASSERT_TRUE(helper.IsRunning());
  helper.Terminate(SignalKill);
  helper.WaitForExit();
  const fs::path p = cacheRoot / "media" / "5" / "40" / "killed.mp3";
  EXPECT_EQ(fs::file_size(p.string() + ".tmp"), size_t(3 * MiB));
  EXPECT_FALSE(fs::exists(p));

  FakeCloudSource source;
  source.AddFolderFile(e, store);
  TCloudLibraryCache cache(test::PathText(cacheRoot), 1, &source);
  test::TLogCapture log(u"[CLOUD] download resume library=5 file=40 at=3145728 ");
  cache.CacheAsset(e);
  EXPECT_EQ(log.Lines().size(), 1u);
  EXPECT_EQ(source.ReadCalls().front().Offset, 3 * MiB);
  EXPECT_EQ(MD5File(test::PathText(p)), e.Checksum);
  EXPECT_EQ(test::FilesBelow(p.parent_path()),
            (std::vector<std::string>{".lastused", "killed.mp3", "killed.mp3.receipt"}));
}

TEST(CloudDownload, LocalCopies) {
  TCacheFixture f;
  const fs::path src = test::MakeTempDir("local") / "My Song.mp3";
  const std::string bytes = test::PatternBytes(3 * MiB, 50);
  test::WriteFileBytes(src, bytes);
  const UnicodeString sum = MD5Bytes(bytes.data(), bytes.size());
  const UnicodeString copy = f.Cache.CacheLocalFile(test::PathText(src));
  EXPECT_EQ(copy, test::PathText(f.Root / "local") + u"/" + sum + u"/My Song.mp3");
  EXPECT_TRUE(test::ReadFileBytes(f.Root / "local" / U8(sum) / "My Song.mp3") == bytes);
  EXPECT_EQ(f.Cache.CacheLocalFile(test::PathText(src)), copy);

  // The source changes while it is copied.
  const fs::path moving = src.parent_path() / "moving.mp3";
  test::WriteFileBytes(moving, bytes);
  int blocks = 0;
  SetCloudFileHook([&](TCloudFileOp op, const std::string& path) {
    if (op == cfoCopy && ++blocks == 2) std::ofstream(path, std::ios::app) << "more";
    return true;
  });
  EXPECT_EQ(MessageOf([&] { f.Cache.CacheLocalFile(test::PathText(moving)); }),
            u"ECloudLibrary: Local source changed while caching: " + test::PathText(moving));
  SetCloudFileHook(nullptr);
  EXPECT_EQ(test::FilesBelow(f.Root / "local" / U8(sum)), std::vector<std::string>{"My Song.mp3"});

  test::WriteFileBytes(src.parent_path() / "empty.mp3", "");
  EXPECT_EQ(MessageOf([&] { f.Cache.CacheLocalFile(test::PathText(src.parent_path() / "empty.mp3")); }),
            u"ECloudLibrary: Local media is empty or unavailable: " +
                test::PathText(src.parent_path() / "empty.mp3"));
}

}  // namespace
}  // namespace zp
