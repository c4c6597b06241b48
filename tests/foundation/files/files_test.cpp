// Listings, folder walks, copies, names and checksums on real temporary trees.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "foundation/files/directory.h"
#include "foundation/files/file_compare.h"
#include "foundation/files/file_find.h"
#include "foundation/files/folder_operations.h"
#include "foundation/files/log_cleanup.h"
#include "foundation/files/sequential_files.h"
#include "foundation/strings/date_calc.h"
#include "foundation/base/utf.h"
#include "foundation/system/debug_log.h"
#include "support/test_env.h"

namespace zp {
namespace {

namespace fs = std::filesystem;

using test::PathText;
using test::ReadFileBytes;
using test::WriteFileBytes;

// Sets access and modification time alike, in whole seconds, and follows links. The result is not
// checked, so a missing file passes silently here and shows up only in the date checks of the
// test.
void SetMTime(const fs::path& p, time_t t) {
  timespec ts[2] = {{t, 0}, {t, 0}};
  ::utimensat(AT_FDCWD, p.c_str(), ts, 0);
}

// Keeps the list's order, so comparing the result checks the sorting as well as the contents.
std::vector<UnicodeString> Names(const TFileInfoList& l) {
  std::vector<UnicodeString> out;
  for (const auto& f : l) out.push_back(f->GetName());
  return out;
}

// A small folder with one entry for each property the listings filter on: extension, no extension,
// leading dot, read-only permission and sub-folder.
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
    // Must follow the write, which would set the date to now.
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
  // The lookup ignores case. It gives a negative index when nothing matches, so the ASSERT has to
  // come before the index is used.
  const LongInt a = txt->o()->IndexOfByName(u"A.TXT");
  ASSERT_GE(a, 0);
  EXPECT_EQ(txt->o()->GetFile(a)->GetSize(), 5);
  EXPECT_DOUBLE_EQ(txt->o()->GetFile(a)->GetDate(), FileTimeToDateTime(1600000000, 0));

  // The two attribute arguments are the wanted bits and the mask of bits to look at. With the same
  // bit in both, only entries having it pass; 0 and 0 filter nothing.
  auto readOnly = TDirectory::CreateH(PathText(root), u"*", attrReadOnly, attrReadOnly);
  EXPECT_EQ(Names(readOnly->o()->Files), std::vector<UnicodeString>{u"ro.txt"});
  // A leading dot in the name is what makes a file hidden here.
  auto hidden = TDirectory::CreateH(PathText(root), u"*", attrHidden, attrHidden);
  EXPECT_EQ(Names(hidden->o()->Files), std::vector<UnicodeString>{u".hidden"});

