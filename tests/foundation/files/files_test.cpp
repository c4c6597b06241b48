// Listings, folder walks, copies, names and checksums on real temporary trees.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "foundation/files/directory.h"
#include "foundation/files/file_compare.h"
#include "foundation/files/file_find.h"
#include "foundation/files/folder_operations.h"
#include "foundation/files/sequential_files.h"
#include "foundation/strings/utf.h"
#include "foundation/system/debug_log.h"
#include "support/test_env.h"

namespace zp {
namespace {

namespace fs = std::filesystem;

using test::PathText;
using test::ReadFileBytes;
using test::WriteFileBytes;

void SetMTime(const fs::path& p, time_t t) {
  timespec ts[2] = {{t, 0}, {t, 0}};
  ::utimensat(AT_FDCWD, p.c_str(), ts, 0);
}

std::vector<UnicodeString> Names(const TFileInfoList& l) {
  std::vector<UnicodeString> out;
  for (const auto& f : l) out.push_back(f->GetName());
  return out;
}

class ListingTree : public ::testing::Test {
 protected:
  void SetUp() override {
    root = test::MakeTempDir("list");
    WriteFileBytes(root / "a.txt", "12345");
    WriteFileBytes(root / "b.mp3", "123");
    WriteFileBytes(root / "README", "r");
    WriteFileBytes(root / ".hidden", "");
    WriteFileBytes(root / "ro.txt", "x");
    ::chmod((root / "ro.txt").c_str(), 0444);
    fs::create_directories(root / "sub");
    SetMTime(root / "a.txt", 1600000000);
  }
  fs::path root;
};

TEST_F(ListingTree, MasksSizesDatesAndAttributes) {
  auto all = TDirectory::CreateH(PathText(root), u"*", 0, 0, false, true);
  EXPECT_EQ(Names(all->o()->Files),
            (std::vector<UnicodeString>{u".hidden", u"a.txt", u"b.mp3", u"README", u"ro.txt"}));
  EXPECT_EQ(Names(all->o()->Folders), std::vector<UnicodeString>{u"sub"});
  EXPECT_FALSE(all->o()->RefreshFailed);

  auto dotted = TDirectory::CreateH(PathText(root), u"*.*", 0, 0, false, true);
  EXPECT_FALSE(dotted->o()->HasFile(u"README"));  // "*.*" needs a dot
  EXPECT_TRUE(dotted->o()->HasFile(u".hidden"));

  auto txt = TDirectory::CreateH(PathText(root), u"*.txt", 0, 0, false, true);
  ASSERT_EQ(txt->o()->GetFileCount(), 2);
  const LongInt a = txt->o()->IndexOfByName(u"A.TXT");
  ASSERT_GE(a, 0);
  EXPECT_EQ(txt->o()->GetFile(a)->GetSize(), 5);
  EXPECT_DOUBLE_EQ(txt->o()->GetFile(a)->GetDate(), FileTimeToDateTime(1600000000, 0));

  auto readOnly = TDirectory::CreateH(PathText(root), u"*", attrReadOnly, attrReadOnly);
  EXPECT_EQ(Names(readOnly->o()->Files), std::vector<UnicodeString>{u"ro.txt"});
  auto hidden = TDirectory::CreateH(PathText(root), u"*", attrHidden, attrHidden);
  EXPECT_EQ(Names(hidden->o()->Files), std::vector<UnicodeString>{u".hidden"});

  auto missing = TDirectory::CreateH(PathText(root / "nope"), u"*");
  EXPECT_EQ(missing->o()->GetFileCount(), 0);
  EXPECT_FALSE(missing->o()->RefreshFailed);
  EXPECT_THROW(all->o()->GetSubdir(0), Exception);
  EXPECT_THROW(all->o()->GetFile(99), EListError);
}

TEST_F(ListingTree, CursorsArraysAndParents) {
  auto d = TDirectory::CreateH(PathText(root), u"*.txt", 0, 0, false, true);
  TFileInfoPtr fi;
  ASSERT_TRUE(d->o()->GetNextFile(fi));
  EXPECT_EQ(fi->GetName(), u"a.txt");
  const auto arr = d->o()->ToArray(true, false, false);
  ASSERT_EQ(arr.size(), 2u);
  EXPECT_EQ(arr[0], PathText(root / "ro.txt"));
  EXPECT_EQ(arr[1], u"");  // the cursor had already passed the first file
  EXPECT_FALSE(d->o()->GetNextFile(fi));
  EXPECT_EQ(fi, nullptr);
  d->o()->ResetIndex();
  ASSERT_TRUE(d->o()->GetNextFile(fi));
  EXPECT_EQ(fi->GetName(), u"a.txt");
  EXPECT_THROW(d->o()->ToArray(true, false, true), ENotImplemented);
  for (const char16_t* p : {u"/a/b/c", u"/a/b/c/"}) {
    TOwned<TDirectory> r(TDirectory::CreateFromRemote());
    r->Path = p;
    EXPECT_EQ(r->GetParentFolder(), u"/a/b/");
  }
}

TEST_F(ListingTree, RefreshKeepsRecordsThatReadersHold) {
  auto d = TDirectory::CreateH(PathText(root), u"*.txt", 0, 0, false, true);
  TFileInfoPtr held = d->o()->GetFile(0);
  d->o()->Refresh();
  d->o()->Refresh();
  EXPECT_EQ(held->GetName(), u"a.txt");  // still alive (the sanitizer checks the read)
  EXPECT_NE(d->o()->GetFile(0).get(), held.get());
}

TEST(Listing, HexNamesSortByValue) {
  const auto root = test::MakeTempDir("hex");
  for (const char* n : {"10.bin", "9.bin", "A.bin"}) WriteFileBytes(root / n, "");
  auto d = TDirectory::CreateH(PathText(root), u"*", 0, 0, false, true);
  EXPECT_EQ(Names(d->o()->Files), (std::vector<UnicodeString>{u"9.bin", u"A.bin", u"10.bin"}));
  WriteFileBytes(root / "12345678901234567.bin", "");  // 17 digits: sorted by name instead
  d->o()->Refresh();
  EXPECT_EQ(d->o()->GetFile(0)->GetName(), u"10.bin");
}

TEST(FolderWalks, DeleteNeverFollowsLinksOutOfTheTree) {
  const auto outside = test::MakeTempDir("outside");
  WriteFileBytes(outside / "precious.txt", "keep me");
  WriteFileBytes(outside / "deeper" / "also.txt", "keep");
  const auto tree = test::MakeTempDir("tree");
  WriteFileBytes(tree / "f.txt", "x");
  WriteFileBytes(tree / "inner" / "g.txt", "y");
  fs::create_directory_symlink(outside, tree / "inner" / "link");
  fs::create_symlink(outside / "precious.txt", tree / "filelink.txt");
  fs::create_symlink(tree / "missing", tree / "dangling");

  EXPECT_EQ(DeleteFileSpec(PathText(tree), u"*.txt", true), 3);  // f, g and the file link itself
  EXPECT_EQ(ReadFileBytes(outside / "precious.txt"), "keep me");
  EXPECT_TRUE(fs::exists(outside / "deeper" / "also.txt"));

  DeleteFolder(PathText(tree), true);
  EXPECT_FALSE(fs::exists(fs::symlink_status(tree)));
  EXPECT_EQ(ReadFileBytes(outside / "precious.txt"), "keep me");
  EXPECT_EQ(ReadFileBytes(outside / "deeper" / "also.txt"), "keep");

  // A link named as the folder to delete: only the link goes.
  const auto holder = test::MakeTempDir("holder");
  fs::create_directory_symlink(outside, holder / "alias");
  DeleteFilesInFolder(PathText(holder / "alias"));
  EXPECT_FALSE(fs::exists(fs::symlink_status(holder / "alias")));
  EXPECT_EQ(ReadFileBytes(outside / "precious.txt"), "keep me");
}

TEST(FolderWalks, LinkCycleTerminates) {
  const auto root = test::MakeTempDir("cycle");
  WriteFileBytes(root / "top.txt", "1");
  WriteFileBytes(root / "a" / "b" / "deep.txt", "22");
  fs::create_directory_symlink(root, root / "a" / "b" / "back");
  auto list = GetFileListH(PathText(root), u"*.txt", 0, 0, true);
  EXPECT_EQ(list->o()->GetCount(), 2);
  EXPECT_EQ(GetFolderSize(PathText(root), true), 3);
  int seen = 0;
  IterateTree(PathText(root), u"*", [&](TFileInformation*) { ++seen; });
  EXPECT_EQ(seen, 2);
  UnicodeString name = u"missing.bin";
  EXPECT_FALSE(FindFileRecursive(PathText(root), name));
  name = u"DEEP.TXT";
  EXPECT_TRUE(FindFileRecursive(PathText(root), name));
  EXPECT_EQ(name, PathText(root / "a" / "b") + u"/DEEP.TXT");
  auto d = TDirectory::CreateH(PathText(root), u"*.txt", 0, 0, false, true, true);
  EXPECT_EQ(d->o()->ToFileList(true, false, true).size(), 2u);
  EXPECT_EQ(GetLargestFile(PathText(root), true).Size, 2);
}

TEST(FolderOps, CopyFailuresKeepData) {
  const auto dir = test::MakeTempDir("copy");
  WriteFileBytes(dir / "src.txt", "new content");
  WriteFileBytes(dir / "dst.txt", "old content");
  // A missing source leaves the target as it was.
  EXPECT_THROW(CopyFile(PathText(dir / "nope.txt"), PathText(dir / "dst.txt")), EFOpenError);
  EXPECT_EQ(ReadFileBytes(dir / "dst.txt"), "old content");
  // A copy onto itself, directly or through a link, is refused and loses nothing.
  fs::create_symlink(dir / "src.txt", dir / "alias.txt");
  EXPECT_THROW(CopyFile(PathText(dir / "src.txt"), PathText(dir / "src.txt")), ECritical);
  EXPECT_THROW(CopyFile(PathText(dir / "alias.txt"), PathText(dir / "src.txt")), ECritical);
  EXPECT_EQ(ReadFileBytes(dir / "src.txt"), "new content");
  // A target in a missing folder fails without touching the source.
  EXPECT_THROW(CopyFile(PathText(dir / "src.txt"), PathText(dir / "no" / "dst.txt")), EFCreateError);
  EXPECT_EQ(ReadFileBytes(dir / "src.txt"), "new content");
  EXPECT_TRUE(CopyFile(PathText(dir / "src.txt"), PathText(dir / "dst.txt")));
  EXPECT_EQ(ReadFileBytes(dir / "dst.txt"), "new content");
  EXPECT_FALSE(fs::exists(dir / "dst.txt.tmp"));

  // Equal date and size: no copy, even with different bytes.
  WriteFileBytes(dir / "c1.txt", "aaaa");
  WriteFileBytes(dir / "c2.txt", "bbbb");
  SetMTime(dir / "c1.txt", 1500000000);
  SetMTime(dir / "c2.txt", 1500000000);
  EXPECT_FALSE(CompareThenCopyFile(PathText(dir / "c1.txt"), PathText(dir / "c2.txt")));
  EXPECT_EQ(ReadFileBytes(dir / "c2.txt"), "bbbb");
  EXPECT_TRUE(CompareThenCopyFile(PathText(dir / "c1.txt"), PathText(dir / "c3.txt")));
  EXPECT_EQ(ReadFileBytes(dir / "c3.txt"), "aaaa");
}

TEST(FolderOps, CopyFolderAndCounts) {
  const auto src = test::MakeTempDir("csrc");
  WriteFileBytes(src / "a.mp3", "a");
  WriteFileBytes(src / "n.txt", "n");
  WriteFileBytes(src / "x" / "b.mp3", "b");
  fs::create_directories(src / "empty");
  const auto dst = test::MakeTempDir("cdst");
  CopyFolder(PathText(src), PathText(dst), u"*.mp3");
  EXPECT_EQ(ReadFileBytes(dst / "a.mp3"), "a");
  EXPECT_EQ(ReadFileBytes(dst / "x" / "b.mp3"), "b");
  EXPECT_FALSE(fs::exists(dst / "n.txt"));
  EXPECT_TRUE(fs::is_directory(dst / "empty"));
  EXPECT_EQ(GetFileCount(PathText(src), u"*.mp3"), 3);  // one file and two folders
  EXPECT_TRUE(EmptyPath(PathText(src / "x")));
  EXPECT_EQ(FindAnyExtension(PathText(src / "n.mp3"), {u".cdg", u".txt"}), PathText(src / "n.txt"));
  EXPECT_EQ(GetFileDate(PathText(src / "gone.txt")), 0);
  EXPECT_EQ(dirfile::GetFileDate(PathText(src / "gone.txt")), 0);
  TFileInformation fi;
  fi.FullName = PathText(src / "gone.txt");
  EXPECT_EQ(fi.GetDate(), 0);  // a missing file does not look newest
}

TEST(FolderOps, DeleteFileSpecLimitAndAge) {
  const auto dir = test::MakeTempDir("del");
  for (int i = 1; i <= 5; ++i) {
    WriteFileBytes(dir / ("f" + std::to_string(i) + ".log"), "x");
    SetMTime(dir / ("f" + std::to_string(i) + ".log"), 1000000000 + i * 86400);
  }
  Int64 count = 0;
  EXPECT_EQ(DeleteFileSpecEx(PathText(dir), u"*.log", count, 2, false, 0), 2);
  EXPECT_FALSE(fs::exists(dir / "f1.log"));
  EXPECT_FALSE(fs::exists(dir / "f2.log"));
  count = 0;
  DeleteFileSpecEx(PathText(dir), u"*.log", count, 0, false, FileTimeToDateTime(1000000000 + 4 * 86400, 0));
  EXPECT_EQ(count, 1);  // only f3 is older
  EXPECT_TRUE(fs::exists(dir / "f4.log"));
}

TEST(Names, FileInformationParts) {
  TFileInformation f;
  f.FullName = u"/a/song.mp3";
  f.SetExtension(u"wav");
  EXPECT_EQ(f.FullName, u"/a/song.wav");
  f.FullName = u"/a/song.mp3";
  f.SetNamePart(u"x");
  EXPECT_EQ(f.FullName, u"/a/x.mp3");
  f.FullName = u"/a/song.mp3";
  f.SetPath(u"/b");
  EXPECT_EQ(f.FullName, u"/b/song.mp3");
  f.FullName = u"C:\\Music\\a.mp3";
  EXPECT_EQ(f.GetName(), u"a.mp3");
  struct {
    const char16_t* full;
    const char16_t* part;
  } parts[] = {
      {u"/music/a.b/track.mp3", u"track"}, {u"/music/a.b/README", u"README"}, {u"/music/.hidden", u""}};
  for (auto& c : parts) {
    f.FullName = c.full;
    EXPECT_EQ(f.GetNamePart(), c.part) << StringToUTF8(c.full);
  }
  EXPECT_EQ(LastPos(u"/", u"/a/b"), 3);
  EXPECT_EQ(LastPos(u"x", u"/a/b"), 0);
  EXPECT_EQ(AdjustPath(u""), u"");
  EXPECT_EQ(AdjustPath(u"/a"), u"/a/");
}

TEST(Names, RelativeAndAbsolute) {
  EXPECT_EQ(FullFileNameToRelative(u"/Music/", u"/music/Rock/a.mp3"), u"Rock/a.mp3");
  struct {
    const char16_t* folder;
    const char16_t* file;
  } bad[] = {{u"/video/", u"/music/Rock/a.mp3"}, {u"/a/", u"/b/a/c.mp3"}, {u"", u"/x"}};
  for (auto& c : bad) {
    try {
      FullFileNameToRelative(c.folder, c.file);
      ADD_FAILURE() << StringToUTF8(c.file);
    } catch (const ECritical& e) {
      EXPECT_EQ(e.Message(), UnicodeString(c.file) + u" is not a relative file name to " + c.folder);
    }
  }
  EXPECT_EQ(GetAbsoluteFileName(u"/music", u"a/b.mp3"), u"/music/a/b.mp3");
  EXPECT_EQ(GetAbsoluteFileName(u"/music", u"/x/b.mp3"), u"/x/b.mp3");
  EXPECT_EQ(GetAbsoluteFileName(u"/music", u""), u"/music/");
  EXPECT_TRUE(GetFileServiceSharePath().ends_with(u"share/"));
}

TEST(Checksums, FileChecksumAndComparison) {
  const auto dir = test::MakeTempDir("sum");
  WriteFileBytes(dir / "abc", "abc");
  WriteFileBytes(dir / "ones", std::string(255, '\1'));
  WriteFileBytes(dir / "empty", "");
  struct {
    const char* name;
    int sum, x;
    Int64 count;
  } cases[] = {{"abc", 39, 96, 3}, {"ones", 0, 1, 255}, {"empty", 0, 0, 0}, {"missing", 0, 0, -1}};
  for (auto& c : cases) {
    const TAdvancedFileChecksum s = GetFileChecksum(PathText(dir / c.name));
    EXPECT_EQ(s.ByteSum, c.sum) << c.name;
    EXPECT_EQ(s.ByteXor, c.x) << c.name;
    const Int64 count = s.ByteCount;  // a packed field: copy before binding a reference
    EXPECT_EQ(count, c.count) << c.name;
  }
  EXPECT_TRUE(GetFileChecksum(PathText(dir / "empty")) != GetFileChecksum(PathText(dir / "missing")));

  std::string big(600000, 'q');
  WriteFileBytes(dir / "big1", big);
  big.back() = 'r';
  WriteFileBytes(dir / "big2", big);
  WriteFileBytes(dir / "empty2", "");
  EXPECT_FALSE(CompareFiles(PathText(dir / "big1"), PathText(dir / "big2")));
  EXPECT_TRUE(CompareFiles(PathText(dir / "big1"), PathText(dir / "big1")));
  EXPECT_TRUE(CompareFiles(PathText(dir / "empty"), PathText(dir / "empty2")));
  EXPECT_FALSE(CompareFiles(PathText(dir / "empty"), PathText(dir / "missing")));
}

TEST(SequentialNames, GapsBucketsAndLast) {
  const auto dir = test::MakeTempDir("seq");
  const UnicodeString d = PathText(dir);
  EXPECT_TRUE(GetNextSequentialFileName(true, d, u".x").ends_with(u"00000000000000000001.x"));
  EXPECT_TRUE(GetNextSequentialFileName(false, d, u".x").ends_with(u"00000000000000000000.x"));
  EXPECT_EQ(GetLastSequentialFileName(true, d, u".x"), u"");
  for (const char* n : {"00000000000000000001.x", "00000000000000000002.x", "000007.x", "notes.x"})
    WriteFileBytes(dir / n, "");
  EXPECT_EQ(GetNextSequentialFileName(true, d, u".x"), d + u"/00000000000000000008.x");
  EXPECT_EQ(GetLastSequentialFileName(true, d, u".x"), d + u"/00000000000000000007.x");
  EXPECT_EQ(GetNextSequentialFileName(false, d, u".x"), d + u"/00000000000000000000.x");
  EXPECT_EQ(GetLastSequentialFileName(false, d, u".x"), u"");
  const auto b = test::MakeTempDir("bucket");
  WriteFileBytes(b / "0" / "00000000000000000000.x", "");
  EXPECT_EQ(GetNextSequentialFileName(false, PathText(b), u".x", 1000), PathText(b) + u"/0/00000000000000000001.x");
}

}  // namespace
}  // namespace zp

namespace zp {
namespace {

TEST(LogCleanup, OldLogFilesGoWhenDaysAreSet) {
  const fs::path logs(StringToUTF8(LogPath()));
  const time_t now = ::time(nullptr);
  WriteFileBytes(logs / "old.20200101.log", "o");
  WriteFileBytes(logs / "recent.log", "r");
  WriteFileBytes(logs / "old-notes.txt", "n");
  SetMTime(logs / "old.20200101.log", now - 61 * 86400);
  SetMTime(logs / "recent.log", now - 59 * 86400);
  SetMTime(logs / "old-notes.txt", now - 90 * 86400);
  DebugLog().SetLogFileDays(0);  // 0 keeps every file
  EXPECT_TRUE(fs::exists(logs / "old.20200101.log"));
  DebugLog().SetLogFileDays(60);
  EXPECT_FALSE(fs::exists(logs / "old.20200101.log"));
  EXPECT_TRUE(fs::exists(logs / "recent.log"));
  EXPECT_TRUE(fs::exists(logs / "old-notes.txt"));
  DebugLog().SetLogFileDays(0);
}

}  // namespace
}  // namespace zp
