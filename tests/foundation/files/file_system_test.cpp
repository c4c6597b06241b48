// The platform's file status and folder reader report each kind of entry as the listings expect: a
// wrong kind would silently change the attribute words (directory, system) of every listing.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "foundation/files/file_find.h"
#include "foundation/platform/directory_reader.h"
#include "foundation/platform/file_system.h"
#include "support/test_env.h"

namespace zp {
namespace {

namespace fs = std::filesystem;

TEST(FileSystem, KindsOfStatusFolderEntryAndAttributeWord) {
  const fs::path root = test::MakeTempDir("fsys");
  test::WriteFileBytes(root / "file", "abc");
  fs::create_directory(root / "folder");
  fs::create_symlink(root / "file", root / "link");
  ASSERT_EQ(::mkfifo((root / "fifo").c_str(), 0644), 0);

  struct TCase {
    const char* Name;
    fsys::TFileKind Kind;  // of the entry itself (lstat)
    bool Special;
    LongInt Attr;  // the directory and system bits of its find record (links followed)
  };
  const TCase cases[] = {
      {"file", fsys::fkRegular, false, 0},
      {"folder", fsys::fkDirectory, false, attrDirectory},
      {"link", fsys::fkLink, false, 0},
      {"fifo", fsys::fkFifo, true, attrSystem},
  };

  std::map<std::string, fsys::TFileKind> listed;
  fsys::TDirectoryReader reader(root.string());
  ASSERT_TRUE(reader.IsOpen());
  fsys::TDirectoryEntry e;
  while (reader.Next(e)) listed[e.Name] = e.Kind;

  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::string path = (root / c.Name).string();
    fsys::TFileStatus st;
    ASSERT_TRUE(fsys::LinkStat(path, st));
    EXPECT_EQ(st.Kind, c.Kind);
    EXPECT_EQ(st.IsSpecial(), c.Special);
    ASSERT_TRUE(fsys::StatAt(reader.Handle(), c.Name, false, st));
    EXPECT_EQ(st.Kind, c.Kind);
    ASSERT_EQ(listed.count(c.Name), 1u);
    // A file system may leave the type out of its listing; when it gives one, it is the entry's own.
    if (listed[c.Name] != fsys::fkUnknown) {
      EXPECT_EQ(listed[c.Name], c.Kind);
    }

    TFindScope scope;
    ResetEasyFind(scope);
    TSearchRec sr;
    ASSERT_TRUE(EasyFindFile(scope, test::PathText(root / c.Name), 0, 0, sr));
    CloseEasyFind(scope, sr);
    EXPECT_EQ(sr.Attr & (attrDirectory | attrSystem), c.Attr);
    EXPECT_EQ(sr.IsLink, c.Kind == fsys::fkLink);
  }
}

// A read through a descriptor opened with ofNoAccessTime leaves the access time as it was (here older
// than the modification, which a relatime mount would otherwise move on the first read); a file of
// another owner, which the flag is refused for, still opens and reads.
TEST(FileSystem, ReadsWithoutAccessTimeLeaveItAndFilesOfOthersStillOpen) {
  const fs::path root = test::MakeTempDir("fsys-atime");
  const std::string own = (root / "own").string();
  test::WriteFileBytes(root / "own", "abc");
  fsys::TFileStatus before;
  ASSERT_TRUE(fsys::Stat(own, before));
  ASSERT_TRUE(fsys::SetTimes(own, {before.Modified.Seconds - 3600, 0}, before.Modified));
  ASSERT_TRUE(fsys::Stat(own, before));
  for (const std::string& path : {own, std::string("/etc/passwd")}) {
    SCOPED_TRACE(path);
    const int fd = fsys::Open(path, fsys::ofRead | fsys::ofNoAccessTime);
    ASSERT_GE(fd, 0) << errno;
    char buffer[16];
    EXPECT_GT(fsys::Read(fd, buffer, sizeof buffer), 0);
    fsys::Close(fd);
  }
  fsys::TFileStatus after;
  ASSERT_TRUE(fsys::Stat(own, after));
  EXPECT_EQ(after.Accessed.Seconds, before.Accessed.Seconds);
  EXPECT_EQ(after.Accessed.Nanoseconds, before.Accessed.Nanoseconds);
}

// Reads a file through the handles (empty when it cannot be opened).
std::string ReadThroughHandles(fsys::TFolderHandles& h, const std::string& path) {
  const int fd = h.Open(path, fsys::ofRead);
  if (fd < 0) return "";
  char buffer[64];
  const Int64 n = fsys::Read(fd, buffer, sizeof buffer);
  fsys::Close(fd);
  return n > 0 ? std::string(buffer, static_cast<size_t>(n)) : "";
}

size_t HandlesTestDescriptors() {
  size_t n = 0;
  for (const auto& e : fs::directory_iterator("/proc/self/fd")) n += e.path().empty() ? 0 : 1;
  return n;
}

// Files below an expected folder are reached through its descriptor with the results the path gives; a
// folder renamed away and replaced by another at its path is never read through the descriptor of the
// one before: the new identity reopens it, the old identity finds another folder there and goes by path,
// and a folder not expected in the current round goes by path.
TEST(FileSystem, FolderHandlesReadOnlyTheFolderTheListingSaw) {
  const fs::path root = test::MakeTempDir("fsys-handles");
  const fs::path folder = root / "songs";
  test::WriteFileBytes(folder / "a.txt", "first folder");
  test::WriteFileBytes(folder / "deeper" / "b.txt", "below");
  const std::string a = (folder / "a.txt").string(), b = (folder / "deeper" / "b.txt").string();
  fsys::TFileStatus first, st, byPath;
  ASSERT_TRUE(fsys::Stat(folder.string(), first));

  fsys::TFolderHandles h;
  h.Expect(folder.string() + "/", first);  // a trailing separator names the same folder
  ASSERT_TRUE(h.Stat(a, st));
  ASSERT_TRUE(fsys::Stat(a, byPath));
  EXPECT_TRUE(st.SameFile(byPath));
  EXPECT_EQ(st.Size, byPath.Size);
  EXPECT_EQ(ReadThroughHandles(h, a), "first folder");
  EXPECT_EQ(ReadThroughHandles(h, b), "below");
  EXPECT_EQ(ReadThroughHandles(h, folder.string() + "//a.txt"), "first folder");  // not from the root
  EXPECT_FALSE(h.Stat((folder / "missing").string(), st));
  EXPECT_EQ(errno, ENOENT);
  EXPECT_EQ(h.FoldersOpened(), 1);
  EXPECT_EQ(h.RelativeCalls(), 5);
  // Outside every expected folder: by path.
  EXPECT_TRUE(h.Stat(root.string(), st));
  EXPECT_EQ(h.RelativeCalls(), 5);

  fs::rename(folder, root / "songs.old");
  test::WriteFileBytes(folder / "a.txt", "second folder");
  fsys::TFileStatus second;
  ASSERT_TRUE(fsys::Stat(folder.string(), second));
  ASSERT_FALSE(second.SameFile(first));

  // The listing saw the new folder: the held descriptor of the old one is not used.
  h.NextRound();
  h.Expect(folder.string(), second);
  EXPECT_EQ(ReadThroughHandles(h, a), "second folder");
  EXPECT_EQ(h.FoldersOpened(), 2);
  EXPECT_EQ(h.RelativeCalls(), 6);

  // Handles that still expect the old folder find another one at the path: they go by path.
  fsys::TFolderHandles stale;
  stale.Expect(folder.string(), first);
  EXPECT_EQ(ReadThroughHandles(stale, a), "second folder");
  EXPECT_EQ(stale.FoldersOpened(), 0);
  EXPECT_EQ(stale.RelativeCalls(), 0);

  // A new round vouches for nothing until the folder is expected again.
  h.NextRound();
  EXPECT_EQ(ReadThroughHandles(h, a), "second folder");
  EXPECT_EQ(h.RelativeCalls(), 6);
  h.Expect(folder.string(), second);
  EXPECT_EQ(ReadThroughHandles(h, a), "second folder");
  EXPECT_EQ(h.RelativeCalls(), 7);
  EXPECT_EQ(h.FoldersOpened(), 2);  // the descriptor of the same folder was kept
}

TEST(FileSystem, FolderHandlesHoldABoundedNumberOfDescriptorsAndCloseThemAll) {
  const fs::path root = test::MakeTempDir("fsys-handles-bound");
  constexpr int kFolders = static_cast<int>(fsys::TFolderHandles::kCapacity) * 3;
  for (int i = 0; i < kFolders; ++i) test::WriteFileBytes(root / std::to_string(i) / "f", std::to_string(i));
  const size_t before = HandlesTestDescriptors();
  {
    fsys::TFolderHandles h;
    for (int round = 0; round < 2; ++round)
      for (int i = 0; i < kFolders; ++i) {
        const fs::path f = root / std::to_string(i);
        fsys::TFileStatus st;
        ASSERT_TRUE(fsys::Stat(f.string(), st));
        h.Expect(f.string(), st);
        EXPECT_EQ(ReadThroughHandles(h, (f / "f").string()), std::to_string(i));
        EXPECT_LE(HandlesTestDescriptors(), before + fsys::TFolderHandles::kCapacity);
      }
    EXPECT_EQ(h.RelativeCalls(), 2 * kFolders);
  }
  EXPECT_EQ(HandlesTestDescriptors(), before);
}

// Syncs handed over together answer per descriptor, in order, also past one batch of the kernel's
// (256) and with a descriptor that cannot be synced among them.
TEST(FileSystem, SyncAllAnswersEachDescriptor) {
  const fs::path dir = test::MakeTempDir("syncall");
  for (const size_t count : {size_t(0), size_t(1), size_t(300)}) {
    std::vector<int> fds;
    for (size_t i = 0; i < count; ++i) {
      const std::string file = (dir / (std::to_string(count) + "-" + std::to_string(i))).string();
      fds.push_back(fsys::Open(file, fsys::ofWrite | fsys::ofCreate | fsys::ofTruncate));
      ASSERT_GE(fds.back(), 0);
      ASSERT_EQ(fsys::Write(fds.back(), "x", 1), 1);
    }
    std::vector<int> expected(count, 0);
    if (count > 1) {
      fds[count / 2 + 1] = -1;  // not open: EBADF for it alone
      expected[count / 2 + 1] = EBADF;
    }
    EXPECT_EQ(fsys::SyncAll(fds), expected) << count;
    for (const int fd : fds)
      if (fd >= 0) fsys::Close(fd);
  }
}

// Several threads syncing at once, over and over (the kernel contexts are kept between calls): each
// call answers for its own descriptors only, none is lost or answered twice.
TEST(FileSystem, SyncAllFromSeveralThreadsAtOnceAnswersEachCallsOwnDescriptors) {
  const fs::path dir = test::MakeTempDir("syncall-threads");
  constexpr int kThreads = 4, kCalls = 25;
  std::vector<std::string> faults(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      std::vector<int> fds;
      for (int i = 0; i < 3 + t; ++i) {
        fds.push_back(fsys::Open((dir / (std::to_string(t) + "-" + std::to_string(i))).string(),
                                 fsys::ofWrite | fsys::ofCreate | fsys::ofTruncate));
        if (fds.back() < 0 || fsys::Write(fds.back(), "x", 1) != 1) faults[t] = "set-up";
      }
      // Every other call has a descriptor that is not open in its middle.
      for (int call = 0; call < kCalls && faults[t].empty(); ++call) {
        std::vector<int> these = fds;
        std::vector<int> expected(these.size(), 0);
        if (call % 2) {
          these[1] = -1;
          expected[1] = EBADF;
        }
        if (fsys::SyncAll(these) != expected) faults[t] = "call " + std::to_string(call);
      }
      for (const int fd : fds)
        if (fd >= 0) fsys::Close(fd);
    });
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(faults, std::vector<std::string>(kThreads));
}

}  // namespace
}  // namespace zp