  // A folder that does not exist gives an empty listing and does not count as a failed refresh.
  auto missing = TDirectory::CreateH(PathText(root / "nope"), u"*");
  EXPECT_EQ(missing->o()->GetFileCount(), 0);
  EXPECT_FALSE(missing->o()->RefreshFailed);
  // Raises although Folders does hold sub: an entry in Folders does not mean that GetSubdir has a
  // listing for it.
  EXPECT_THROW(all->o()->GetSubdir(0), Exception);
  EXPECT_THROW(all->o()->GetFile(99), EListError);
}

// Dates in UTC are the file's time in UTC whatever the zone (a half-hour zone here), and the local
// dates are those shifted by the zone's offset: the record read from the file, from a listing and
// from LoadFromFile alike.
TEST_F(ListingTree, UTCDatesAreUTCInAnyZone) {
  // POSIX zone texts count westward, so -5:30 means five and a half hours ahead of UTC. The half
  // hour would expose code that works in whole hours.
  const test::TScopedTimeZone zone("XST-5:30");
  const time_t t = 1700000123;
  SetMTime(root / "a.txt", t);
  // A TDateTime counts days from 30 December 1899, and 1 January 1970 is day 25569. With 86400
  // seconds a day, 1700000123 becomes about 45244.927.
  const TDateTime utc = 25569.0 + static_cast<double>(t) / 86400.0;
  const TDateTime local = utc + 5.5 / 24;
  TFileInformation read;
  // Only the name is set, so the getters have to fetch the date from the file themselves.
  read.FullName = PathText(root / "a.txt");
  TFileInformation loaded;
  loaded.LoadFromFile(PathText(root / "a.txt"));
  // A plain file name works as a mask that matches just that file.
  auto listing = TDirectory::CreateH(PathText(root), u"a.txt", 0, 0, false, true);
  ASSERT_EQ(listing->o()->GetFileCount(), 1);
  // The raw pointer taken from GetFile stays valid because the listing itself keeps the record for
  // the whole loop.
  for (const TFileInformation* f : {&read, &loaded, listing->o()->GetFile(0).get()}) {
    EXPECT_DOUBLE_EQ(f->GetDateUTC(), utc);
    EXPECT_DOUBLE_EQ(f->GetDate(), local);
  }
  EXPECT_DOUBLE_EQ(FileTimeToDateTime(t, 0), local);
  // The opposite direction: a local date goes in and must be stored as UTC, five and a half hours
  // earlier.
  TFileInformation set;
  set.SetDate(local);
  EXPECT_DOUBLE_EQ(set.GetDateUTC(), utc);
}

// GetNextFile and ToArray share one cursor in the listing, so the order of the calls in this test
// matters.
TEST_F(ListingTree, CursorsArraysAndParents) {
  auto d = TDirectory::CreateH(PathText(root), u"*.txt", 0, 0, false, true);
  TFileInfoPtr fi;
  // Moves the cursor past a.txt, which the ToArray call below depends on.
  ASSERT_TRUE(d->o()->GetNextFile(fi));
  EXPECT_EQ(fi->GetName(), u"a.txt");
  // The array is sized for both files but filled from the cursor on: ro.txt lands in slot 0 and
  // slot 1 stays empty. The call also leaves the cursor at the end.
  const auto arr = d->o()->ToArray(true, false, false);
  ASSERT_EQ(arr.size(), 2u);
  EXPECT_EQ(arr[0], PathText(root / "ro.txt"));
  EXPECT_EQ(arr[1], u"");  // the cursor had already passed the first file
  EXPECT_FALSE(d->o()->GetNextFile(fi));
  // At the end the output pointer is cleared, so a caller cannot go on using the previous record.
  EXPECT_EQ(fi, nullptr);
  // Without the reset the cursor would stay at the end and the next call would fail again.
  d->o()->ResetIndex();
  ASSERT_TRUE(d->o()->GetNextFile(fi));
  EXPECT_EQ(fi->GetName(), u"a.txt");
  // The third flag asks for something ToArray does not support, and it raises instead of ignoring
  // the flag.
  EXPECT_THROW(d->o()->ToArray(true, false, true), ENotImplemented);
  // A trailing separator must not count as a level of its own: both spellings have the parent
  // /a/b/.
  for (const char16_t* p : {u"/a/b/c", u"/a/b/c/"}) {
    TOwned<TDirectory> r(TDirectory::CreateFromRemote());
    r->Path = p;
    EXPECT_EQ(r->GetParentFolder(), u"/a/b/");
  }
}

// Refresh builds new records instead of changing the old ones. Shared ownership keeps a record
// alive for a reader that still holds it, even after the listing has let it go.
TEST_F(ListingTree, RefreshKeepsRecordsThatReadersHold) {
  auto d = TDirectory::CreateH(PathText(root), u"*.txt", 0, 0, false, true);
  TFileInfoPtr held = d->o()->GetFile(0);
  d->o()->Refresh();
  d->o()->Refresh();
  EXPECT_EQ(held->GetName(), u"a.txt");  // still alive (the sanitizer checks the read)
  // Comparing addresses is meaningful only because held still owns the old record, so its memory
  // cannot have been reused for a new one.
  EXPECT_NE(d->o()->GetFile(0).get(), held.get());
}

// When the names are hexadecimal numbers they sort by value: 9, A (10), then 10 (16). Sorting by
// text would put 10.bin first.
TEST(Listing, HexNamesSortByValue) {
  const auto root = test::MakeTempDir("hex");
  for (const char* n : {"10.bin", "9.bin", "A.bin"}) WriteFileBytes(root / n, "");
  auto d = TDirectory::CreateH(PathText(root), u"*", 0, 0, false, true);
  EXPECT_EQ(Names(d->o()->Files), (std::vector<UnicodeString>{u"9.bin", u"A.bin", u"10.bin"}));
  // Sixteen hexadecimal digits fill 64 bits, so a seventeenth has no room. One such name switches
  // the whole listing to name order.
  WriteFileBytes(root / "12345678901234567.bin", "");  // 17 digits: sorted by name instead
  d->o()->Refresh();
  // By text, 10 comes before 12345678901234567 because 0 is less than 2, and both come before 9
  // and A.
  EXPECT_EQ(d->o()->GetFile(0)->GetName(), u"10.bin");
}

// Builds a record without touching the disk; the paths given to it need not exist. The default
// date is 1 and not 0, so there is a stored date to use.
TFileInfoPtr Rec(const char16_t* fullName, Int64 size = 0, TDateTime date = 1) {
  auto r = std::make_shared<TFileInformation>();
  r->FullName = fullName;
  r->Size = size;
  r->DateUTC = date;  // stored, so no file is read
  return r;
}

// The comparisons promise only a sign and may return any magnitude, so results are reduced to -1,
// 0 or 1 before they are checked.
int Sign(int v) {
  return v < 0 ? -1 : (v > 0 ? 1 : 0);
}

// Calls the comparison functions directly, without a listing. The hexadecimal ones read names as
// signed 64-bit values, so FFFFFFFFFFFFFFFF is -1 and sorts below 0, and leading zeros make no
// difference.
TEST(Listing, ComparisonsOrderRecords) {
  using TCompare = int (*)(const TFileInformation*, const TFileInformation*);
  struct Case {
    const char* what;
    TCompare compare;
    TFileInfoPtr a, b;
    // Expected sign of compare(a, b): negative when a goes first. The descending size order
    // therefore gives -1 for 5 against 3.
    int sign;
  } cases[] = {
      // The listing's name order upper-cases letters; the folder functions' order lower-cases them, so
      // an underscore (between the two cases) falls on different sides.
      {"name: folder ignored", FileNameComparison, Rec(u"/x/beta.txt"), Rec(u"/y/Alpha.txt"), 1},
      {"name: case ignored", FileNameComparison, Rec(u"/a/READ.ME"), Rec(u"/a/read.me"), 0},
      {"name: prefix first", FileNameComparison, Rec(u"/a/ab"), Rec(u"/a/abc"), -1},
      {"name: _ above letters", FileNameComparison, Rec(u"/a/_a"), Rec(u"/a/ab"), 1},
      {"lower name: _ below letters", FileInfoCompare, Rec(u"/a/_a"), Rec(u"/a/ab"), -1},
      {"lower name: case ignored", FileInfoCompare, Rec(u"/a/A.TXT"), Rec(u"/b/a.txt"), 0},
      {"lower name: later", FileInfoCompare, Rec(u"/a/b"), Rec(u"/a/a"), 1},
      {"hex: 9 < A", FileNameHexComparison, Rec(u"/h/9.bin"), Rec(u"/h/A.bin"), -1},
      {"hex: 10 > A", FileNameHexComparison, Rec(u"/h/10.bin"), Rec(u"/h/a.bin"), 1},
      {"hex: leading zeros", FileNameHexComparison, Rec(u"/h/00a.bin"), Rec(u"/h/A.bin"), 0},
      {"hex: top bit is negative", FileNameHexComparison, Rec(u"/h/FFFFFFFFFFFFFFFF.bin"), Rec(u"/h/0.bin"),
       -1},
      {"folder hex: 10 > A", FileInfoCompareHex, Rec(u"/h/10.bin"), Rec(u"/h/A.bin"), 1},
      {"folder hex: top bit is negative", FileInfoCompareHex, Rec(u"/h/8000000000000000"), Rec(u"/h/1"), -1},
      {"date: earlier", FileNameDateComparison, Rec(u"/d/a", 0, 40000), Rec(u"/d/b", 0, 40001), -1},
      {"date: equal", FileNameDateComparison, Rec(u"/d/a", 0, 40000.5), Rec(u"/d/b", 0, 40000.5), 0},
      {"folder date: later", DateCompare, Rec(u"/d/a", 0, 40002), Rec(u"/d/b", 0, 40001), 1},
      {"folder date: equal", DateCompare, Rec(u"/d/a", 0, 40001), Rec(u"/d/b", 0, 40001), 0},
      {"size: larger first", FileSizeComparisonDesc, Rec(u"/s/a", 5), Rec(u"/s/b", 3), -1},
      {"size: smaller last", FileSizeComparisonDesc, Rec(u"/s/a", 3), Rec(u"/s/b", 5), 1},
      {"size: equal", FileSizeComparisonDesc, Rec(u"/s/a", 4), Rec(u"/s/b", 4), 0},
  };
  for (const Case& c : cases) EXPECT_EQ(Sign(c.compare(c.a.get(), c.b.get())), c.sign) << c.what;

  // The listing's closures: a missing b is tested first.
  const auto one = Rec(u"/a/1");
  // Because b is tested first, two missing records give 1 and not 0, and a single missing record
  // sorts before a real one. The folder functions' comparisons are left out of this loop.
  for (TCompare f :
       {FileNameComparison, FileNameHexComparison, FileNameDateComparison, FileSizeComparisonDesc}) {
    EXPECT_EQ(f(one.get(), nullptr), 1);
    EXPECT_EQ(f(nullptr, one.get()), -1);
    EXPECT_EQ(f(nullptr, nullptr), 1);
  }
  // A name that is not hexadecimal raises on either side: it is a in the first check and b in the
  // second.
  const auto notHex = Rec(u"/h/zz.bin");
  EXPECT_THROW(FileNameHexComparison(notHex.get(), one.get()), EConvertError);
  EXPECT_THROW(FileInfoCompareHex(one.get(), notHex.get()), EConvertError);
}

// Sizes and dates are chosen so that each sort gives an order different from the name order and
// from the other sorts: by date b, c, a; by size a, c, b; by descending name c, b, a.
TEST(Listing, SortsOfTheFileList) {
  const auto root = test::MakeTempDir("sorts");
  struct {
    const char* name;
    std::string bytes;
    time_t date;
  } files[] = {{"a.bin", "333", 1300000000}, {"b.bin", "1", 1100000000}, {"c.bin", "22", 1200000000}};
  for (auto& f : files) {
    WriteFileBytes(root / f.name, f.bytes);
    // The date is set after the bytes are written, since writing changes it.
    SetMTime(root / f.name, f.date);
  }
  // Created in reverse order, so finding y before z later shows that the folders are sorted by
  // name.
  fs::create_directories(root / "z");
  fs::create_directories(root / "y");
  auto d = TDirectory::CreateH(PathText(root), u"*", 0, 0, false, true);
  struct Case {
    const char* what;
    std::function<void(TDirectory*)> sort;
    std::vector<UnicodeString> order;
  } cases[] = {
      {"by date", [](TDirectory* l) { l->SortByDate(); }, {u"b.bin", u"c.bin", u"a.bin"}},
      {"by size, largest first", [](TDirectory* l) { l->SortBySizeDesc(); }, {u"a.bin", u"c.bin", u"b.bin"}},
      {"custom: name descending",
       [](TDirectory* l) {
         // Negating the comparison reverses the order. Equal names would still give 0.
         l->SortByCustom(
             [](const TFileInformation* a, const TFileInformation* b) { return -FileInfoCompare(a, b); });
       },
       {u"c.bin", u"b.bin", u"a.bin"}},
  };
  // The cases run on one listing, each starting from the order the one before it left. A sort that
  // did nothing would therefore fail.
  for (const Case& c : cases) {
    c.sort(d->o());
    EXPECT_EQ(Names(d->o()->Files), c.order) << c.what;
    EXPECT_EQ(Names(d->o()->Folders), (std::vector<UnicodeString>{u"y", u"z"})) << c.what;  // files only
  }
}

TEST(Listing, FilterFoldersAppliesTheSpecAndAttributesToFolders) {
  const auto root = test::MakeTempDir("filter");
  for (const char* f : {"clips.d", "plain", ".hid.d"}) fs::create_directories(root / f);
  // A file that matches the spec like the folders do, so that a mix-up of files and folders would
  // show.
  WriteFileBytes(root / "x.d", "");
  struct Case {
    const char16_t* spec;
    LongInt attributes, mask;
    std::vector<UnicodeString> unfiltered, filtered;
  } cases[] = {
      {u"*.d", 0, 0, {u".hid.d", u"clips.d", u"plain"}, {u".hid.d", u"clips.d"}},
      {u"*.d", attrHidden, attrHidden, {u".hid.d", u"clips.d", u"plain"}, {u".hid.d"}},
      {u"*", 0, 0, {u".hid.d", u"clips.d", u"plain"}, {u".hid.d", u"clips.d", u"plain"}},
  };
  for (const Case& c : cases) {
    const std::string what = StringToUTF8(c.spec) + " attributes " + std::to_string(c.attributes);
    auto d = TDirectory::CreateH(PathText(root), c.spec, c.attributes, c.mask, false, true);
    EXPECT_EQ(Names(d->o()->Folders), c.unfiltered) << what;
    // The setter takes effect at once, without a call to Refresh, and setting it back to false
    // below brings the dropped folders back.
    d->o()->SetFilterFolders(true);
    EXPECT_TRUE(d->o()->GetFilterFolders());
    EXPECT_EQ(Names(d->o()->Folders), c.filtered) << what;
    d->o()->SetFilterFolders(false);
    EXPECT_EQ(Names(d->o()->Folders), c.unfiltered) << what;
    // Changing the folder filter must not let folders slip into the list of files.
    for (const auto& f : d->o()->Files) EXPECT_FALSE(f->IsFolder) << what;
  }
}

// The tree holds three kinds of link: to a folder outside, to a file outside and to nothing.
// Deleting may remove the links, but what they point to must stay.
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

