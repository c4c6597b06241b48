/*
 * Runs the song-source registry against a real settings file and real folders in a temporary
 * directory. Entries get in through the registry's own calls or as raw settings keys, and are read
 * back by id, book, path and volume serial. The version counter and the stored keys are checked
 * beside the results, because they show whether a call changed the list in memory, saved it, or
 * did neither. Registry, settings file name and volume queries are shared by the whole process, so
 * the fixture resets them around each test.
 */
#include "library/sources/song_sources.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "foundation/base/sysutils.h"
#include "foundation/base/utf.h"
#include "foundation/config/app_params.h"
#include "foundation/platform/paths.h"
#include "support/test_env.h"

namespace zp {
namespace {

namespace fs = std::filesystem;
using test::PathText;

// Every test starts from its own empty settings file and an unloaded registry.
class SongSourcesTest : public testing::Test {
 protected:
  void SetUp() override {
    ExpireCachedGap(true);
    dir_ = test::MakeTempDir("sources");
    SetAlternateParamsFileName(PathText(dir_ / "app.params"));
    // Tests write their keys after this reset and the registry still sees them: the list is loaded
    // at the first query, not here.
    ResetSongSourcesForTest();
  }
  void TearDown() override {
    // One test installs a drive serial query; left in place it would answer for the folders of
    // later tests.
    SetVolumeQueries({});
    ExpireCachedGap(true);
    SetAlternateParamsFileName(u"");
    ResetSongSourcesForTest();
  }
  // A folder that exists, as a root (with its trailing separator).
  UnicodeString Folder(const std::string& name) {
    fs::create_directories(dir_ / name);
    return PathText(dir_ / name) + u"/";
  }
  // Writes the keys of one position straight into the settings, behind the registry's back, so it
  // has to run before the first registry call of a test loads the list. The count in song_sources
  // and the removable flag are left to the caller.
  static void Store(LongInt pos, LongInt id, const UnicodeString& root, Int64 book, Int64 owner = 0) {
    APPut(SongSourceKey(pos, u"id"), IntToStr(id));
    APPut(SongSourceKey(pos, u"root"), root);
    APPut(SongSourceKey(pos, u"bookid"), IntToStr(book));
    APPut(SongSourceKey(pos, u"ownerid"), IntToStr(owner));
    APPut(SongSourceKey(pos, u"name"), u"source " + IntToStr(id));
  }
  fs::path dir_;
};

TEST_F(SongSourcesTest, EmptySettingsGiveAnEmptyRegistryAndAStillCounter) {
  EXPECT_TRUE(SongSources().empty());
  TSongSource s;
  EXPECT_FALSE(FindSongSource(1, s));
  // A failed lookup leaves the id at 0, which stands for no source.
  EXPECT_EQ(s.id, 0);
  EXPECT_EQ(SongSourceForPath(u"/x/y.cdg"), 0);
  // With no entries there is no flag to change, so the refresh must leave the counter alone.
  RefreshSongSourcesOnline();
  EXPECT_EQ(SongSourcesVersion(), 0);
}

TEST_F(SongSourcesTest, MalformedPositionsAreDroppedAndTheNextSaveRenumbers) {
  const UnicodeString a = Folder("a"), b = Folder("b"), c = Folder("c");
  // The count covers positions 0 to 2, including the one that will be dropped.
  APPut(u"song_sources", u"3");
  Store(0, 1, a, 11);
  Store(1, 2, b, 0);  // no book: dropped
  Store(2, 3, c, 13, 7);
  APPut(SongSourceKey(2, u"removable"), u"True");
  const auto list = SongSources();
  // Position 1 has book 0 and goes, so the entry stored at position 2 is now at index 1 with its
  // id 3 unchanged: ids do not follow positions.
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[1].id, 3);
  EXPECT_EQ(list[1].ownerid, 7);
  EXPECT_TRUE(list[1].removable);
  EXPECT_TRUE(list[1].online);

