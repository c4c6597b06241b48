// The platform's file status and folder reader report each kind of entry as the listings expect: a
// wrong kind would silently change the attribute words (directory, system) of every listing.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <map>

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

}  // namespace
}  // namespace zp