  // The recursive walk must not enter inner/link, or precious.txt and also.txt outside would be
  // deleted and counted as well.
  EXPECT_EQ(DeleteFileSpec(PathText(tree), u"*.txt", true), 3);  // f, g and the file link itself
  EXPECT_EQ(ReadFileBytes(outside / "precious.txt"), "keep me");
  EXPECT_TRUE(fs::exists(outside / "deeper" / "also.txt"));

  DeleteFolder(PathText(tree), true);
  // symlink_status looks at the entry itself. A plain exists would follow a link and call a
  // dangling one missing, hiding an entry left behind.
  EXPECT_FALSE(fs::exists(fs::symlink_status(tree)));
  EXPECT_EQ(ReadFileBytes(outside / "precious.txt"), "keep me");
  EXPECT_EQ(ReadFileBytes(outside / "deeper" / "also.txt"), "keep");

  // A link named as the folder to delete: only the link goes.
  const auto holder = test::MakeTempDir("holder");
  fs::create_directory_symlink(outside, holder / "alias");
  // The real contents would be lost if the link were resolved first, so this call must remove the
  // alias and stop there.
  DeleteFilesInFolder(PathText(holder / "alias"));
  EXPECT_FALSE(fs::exists(fs::symlink_status(holder / "alias")));
  EXPECT_EQ(ReadFileBytes(outside / "precious.txt"), "keep me");
}