  // An update saves the whole list even when the entry is the same as before. Two entries remain,
  // so the count becomes 2 and id 3 is written at position 1.
  UpdateSongSource(list[0]);  // saves
  EXPECT_EQ(APGet(u"song_sources", u""), u"2");
  EXPECT_EQ(APGet(SongSourceKey(1, u"id"), u""), u"3");
  EXPECT_EQ(APGet(SongSourceKey(1, u"bookid"), u""), u"13");
  EXPECT_EQ(APGet(SongSourceKey(1, u"removable"), u""), u"True");
  // Position 0 had no removable key before; the save writes the flag out for it as False.
  EXPECT_EQ(APGet(SongSourceKey(0, u"removable"), u""), u"False");
  // The keys of the old third position stay, unread.
  EXPECT_EQ(APGet(SongSourceKey(2, u"id"), u""), u"3");
  // Loading the list and dropping an entry are not counted, only the update is.
  EXPECT_EQ(SongSourcesVersion(), 1);
}

// The book id decides whether an entry is new. Adding book 42 a second time returns the first id
// and takes over only the root; the owner, name and removable flag of the second call are ignored.
TEST_F(SongSourcesTest, AddingARegisteredBookMovesItsEntryAndKeepsItsNames) {
  const UnicodeString a = Folder("a"), b = Folder("b");
  const LongInt id = AddSongSource(a, 42, 7, u"Dee Jay", u"Disc set", true);
  EXPECT_EQ(id, 1);
  EXPECT_EQ(AddSongSource(b, 42, 9, u"Other", u"Renamed", false), id);
  TSongSource s;
  ASSERT_TRUE(FindSongSource(id, s));
  EXPECT_EQ(s.root, b);
  EXPECT_EQ(s.name, u"Disc set");
  EXPECT_EQ(s.owner, u"Dee Jay");
  EXPECT_EQ(s.ownerid, 7);
  EXPECT_TRUE(s.removable);
  EXPECT_EQ(SongSources().size(), 1u);
  // Each of the two adds counts once, the one that only moved the root included.
  EXPECT_EQ(SongSourcesVersion(), 2);

  // A new process reads what was saved.
  ResetSongSourcesForTest();
  ASSERT_TRUE(SongSourceByBookID(42, s));
  EXPECT_EQ(s.root, b);
  // Book 0 means no book and must find nothing.
  EXPECT_FALSE(SongSourceByBookID(0, s));
}

// A new id is the highest one in use plus one, so an id can come to mean another source after a
// removal.
TEST_F(SongSourcesTest, TheHighestFreedIdIsGivenAgain) {
  const UnicodeString a = Folder("a"), b = Folder("b"), c = Folder("c");
  EXPECT_EQ(AddSongSource(a, 1, 0, u"", u"a", false), 1);
  EXPECT_EQ(AddSongSource(b, 2, 0, u"", u"b", false), 2);
  RemoveSongSource(2);
  RemoveSongSource(99);  // unknown: nothing
  // Only id 1 is left, so the next is 2 again.
  EXPECT_EQ(AddSongSource(c, 3, 0, u"", u"c", false), 2);
  RemoveSongSource(1);
  // Only id 2 is left, so the next is 3; the free 1 below it is not filled.
  EXPECT_EQ(AddSongSource(a, 4, 0, u"", u"a", false), 3);
}

TEST_F(SongSourcesTest, ThePathRuleTakesTheDeepestRootAndAnOnlineOneAmongEquals) {
  const UnicodeString outer = Folder("K"), inner = Folder("K/Disc1");
  const LongInt o = AddSongSource(outer, 1, 0, u"", u"outer", false);
  const LongInt i = AddSongSource(inner, 2, 0, u"", u"inner", false);
  struct Case {
    UnicodeString path;
    LongInt expected;
  };
  // A root matches as a prefix that includes its separator. K/Disc1 without the final separator
  // therefore still begins with K/ and belongs to the outer source, while K alone matches no root
  // and gives 0.
  const Case cases[] = {
      {inner + u"song.cdg", i},
      {u"  " + inner + u"song.cdg ", i},  // trimmed
      {outer + u"song.cdg", o},
      {UpperCase(inner) + u"SONG.CDG", i},     // ASCII letters without case
      {inner.substr(0, inner.size() - 1), o},  // a root without its separator is not inside it
      {outer.substr(0, outer.size() - 1), 0},
      {u"", 0},
      {u"/elsewhere/song.cdg", 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SongSourceForPath(c.path), c.expected) << StringToUTF8(c.path);
    TSongSource s;
    EXPECT_EQ(SongSourceOfPath(c.path, s), c.expected != 0);
    EXPECT_EQ(s.id, c.expected);
  }

  // Two entries with one root: the online one wins, whatever the order.
  const UnicodeString gone = PathText(dir_ / "gone") + u"/";
  // The folder does not exist yet, so this entry is registered as offline. It is made just before
  // the second add, which makes that entry online.
  const LongInt offline = AddSongSource(gone, 3, 0, u"", u"offline", false);
  fs::create_directories(dir_ / "gone");
  const LongInt online = AddSongSource(gone, 4, 0, u"", u"online", false);
  TSongSource s;
  ASSERT_TRUE(FindSongSource(offline, s));
  EXPECT_FALSE(s.online);
  // The folder is there by now, but the lookup goes by the stored flag and does not look at the
  // disk again.
  EXPECT_EQ(SongSourceForPath(gone + u"x.cdg"), online);
  RefreshSongSourcesOnline();
  EXPECT_EQ(SongSourceForPath(gone + u"x.cdg"), offline);  // both online now: the earlier stays
}

// The counter follows changes in memory, not saves: a flag that flips is counted, but only a new
// root is written to the settings.
TEST_F(SongSourcesTest, AnOnlineChangeSavesOnlyWhenTheRootMoves) {
  const UnicodeString a = Folder("Songs"), b = Folder("Moved");
  const LongInt id = AddSongSource(a, 5, 0, u"", u"s", false);
  const LongInt v0 = SongSourcesVersion();
  const UnicodeString stored = APGet(SongSourceKey(0, u"root"), u"");

  SetSongSourceOnline(id, true, UpperCase(a));  // same root in other case, flag unchanged
  EXPECT_EQ(SongSourcesVersion(), v0);
  // The root differs only in letter case and counts as the same, so both the entry and the
  // settings keep the first spelling.
  SetSongSourceOnline(id, false, UpperCase(a));  // flag changed: counted, not saved
  EXPECT_EQ(SongSourcesVersion(), v0 + 1);
  EXPECT_EQ(APGet(SongSourceKey(0, u"root"), u""), stored);
  TSongSource s;
  ASSERT_TRUE(FindSongSource(id, s));
  EXPECT_FALSE(s.online);
  EXPECT_EQ(s.root, a);

  // Root and flag change together and are counted as one step, from v0 + 1 to v0 + 2.
  SetSongSourceOnline(id, true, b);  // new root and flag: one save
  EXPECT_EQ(SongSourcesVersion(), v0 + 2);
  EXPECT_EQ(APGet(SongSourceKey(0, u"root"), u""), b);
  SetSongSourceOnline(id, true);      // nothing changes
  SetSongSourceOnline(77, false, b);  // unknown id
  EXPECT_EQ(SongSourcesVersion(), v0 + 2);
}

TEST_F(SongSourcesTest, UsabilityFollowsOwnerUserAndPresence) {
  const UnicodeString shared = Folder("shared"), mine = Folder("mine");
  const LongInt s = AddSongSource(shared, 1, 0, u"", u"shared", false);
  const LongInt m = AddSongSource(mine, 2, 7, u"Dee", u"mine", false);
  // This folder is never made, so the source is offline from the start.
  const LongInt off = AddSongSource(PathText(dir_ / "unplugged"), 3, 0, u"", u"offline", true);
  struct Case {
    LongInt source;
    Int64 user;
    bool usable;
  };
  // Ids of 0 and below name no registered source and are usable by everyone. Owner 0 means shared;
  // otherwise the user must equal the owner, so user 0 is refused for owner 7. An offline source
  // and the unknown id 99 are refused for everyone asked here.
  const Case cases[] = {
      {0, -1, true}, {-4, 9, true}, {s, -1, true},   {s, 9, true},   {m, 7, true},
      {m, 9, false}, {m, 0, false}, {off, 7, false}, {99, 7, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(SongSourceUsable(c.source, c.user), c.usable) << c.source << " " << c.user;
  EXPECT_TRUE(SongSourceIsPersonal(m));
  EXPECT_FALSE(SongSourceIsPersonal(s));
  EXPECT_FALSE(SongSourceIsPersonal(0));
  EXPECT_TRUE(PathIsPersonalSource(mine + u"a.cdg"));
}

TEST_F(SongSourcesTest, TheMarkerIsWrittenWholeAndReadLeniently) {
  const UnicodeString root = Folder("usb");
  // The folder is passed without its separator and the marker must still land inside it.
  WriteSongSourceMarker(root.substr(0, root.size() - 1), 12, 7, u"Dee Jay", u"Friday songs");
  // Comparing all bytes pins the comment line, the order of the keys and the plain line feeds.
  EXPECT_EQ(test::ReadFileBytes(dir_ / "usb" / "zeltoplayer-songs.txt"),
            "# ZeltoPlayer: the karaoke songs in this folder are one song book. Keep this file with them.\n"
            "bookid=12\nname=Friday songs\nownerid=7\nowner=Dee Jay\n");
  Int64 book = 0, owner = 0;
  UnicodeString ownerName, name;
  ASSERT_TRUE(ReadSongSourceMarker(root, book, owner, ownerName, name));
  EXPECT_EQ(book, 12);
  EXPECT_EQ(owner, 7);
  EXPECT_EQ(ownerName, u"Dee Jay");
  EXPECT_EQ(name, u"Friday songs");
  // No temporary file is left beside it.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_ / "usb"), fs::directory_iterator{}), 1);

  struct Case {
    std::string text;
    bool present;
    Int64 book;
    UnicodeString name;
  };
  // Keys are read without regard to case or blanks, and the first of two equal keys wins. A marker
  // counts as present only with a book above 0: text that is no number gives 0, and -3 is handed
  // back but refused.
  const Case cases[] = {
      {"BookID= 12 \r\nNAME = Mine\r\nname=second\n", true, 12, u"Mine"},
      {"bookid=4\nbookid=9\n", true, 4, u""},
      {"# ZeltoPlayer: the karaoke songs in this folder are one song book. Keep this file with them.\n",
       false, 0, u""},
      {"bookid=twelve\nname=x\n", false, 0, u"x"},
      {"bookid=-3\n", false, -3, u""},
  };
  for (const Case& c : cases) {
    test::WriteFileBytes(dir_ / "usb" / "zeltoplayer-songs.txt", c.text);
    // The same variables serve every case, so the empty name expected after Mine shows that the
    // reader clears its outputs first.
    EXPECT_EQ(ReadSongSourceMarker(root, book, owner, ownerName, name), c.present) << c.text;
    EXPECT_EQ(book, c.book) << c.text;
    EXPECT_EQ(name, c.name) << c.text;
  }
  EXPECT_FALSE(ReadSongSourceMarker(Folder("empty"), book, owner, ownerName, name));
  // The last case left -3 here; a missing marker must set it back to 0.
  EXPECT_EQ(book, 0);
}

TEST_F(SongSourcesTest, AMarkerForAVanishedFolderRaisesAndMakesNothing) {
  const fs::path gone = dir_ / "pulled-out";
  // MessageOf gives this fixed text when nothing was thrown, so any other text means the write
  // raised an error.
  EXPECT_NE(test::MessageOf([&] { WriteSongSourceMarker(PathText(gone), 1, 0, u"", u"x"); }),
            u"<no exception>");
  EXPECT_FALSE(fs::exists(gone));
}

TEST_F(SongSourcesTest, RootsAreNormalised) {
  const UnicodeString cwd = Slash(PathText(fs::current_path()));
  struct Case {
    UnicodeString in, out;
  };
  // Blanks and line ends are trimmed before anything else, so a blank root stays empty instead of
  // becoming the current folder. Dot parts are resolved, and the lone separator is not doubled.
  const Case cases[] = {
      {u"", u""},
      {u" \t ", u""},
      {u"/a/b", u"/a/b/"},
      {u" /a/./b/../c/ \r\n", u"/a/c/"},
      {u"rel/x", cwd + u"rel/x/"},
      {u"/", u"/"},
  };
  for (const Case& c : cases) EXPECT_EQ(NormRoot(c.in), c.out) << StringToUTF8(c.in);
  EXPECT_EQ(NormFolder(u"/a/b"), u"/a/b/");
}

TEST_F(SongSourcesTest, VolumeQueriesAnswerAsWithoutDriveLetters) {
  EXPECT_EQ(VolumeSerialOf(u"/media/usb"), 0u);
  EXPECT_EQ(VolumeLabelOf(u"/media/usb"), u"");
  EXPECT_FALSE(IsRemovableDrive(u"/media/usb"));
  EXPECT_EQ(DriveRoot(u"/media/usb/x"), u"/");
  EXPECT_EQ(DriveRoot(u"rel"), u"");
  // With a drive that answers a serial, the registry records it and finds the entry by it.
  SetVolumeQueries({[](UnicodeStringView) { return 0xBEEFu; }, nullptr, nullptr, nullptr, nullptr});
  // The serial is asked for while the source is added, so the query has to be installed first.
  const LongInt id = AddSongSource(Folder("usb"), 8, 0, u"", u"usb", true);
  TSongSource s;
  ASSERT_TRUE(SongSourceBySerial(0xBEEF, s));
  EXPECT_EQ(s.id, id);
  // 0 is the answer of a volume without a serial and must match no entry.
  EXPECT_FALSE(SongSourceBySerial(0, s));
}

}  // namespace
}  // namespace zp
