// Discovery of a media item's files from its params file.
#include <gtest/gtest.h>

#include <ctime>

#include "audio/decks/media_package.h"
#include "foundation/base/utf.h"
#include "support/test_env.h"

namespace zp {
namespace {

namespace fs = std::filesystem;

TEST(MediaPackage, AbsolutePathTable) {
  for (const char16_t* p : {u"C:\\x.zip", u"\\\\server\\x.zip", u"/x.zip"}) EXPECT_TRUE(IsAbsolutePath(p));
  for (const char16_t* p : {u"x.zip", u":x", u"", u"C"}) EXPECT_FALSE(IsAbsolutePath(p));
}

TEST(MediaPackage, MissingAndIncompleteParams) {
  const fs::path root = test::MakeTempDir("pkg");
  TMediaPackage missing = TMediaPackage::FromParamsFile(test::PathText(root / "none.params"));
  EXPECT_TRUE(missing.Files.empty());
  EXPECT_FALSE(missing.IsDJ || missing.IsKaraoke);

  test::WriteFileBytes(root / "k.params", "BaseDir=/songs\n");
  TMediaPackage k = TMediaPackage::FromParamsFile(test::PathText(root / "k.params"));
  EXPECT_TRUE(k.Files.empty());
  EXPECT_FALSE(k.IsKaraoke);
}

TEST(MediaPackage, MusicItemListsEachFileOnce) {
  const fs::path root = test::MakeTempDir("pkgdj");
  const fs::path meta = root / "vmq_metadata";
  test::WriteFileBytes(root / "song.mp4", "v");
  for (const char* f : {"song.mp4.mp3", "song.mp4.mp4", "song.mp4.hue", "song.mp4.turb"})
    test::WriteFileBytes(meta / f, "x");
  test::WriteFileBytes(meta / "song.mp4.params", "FileName=" + (root / "song.mp4").string() + "\n");
  TMediaPackage p = TMediaPackage::FromParamsFile(test::PathText(meta / "song.mp4.params"));
  EXPECT_TRUE(p.IsDJ);
  const UnicodeString m = test::PathText(meta) + u"/";
  const std::vector<UnicodeString> expected = {m + u"song.mp4.params", test::PathText(root / "song.mp4"),
                                               m + u"song.mp4.mp3",    m + u"song.mp4.mp4",
                                               m + u"song.mp4.hue",    m + u"song.mp4.turb"};
  EXPECT_EQ(p.Files, expected);
}

TEST(MediaPackage, KaraokeCdgWithCompanionsAndArchive) {
  const fs::path root = test::MakeTempDir("pkgk");
  for (const char* f : {"songs/song.cdg", "songs/song.mp3", "songs/song.wav", "songs/disc.zip"})
    test::WriteFileBytes(root / f, "x");
  test::WriteFileBytes(root / "songs/arc.meta", "FullFileName=" + (root / "songs/disc.zip").string() + "\n");
  const std::string base = (root / "songs").string();
  test::WriteFileBytes(root / "p/song.params",
                       "BaseDir=" + base + "\nRelativeFileName=song.cdg\nArcFile=arc.meta\n");
  TMediaPackage p = TMediaPackage::FromParamsFile(test::PathText(root / "p/song.params"));
  EXPECT_TRUE(p.IsKaraoke);
  const UnicodeString s = test::PathText(root / "songs") + u"/";
  const std::vector<UnicodeString> expected = {test::PathText(root / "p/song.params"),
                                               s + u"song.cdg",
                                               s + u"song.mp3",
                                               s + u"song.wav",
                                               s + u"arc.meta",
                                               s + u"disc.zip"};
  EXPECT_EQ(p.Files, expected);
}

// Names in folders that do not exist are not files: a karaoke item whose song folder, archive or
// archive zip has gone lists only its params file.
TEST(MediaPackage, FilesInMissingFoldersAreNotListed) {
  const fs::path root = test::MakeTempDir("pkgmiss");
  const std::string gone = (root / "gone").string();
  const struct {
    const char* Name;
    std::string Params;
  } cases[] = {
      {"song in a missing folder", "BaseDir=" + gone + "\nRelativeFileName=song.cdg\n"},
      {"archive in a missing folder", "ArcFile=" + gone + "/arc.meta\n"},
      {"archive zip in a missing folder", "ArcFile=arc.meta\n"},
  };
  test::WriteFileBytes(root / "arc.meta", "FullFileName=" + gone + "/disc.zip\n");
  for (const auto& c : cases) {
    test::WriteFileBytes(root / "k.params", c.Params);
    TMediaPackage p = TMediaPackage::FromParamsFile(test::PathText(root / "k.params"));
    std::vector<UnicodeString> expected = {test::PathText(root / "k.params")};
    if (c.Params == "ArcFile=arc.meta\n") expected.push_back(test::PathText(root / "arc.meta"));
    EXPECT_EQ(p.Files, expected) << c.Name;
  }
  // A params file in a missing folder is not found at all.
  TMediaPackage none = TMediaPackage::FromParamsFile(UTF8ToString(gone + "/x.params"));
  EXPECT_TRUE(none.Files.empty());
}

// The package from a list already read from the params file: the same files, flags and log lines as
// from the file itself, and the list given is what counts (the file is not read again). A karaoke item
// whose params lie beside a same-named video is still a karaoke item.
TEST(MediaPackage, FromTheReadListAsFromTheFile) {
  const fs::path root = test::MakeTempDir("pkglist");
  const fs::path meta = root / "vmq_metadata";
  test::WriteFileBytes(root / "song.mp4", "v");
  test::WriteFileBytes(meta / "song.mp4.hue", "x");
  test::WriteFileBytes(root / "k/song.cdg", "x");
  test::WriteFileBytes(root / "k/song.ogg", "x");
  test::WriteFileBytes(meta / "k.mp4", "x");
  const struct {
    const char* Name;
    std::string Params;
    bool DJ, Karaoke;
  } cases[] = {
      {"song.mp4.params", "FileName=" + (root / "song.mp4").string() + "\n", true, false},
      {"k.params", "BaseDir=" + (root / "k").string() + "\nRelativeFileName=song.cdg\n", false, true},
      {"other.params", "Title=x\n", false, false},
  };
  for (const auto& c : cases) {
    const fs::path params = meta / c.Name;
    test::WriteFileBytes(params, c.Params);
    const UnicodeString path = test::PathText(params);
    test::TLogCapture fromFile(u"TMediaPackage");
    const TMediaPackage a = TMediaPackage::FromParamsFile(path);
    const std::vector<UnicodeString> fileLines = fromFile.Lines();
    test::TLogCapture fromList(u"TMediaPackage");
    const TMediaPackage b = TMediaPackage::FromParamsList(path, *NVPFil(path)->o());
    EXPECT_EQ(b.Files, a.Files) << c.Name;
    EXPECT_FALSE(a.Files.empty()) << c.Name;
    EXPECT_EQ(a.IsDJ, c.DJ) << c.Name;
    EXPECT_EQ(a.IsKaraoke, c.Karaoke) << c.Name;
    EXPECT_EQ(b.IsDJ, a.IsDJ) << c.Name;
    EXPECT_EQ(b.IsKaraoke, a.IsKaraoke) << c.Name;
    EXPECT_EQ(fromList.Lines(), fileLines) << c.Name;
    // Each file's status as found (the params file's own is not looked at again from the list).
    ASSERT_EQ(b.Statuses.size(), b.Files.size()) << c.Name;
    for (size_t i = 0; i < b.Files.size(); ++i) {
      if (b.Files[i] == path) {
        EXPECT_EQ(b.Statuses[i].Kind, fsys::fkUnknown) << c.Name;
        EXPECT_EQ(a.Statuses[i].Size, static_cast<Int64>(c.Params.size())) << c.Name;
      } else {
        EXPECT_EQ(b.Statuses[i].Size, static_cast<Int64>(fs::file_size(StringToUTF8(b.Files[i])))) << c.Name;
      }
    }
  }
  auto other = NVPFil(test::PathText(meta / "k.params"));
  const TMediaPackage fromOther =
      TMediaPackage::FromParamsList(test::PathText(meta / "other.params"), *other->o());
  EXPECT_TRUE(fromOther.IsKaraoke);
  EXPECT_EQ(fromOther.Files.size(), 3u);
}

// Packages built with the folder names of a run: a folder is listed on its second visit once it has been
// left alone for two seconds, and its listing answers for missing companions only while the folder's
// status is the one listed. A companion added since (a newer folder) is found by its own look, a folder
// that changed long ago is listed again, and a folder visited once is never listed.
TEST(MediaPackage, FolderNamesAnswerMissingFilesOnlyWhileTheFolderIsAsListed) {
  const fs::path root = test::MakeTempDir("pkgnames");
  const fs::path songs = root / "songs";
  test::WriteFileBytes(songs / "a.cdg", "x");
  test::WriteFileBytes(songs / "a.mp3", "x");
  test::WriteFileBytes(songs / "b.cdg", "x");
  test::WriteFileBytes(root / "one/c.cdg", "x");
  const std::string folder = songs.string();
  // The folder as it was some hours ago (so that it may be listed), or ahead of the clock (too new to
  // be listed however long the test takes).
  auto age = [&](Int64 hours) {
    fsys::TFileStatus st;
    ASSERT_TRUE(fsys::Stat(folder, st));
    ASSERT_TRUE(
        fsys::SetTimes(folder, st.Accessed, {static_cast<Int64>(std::time(nullptr)) - 3600 * hours, 0}));
  };
  auto package = [&](TMediaFolderNames& names, const fs::path& base, const char* song) {
    const TOwned<TNameValuePairList> list(New<TNameValuePairList>());
    list->LoadFromString(UTF8ToString("BaseDir=" + base.string() + "\nRelativeFileName=" + song + "\n"),
                         false);
    std::vector<std::string> found;
    for (const UnicodeString& f :
         TMediaPackage::FromParamsList(test::PathText(root / "k.params"), *list, &names).Files)
      found.push_back(fs::path(StringToUTF8(f)).filename().string());
    return found;
  };
  using TNames = std::vector<std::string>;
  age(2);
  TMediaFolderNames names;
  EXPECT_EQ(package(names, songs, "a.cdg"), (TNames{"k.params", "a.cdg", "a.mp3"}));  // first visit
  EXPECT_EQ(names.Listings(), 0);
  EXPECT_EQ(package(names, songs, "b.cdg"), (TNames{"k.params", "b.cdg"}));  // listed now
  EXPECT_EQ(names.Listings(), 1);

  // A companion added: the folder is newer than its listing and too new to list again.
  test::WriteFileBytes(songs / "b.wav", "x");
  age(-1);
  EXPECT_EQ(package(names, songs, "b.cdg"), (TNames{"k.params", "b.cdg", "b.wav"}));
  EXPECT_EQ(names.Listings(), 1);
  // Left alone since: listed again, and the listing names it.
  age(1);
  EXPECT_EQ(package(names, songs, "b.cdg"), (TNames{"k.params", "b.cdg", "b.wav"}));
  EXPECT_EQ(names.Listings(), 2);
  // While the folder's status is the listed one, a missing name is not looked for: a file put there
  // with the folder's time set back is not seen (shown here to prove the listing answers).
  fsys::TFileStatus listed;
  ASSERT_TRUE(fsys::Stat(folder, listed));
  test::WriteFileBytes(songs / "b.ogg", "x");
  ASSERT_TRUE(fsys::SetTimes(folder, listed.Accessed, listed.Modified));
  EXPECT_EQ(package(names, songs, "b.cdg"), (TNames{"k.params", "b.cdg", "b.wav"}));
  EXPECT_EQ(names.Listings(), 2);
  // A folder visited once is not listed.
  EXPECT_EQ(package(names, root / "one", "c.cdg"), (TNames{"k.params", "c.cdg"}));
  EXPECT_EQ(names.Listings(), 2);
}

}  // namespace
}  // namespace zp