// A link deep in the tree points back to its root. Each recursive function has to end and must
// meet each file once, not once for each round of the loop.
TEST(FolderWalks, LinkCycleTerminates) {
  const auto root = test::MakeTempDir("cycle");
  WriteFileBytes(root / "top.txt", "1");
  WriteFileBytes(root / "a" / "b" / "deep.txt", "22");
  fs::create_directory_symlink(root, root / "a" / "b" / "back");
  auto list = GetFileListH(PathText(root), u"*.txt", 0, 0, true);
  EXPECT_EQ(list->o()->GetCount(), 2);
  // One byte in top.txt and two in deep.txt. A walk through the link would count them again.
  EXPECT_EQ(GetFolderSize(PathText(root), true), 3);
  int seen = 0;
  IterateTree(PathText(root), u"*", [&](TFileInformation*) { ++seen; });
  EXPECT_EQ(seen, 2);
  // A name that does not exist forces the search through the whole tree, so this case checks that
  // the search ends.
  UnicodeString name = u"missing.bin";
  EXPECT_FALSE(FindFileRecursive(PathText(root), name));
  // The name is both input and output. The match ignores case, and on success the variable
  // receives the full path with the file name spelled as the caller gave it.
  name = u"DEEP.TXT";
  EXPECT_TRUE(FindFileRecursive(PathText(root), name));
  EXPECT_EQ(name, PathText(root / "a" / "b") + u"/DEEP.TXT");
  // The last argument asks for the sub-folders too, so ToFileList can reach deep.txt.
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
  // The source has to be opened before the target is touched, otherwise the old content would
  // already be gone when the error is raised.
  EXPECT_EQ(ReadFileBytes(dir / "dst.txt"), "old content");
  // A copy onto itself, directly or through a link, is refused and loses nothing.
  fs::create_symlink(dir / "src.txt", dir / "alias.txt");
  // Emptying the target first would destroy the source here, as they are one file. The check must
  // compare the files and not the names, because alias.txt differs from src.txt in name only.
  EXPECT_THROW(CopyFile(PathText(dir / "src.txt"), PathText(dir / "src.txt")), ECritical);
  EXPECT_THROW(CopyFile(PathText(dir / "alias.txt"), PathText(dir / "src.txt")), ECritical);
  EXPECT_EQ(ReadFileBytes(dir / "src.txt"), "new content");
  // A target in a missing folder fails without touching the source.
  EXPECT_THROW(CopyFile(PathText(dir / "src.txt"), PathText(dir / "no" / "dst.txt")), EFCreateError);
  EXPECT_EQ(ReadFileBytes(dir / "src.txt"), "new content");
  // The same target as in the failed copy above: an existing file is replaced when the source is
  // good.
  EXPECT_TRUE(CopyFile(PathText(dir / "src.txt"), PathText(dir / "dst.txt")));
  EXPECT_EQ(ReadFileBytes(dir / "dst.txt"), "new content");
  EXPECT_FALSE(fs::exists(dir / "dst.txt.tmp"));

  // Equal date and size: no copy, even with different bytes.
  WriteFileBytes(dir / "c1.txt", "aaaa");
  // Same length as c1.txt but different bytes, and the dates are made equal below, so only reading
  // the contents could tell the two apart.
  WriteFileBytes(dir / "c2.txt", "bbbb");
  SetMTime(dir / "c1.txt", 1500000000);
  SetMTime(dir / "c2.txt", 1500000000);
  // False means that nothing was copied, not that something failed.
  EXPECT_FALSE(CompareThenCopyFile(PathText(dir / "c1.txt"), PathText(dir / "c2.txt")));
  EXPECT_EQ(ReadFileBytes(dir / "c2.txt"), "bbbb");
  // There is no c3.txt to compare with, so the copy takes place and the result is true.
  EXPECT_TRUE(CompareThenCopyFile(PathText(dir / "c1.txt"), PathText(dir / "c3.txt")));
  EXPECT_EQ(ReadFileBytes(dir / "c3.txt"), "aaaa");
}

// The mask chooses files, not folders: n.txt is left behind, while the folder empty is created in
// the target although nothing in it matches.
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
  // The folders x and empty are counted although their names do not match the mask, and x/b.mp3 is
  // not, since the count stays on the top level.
  EXPECT_EQ(GetFileCount(PathText(src), u"*.mp3"), 3);  // one file and two folders
  EXPECT_TRUE(EmptyPath(PathText(src / "x")));
  // The given name only supplies the base, and n.mp3 itself does not exist. There is no n.cdg, so
  // the second extension gives the answer.
  EXPECT_EQ(FindAnyExtension(PathText(src / "n.mp3"), {u".cdg", u".txt"}), PathText(src / "n.txt"));
  EXPECT_EQ(GetFileDate(PathText(src / "gone.txt")), 0);
  // A separate function of the same name in another namespace, which must agree that a missing
  // file has the date 0.
  EXPECT_EQ(dirfile::GetFileDate(PathText(src / "gone.txt")), 0);
  TFileInformation fi;
  fi.FullName = PathText(src / "gone.txt");
  EXPECT_EQ(fi.GetDate(), 0);  // a missing file does not look newest
}

TEST(FolderOps, DeleteFileSpecLimitAndAge) {
  const auto dir = test::MakeTempDir("del");
  for (int i = 1; i <= 5; ++i) {
    WriteFileBytes(dir / ("f" + std::to_string(i) + ".log"), "x");
    // One day apart, with f1 the oldest and f5 the newest, so limits and ages pick out known
    // files.
    SetMTime(dir / ("f" + std::to_string(i) + ".log"), 1000000000 + i * 86400);
  }
  Int64 count = 0;
  // The limit of 2 stops the deletion after f1 and f2. An age of 0 means no age test, since every
  // file here is far newer than that date.
  EXPECT_EQ(DeleteFileSpecEx(PathText(dir), u"*.log", count, 2, false, 0), 2);
  EXPECT_FALSE(fs::exists(dir / "f1.log"));
  EXPECT_FALSE(fs::exists(dir / "f2.log"));
  // Starts again from zero, so that the check below sees the files of the second call alone.
  count = 0;
  // Here the limit of 0 means no limit, and the cut-off is exactly the date of f4. The test is
  // strictly older, so f4 stays and of the remaining files only f3 goes.
  DeleteFileSpecEx(PathText(dir), u"*.log", count, 0, false, FileTimeToDateTime(1000000000 + 4 * 86400, 0));
  EXPECT_EQ(count, 1);  // only f3 is older
  EXPECT_TRUE(fs::exists(dir / "f4.log"));
}

// A folder given by a link is another tree's folder: the deletes that walk inside folders leave its files
// alone, whether the link's name ends with a separator or not.
TEST(FolderOps, LinkedFolderGivenDirectlyKeepsItsFiles) {
  const auto dir = test::MakeTempDir("dellink");
  WriteFileBytes(dir / "target" / "a.log", "a");
  WriteFileBytes(dir / "target" / "sub" / "b.log", "b");
  fs::create_directory_symlink(dir / "target", dir / "link");
  // With a trailing separator the system resolves the link and reports the folder behind it, so a
  // link test on the unchanged text would miss this spelling.
  for (const UnicodeString& via : {PathText(dir / "link"), PathText(dir / "link") + u"/"}) {
    Int64 count = 0;
    EXPECT_EQ(DeleteFileSpecEx(via, u"*.log", count, 0, true, 0), 0);
    EXPECT_EQ(DeleteFileSpec(via, u"*.log", true), 0);
    // False reports that the folder was not emptied, unlike the true for a real folder in the copy
    // test.
    EXPECT_FALSE(EmptyPath(via));
    EXPECT_TRUE(fs::exists(dir / "target" / "a.log"));
    EXPECT_TRUE(fs::exists(dir / "target" / "sub" / "b.log"));
  }
  // The real folder is still emptied.
  Int64 count = 0;
  // Shows that the zeros above came from the link and not from the mask: the same call on the
  // target finds a.log and sub/b.log.
  EXPECT_EQ(DeleteFileSpecEx(PathText(dir / "target"), u"*.log", count, 0, true, 0), 2);
}

// These setters and getters work on the text of FullName alone, so the files need not exist. The
// name is set again before each step because each setter changes it in place.
TEST(Names, FileInformationParts) {
  TFileInformation f;
  f.FullName = u"/a/song.mp3";
  // The extension is given without its dot, and the setter supplies it.
  f.SetExtension(u"wav");
  EXPECT_EQ(f.FullName, u"/a/song.wav");
  f.FullName = u"/a/song.mp3";
  f.SetNamePart(u"x");
  EXPECT_EQ(f.FullName, u"/a/x.mp3");
  f.FullName = u"/a/song.mp3";
  // The new path has no trailing separator, so one must be put between it and the name.
  f.SetPath(u"/b");
  EXPECT_EQ(f.FullName, u"/b/song.mp3");
  // Backslashes separate folders as well, so a Windows path still gives its last part.
  f.FullName = u"C:\\Music\\a.mp3";
  EXPECT_EQ(f.GetName(), u"a.mp3");
  // Only dots after the last separator count: the one in a.b does not cut README short. In .hidden
  // the dot comes first, so the whole name is extension and the name part is empty.
  struct {
    const char16_t* full;
    const char16_t* part;
  } parts[] = {
      {u"/music/a.b/track.mp3", u"track"}, {u"/music/a.b/README", u"README"}, {u"/music/.hidden", u""}};
  for (auto& c : parts) {
    f.FullName = c.full;
    EXPECT_EQ(f.GetNamePart(), c.part) << StringToUTF8(c.full);
  }
  // Positions count from 1, so the second slash of /a/b is at 3, and 0 is left to mean not found.
  EXPECT_EQ(LastPos(u"/", u"/a/b"), 3);
  EXPECT_EQ(LastPos(u"x", u"/a/b"), 0);
  // An empty path stays empty, because adding a separator would turn it into the root folder.
  EXPECT_EQ(AdjustPath(u""), u"");
  EXPECT_EQ(AdjustPath(u"/a"), u"/a/");
}

TEST(Names, RelativeAndAbsolute) {
  // The folder is matched without regard to case, and the rest of the file name keeps its own
  // spelling.
  EXPECT_EQ(FullFileNameToRelative(u"/Music/", u"/music/Rock/a.mp3"), u"Rock/a.mp3");
  // The folder must stand at the start: /a/ does occur inside /b/a/c.mp3, but that does not count.
  // An empty folder is refused too, instead of matching every file.
  struct {
    const char16_t* folder;
    const char16_t* file;
  } bad[] = {{u"/video/", u"/music/Rock/a.mp3"}, {u"/a/", u"/b/a/c.mp3"}, {u"", u"/x"}};
  for (auto& c : bad) {
    try {
      FullFileNameToRelative(c.folder, c.file);
      // Reached only when the call did not raise, which would otherwise pass unnoticed.
      ADD_FAILURE() << StringToUTF8(c.file);
    } catch (const ECritical& e) {
      EXPECT_EQ(e.Message(), UnicodeString(c.file) + u" is not a relative file name to " + c.folder);
    }
  }
  EXPECT_EQ(GetAbsoluteFileName(u"/music", u"a/b.mp3"), u"/music/a/b.mp3");
  // A name that is already absolute comes back as it is and the folder is ignored.
  EXPECT_EQ(GetAbsoluteFileName(u"/music", u"/x/b.mp3"), u"/x/b.mp3");
  // An empty name gives the folder itself, with a separator added at the end.
  EXPECT_EQ(GetAbsoluteFileName(u"/music", u""), u"/music/");
  EXPECT_TRUE(GetFileServiceSharePath().ends_with(u"share/"));
}

// The sum is taken modulo 255: abc is 97 + 98 + 99 = 294, which leaves 39, and 255 bytes of 1
// leave 0. The other value is the exclusive or: 97 ^ 98 = 3 and 3 ^ 99 = 96, while an odd number
// of ones leaves 1.
TEST(Checksums, FileChecksumAndComparison) {
  const auto dir = test::MakeTempDir("sum");
  WriteFileBytes(dir / "abc", "abc");
  WriteFileBytes(dir / "ones", std::string(255, '\1'));
  WriteFileBytes(dir / "empty", "");
  struct {
    const char* name;
    int sum, x;
    // A missing file reports -1. Its sum and exclusive or are 0, just as for an empty file, so the
    // count alone tells the two apart.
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

  // The two big files have the same length and differ in the last byte only, so a comparison that
  // stops early would call them equal.
  std::string big(600000, 'q');
  WriteFileBytes(dir / "big1", big);
  big.back() = 'r';
  WriteFileBytes(dir / "big2", big);
  WriteFileBytes(dir / "empty2", "");
  EXPECT_FALSE(CompareFiles(PathText(dir / "big1"), PathText(dir / "big2")));
  EXPECT_TRUE(CompareFiles(PathText(dir / "big1"), PathText(dir / "big1")));
  EXPECT_TRUE(CompareFiles(PathText(dir / "empty"), PathText(dir / "empty2")));
  // Nothing to read is not the same as no file: an empty file does not equal a missing one.
  EXPECT_FALSE(CompareFiles(PathText(dir / "empty"), PathText(dir / "missing")));
}

// The first argument picks the way of counting. True goes one above the highest number and starts
// at 1; false takes the first free number and starts at 0.
TEST(SequentialNames, GapsBucketsAndLast) {
  const auto dir = test::MakeTempDir("seq");
  const UnicodeString d = PathText(dir);
  EXPECT_TRUE(GetNextSequentialFileName(true, d, u".x").ends_with(u"00000000000000000001.x"));
  EXPECT_TRUE(GetNextSequentialFileName(false, d, u".x").ends_with(u"00000000000000000000.x"));
  EXPECT_EQ(GetLastSequentialFileName(true, d, u".x"), u"");
  // The short name 000007.x counts as 7 although it is not padded, and notes.x is passed over.
  for (const char* n : {"00000000000000000001.x", "00000000000000000002.x", "000007.x", "notes.x"})
    WriteFileBytes(dir / n, "");
  EXPECT_EQ(GetNextSequentialFileName(true, d, u".x"), d + u"/00000000000000000008.x");
  // The name is rebuilt from the number at the full width of 20 digits, so it is not the name
  // 000007.x that is on disk.
  EXPECT_EQ(GetLastSequentialFileName(true, d, u".x"), d + u"/00000000000000000007.x");
  // Files 1, 2 and 7 exist but 0 does not, so 0 is the first gap.
  EXPECT_EQ(GetNextSequentialFileName(false, d, u".x"), d + u"/00000000000000000000.x");
  // With 0 itself free there is no last file before the gap, and the result is empty.
  EXPECT_EQ(GetLastSequentialFileName(false, d, u".x"), u"");
  const auto b = test::MakeTempDir("bucket");
  WriteFileBytes(b / "0" / "00000000000000000000.x", "");
  // With a bucket size of 1000 the numbers 0 to 999 belong to the sub-folder 0. There 0 is taken,
  // so 1 follows.
  EXPECT_EQ(GetNextSequentialFileName(false, PathText(b), u".x", 1000),
            PathText(b) + u"/0/00000000000000000001.x");
}

// Stray names made of digits and signs are not numbers: they are passed over instead of making every
// request in the folder fail. A real number beyond the 32-bit range still raises.
TEST(SequentialNames, StrayNamesAreNotNumbers) {
  const auto dir = test::MakeTempDir("stray");
  const UnicodeString d = PathText(dir);
  for (const char* n : {"1-2.x", "+-3.x", "4+.x", "-.x", "+.x", "00000000000000000005.x"})
    WriteFileBytes(dir / n, "");
  // Sub-folders take part in the count, so a stray name in one must be passed over as well.
  fs::create_directories(dir / "sub");
  WriteFileBytes(dir / "sub" / "7--.x", "");
  EXPECT_EQ(GetNextSequentialFileName(true, d, u".x"), d + u"/00000000000000000006.x");
  EXPECT_EQ(GetLastSequentialFileName(true, d, u".x"), d + u"/00000000000000000005.x");
  // A single leading sign followed by digits still reads as a number, so this one counts as 9.
  WriteFileBytes(dir / "+9.x", "");
  EXPECT_EQ(GetLastSequentialFileName(true, d, u".x"), d + u"/00000000000000000009.x");
  // Above 2147483647, the largest signed 32-bit value. The name consists of digits only, so it is
  // not taken for a stray one.
  WriteFileBytes(dir / "3000000000.x", "");
  EXPECT_THROW(GetNextSequentialFileName(true, d, u".x"), EConvertError);
}

// A sub-folder hands up its own next number, that is its highest plus one, or 1 when it has none.
// If that exceeds the highest so far it replaces it, and the final result adds one again. So 1234
// in a bucket gives 1235 and then 1236, while two fives give 6 and then 7.
TEST(SequentialNames, EachSubFolderCountsOneAboveItsHighest) {
  struct Case {
    const char* what;
    std::vector<std::string> files, folders;
    Int64 mod;
    const char16_t* next;  // relative to the tree
  } cases[] = {
      {"highest in a bucket",
       {"1000/00000000000000001234.params", "00000000000000000007.params"},
       {},
       1000,
       u"/1000/00000000000000001236.params"},
      {"an empty sub-folder gives 1", {}, {"e"}, 0, u"/00000000000000000002.params"},
      {"a lower sub-folder changes nothing",
       {"00000000000000000005.params", "s/00000000000000000003.params"},
       {},
       0,
       u"/00000000000000000006.params"},
      {"an equal sub-folder wins by one",
       {"00000000000000000005.params", "s/00000000000000000005.params"},
       {},
       0,
       u"/00000000000000000007.params"},
  };
  for (const Case& c : cases) {
    const auto dir = test::MakeTempDir("seqsub");
    for (const auto& f : c.files) WriteFileBytes(dir / f, "");
    for (const auto& f : c.folders) fs::create_directories(dir / f);
    // With a bucket size the result also names the bucket: 1236 belongs to the folder 1000. A size
    // of 0 puts the file straight into the tree's own folder.
    EXPECT_EQ(GetNextSequentialFileName(true, PathText(dir), u".params", c.mod), PathText(dir) + c.next)
        << c.what;
  }
}

// The newest file overall lies two folders down, so the result for root depends on whether the
// walk goes into sub-folders.
TEST(SequentialNames, NewestFileOfATree) {
  const auto root = test::MakeTempDir("newest");
  struct {
    const char* name;
    time_t date;
  } files[] = {{"old.txt", 1000000000},
               {"new.txt", 1200000000},
               {"deep/er/newer.txt", 1300000000},
               {"deep/older.txt", 1100000000}};
  for (auto& f : files) {
    WriteFileBytes(root / f.name, "x");
    SetMTime(root / f.name, f.date);
  }
  fs::create_directories(root / "empty");
  struct Case {
    fs::path dir;
    bool recurse;
    fs::path name;  // empty: none found
    time_t date;
  } cases[] = {
      {root, false, root / "new.txt", 1200000000},
      {root, true, root / "deep" / "er" / "newer.txt", 1300000000},
      {root / "deep", false, root / "deep" / "older.txt", 1100000000},
      {root / "empty", true, fs::path(), 0},
      {root / "missing", true, fs::path(), 0},
  };
  for (const Case& c : cases) {
    const TFileInfoRec r = GetNewestFile(PathText(c.dir), c.recurse);
    // When no file is found, in an empty folder or a missing one, the record has an empty name and
    // the date 0, and nothing is raised.
    EXPECT_EQ(r.Name, c.name.empty() ? UnicodeString() : PathText(c.name)) << c.dir << " " << c.recurse;
    EXPECT_DOUBLE_EQ(r.Date, c.date ? FileTimeToDateTime(c.date, 0) : 0.0) << c.dir << " " << c.recurse;
  }
  // A file of a sub-folder as new as the folder's own newest does not replace it (first found wins).
  WriteFileBytes(root / "new2" / "top.txt", "x");
  WriteFileBytes(root / "new2" / "s" / "same.txt", "x");
  SetMTime(root / "new2" / "top.txt", 1250000000);
  // Exactly the date of top.txt, so only a comparison for strictly newer keeps the first file
  // found.
  SetMTime(root / "new2" / "s" / "same.txt", 1250000000);
  EXPECT_EQ(GetNewestFile(PathText(root / "new2"), true).Name, PathText(root / "new2" / "top.txt"));

  // Five distinct date and time parts, with single digits among them, so the expected text also
  // shows their order and the padding with zeros.
  const TFileInfoRec rec{u"/a/b.txt", datecalc::EncodeDateTime(2024, 3, 5, 14, 7, 9, 0), 0};
  EXPECT_EQ(rec.DebugString(), u"/a/b.txt date=2024-03-05 14:07:09");
}

TEST(SingleFiles, WaitForFileAndDeleteTryHard) {
  const auto dir = test::MakeTempDir("single");
  WriteFileBytes(dir / "here", "x");
  struct Case {
    const char* name;
    // The pause between two tests and the number of tests to make.
    Int64 sleepMs, tries;
    bool result;
  } waits[] = {
      {"here", 100, 1, true}, {"gone", 100, 1, false},  // one test, no sleep
      {"gone", 1, 3, false},  {"here", 1, 0, true},     // 0 tries: until it appears (it is there)
      {"here", 1, 5, true},
  };
  for (const Case& c : waits)
    EXPECT_EQ(WaitForFileToExist(PathText(dir / c.name), c.sleepMs, c.tries), c.result)
        << c.name << " tries " << c.tries;
  // With no limit the wait ends when another thread makes the file.
  std::thread maker([&] {
    // The delay makes it likely that the wait starts before the file exists, so that it has to
    // test more than once.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    WriteFileBytes(dir / "later", "x");
  });
  // An EXPECT and not an ASSERT: leaving the test here would destroy a thread that has not been
  // joined, and that ends the whole program.
  EXPECT_TRUE(WaitForFileToExist(PathText(dir / "later"), 1, 0));
  maker.join();

  // The second argument is the time limit in milliseconds, the third whether to raise when it runs
  // out. Even with a limit of 0 one attempt is made.
  EXPECT_TRUE(DeleteFileTryHard(PathText(dir / "here"), 0, true));
  EXPECT_FALSE(fs::exists(dir / "here"));
  EXPECT_TRUE(DeleteFileTryHard(PathText(dir / "never-was"), 1, true));  // nothing left to delete
  // No one may delete a file of /proc: the call gives up once the limit has passed.
  const UnicodeString stuck = u"/proc/self/status";
  // With the last argument false a failure is only returned; with true, below, the same failure
  // raises.
  EXPECT_FALSE(DeleteFileTryHard(stuck, 1, false));
  try {
    DeleteFileTryHard(stuck, 1, true);
    ADD_FAILURE() << "no exception";
  } catch (const ECritical& e) {
    EXPECT_EQ(e.Message(), u"DeleteFileTryHard failed after 1 ms. for file /proc/self/status");
  }
  EXPECT_TRUE(fs::exists("/proc/self/status"));
}

}  // namespace
}  // namespace zp

namespace zp {
namespace {

// Setting the number of days runs the clean-up at once, so the files can be checked right after
// each call.
TEST(LogCleanup, OldLogFilesGoWhenDaysAreSet) {
  // The log folder of the running test program and not a temporary tree, so the file names are
  // chosen to stand apart.
  const fs::path logs(StringToUTF8(LogPath()));
  const time_t now = ::time(nullptr);
  WriteFileBytes(logs / "old.20200101.log", "o");
  WriteFileBytes(logs / "recent.log", "r");
  WriteFileBytes(logs / "old-notes.txt", "n");
  // One day on each side of the 60-day limit used below: this file is too old and recent.log is
  // not.
  SetMTime(logs / "old.20200101.log", now - 61 * 86400);
  SetMTime(logs / "recent.log", now - 59 * 86400);
  // Older than both others, but not a .log file, so age alone must not remove it.
  SetMTime(logs / "old-notes.txt", now - 90 * 86400);
  DebugLog().SetLogFileDays(0);  // 0 keeps every file
  EXPECT_TRUE(fs::exists(logs / "old.20200101.log"));
  DebugLog().SetLogFileDays(60);
  EXPECT_FALSE(fs::exists(logs / "old.20200101.log"));
  EXPECT_TRUE(fs::exists(logs / "recent.log"));
  EXPECT_TRUE(fs::exists(logs / "old-notes.txt"));
  // DebugLog is shared by the whole program, so the setting goes back to keeping every file for
  // the tests that follow.
  DebugLog().SetLogFileDays(0);
}

// At start-up the settings set the days before the listing unit installs its routine: the clean-up
// that could not run then must run once the routine is there, not half a day later.
TEST(LogCleanup, DaysSetBeforeTheRoutineCleanUpWhenItIsInstalled) {
  const fs::path logs(StringToUTF8(LogPath()));
  WriteFileBytes(logs / "stale.20200101.log", "o");
  SetMTime(logs / "stale.20200101.log", ::time(nullptr) - 90 * 86400);
  // Takes the routine away to reproduce the state at start-up, before the listing unit has
  // installed it.
  SetLogCleanupProc(nullptr);
  // With no routine installed the call can only remember the days, so the stale file is still
  // there afterwards.
  DebugLog().SetLogFileDays(60);
  EXPECT_TRUE(fs::exists(logs / "stale.20200101.log"));
  // Installing makes up for the clean-up that was missed, using the 60 days set before. It also
  // leaves the routine in place for later tests.
  SetLogCleanupProc(&DeleteOldLogFiles);
  EXPECT_FALSE(fs::exists(logs / "stale.20200101.log"));
  DebugLog().SetLogFileDays(0);
}

}  // namespace
}  // namespace zp
