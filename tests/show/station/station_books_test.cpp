// The station's song books (the Library tab's list) and their owner's changes, on the station tables.
#include <gtest/gtest.h>

#include "library/sources/song_sources.h"
#include "show/station/station_books.h"
#include "show/station/station_fixture.h"
#include "support/test_env.h"

namespace zp::test {
namespace {

// Seeds a station with seven books and two song folders, then checks how the book list is put
// together and what renaming, merging and hiding change. Book 9 is the station's own, book 20 is
// fed by an existing folder, book 21 by a folder that is absent, and the rest have no folder here.
// Changes need a signed-in DJ, so the tests call SignIn first, which makes Ann, user 7, the
// current one. Effects are read back from the tables, the song sources, the marker files and the
// loaded library, because one change has to reach several of them. TearDown removes the sources
// before the base fixture is taken down.
class StationBooksTest : public StationFixture {
 protected:
  void SetUp() override {
    StationFixture::SetUp();
    // The names cover the awkward cases: blanks around House, mixed case for sorting, a NULL name,
    // and two hidden books of which only 21 has a folder.
    MasterLink.Execute(
        "INSERT INTO book (bookid, name, hidden) VALUES (9, ' House ', 0), (20, 'zebra drive', 0), (21, "
        "'Attic', "
        "1), (30, 'beta', 0), (31, 'Gone', 1), (32, NULL, 0), (33, 'Alpha', 0)");
    // Book 20 has two rights holders. The row with the lower id names user 8, so Bo owns it
    // although Ann holds rights too.
    MasterLink.Execute("INSERT INTO bookrights VALUES (1, 20, 8), (2, 20, 7), (3, 30, 7), (4, 33, 7)");
    Karaoke = MakeTempDir("karaoke");
    APPut(u"karaoke_path", PathText(Karaoke));
    SetStation(3, 9);
    Drive = MakeTempDir("drive");
    // This path is never created, which keeps the Attic source offline.
    Attic = TestRoot() / "attic-not-here";
    DriveID = AddSongSource(PathText(Drive), 20, 8, u"Bo", u"zebra drive", true);
    SetSongSourceOnline(DriveID, true);
    AtticID = AddSongSource(PathText(Attic), 21, 0, u"", u"Attic", false);
    KJSess.SetLibraryBookIDs({30, 31, 32, 33});
  }
  void TearDown() override {
    for (const TSongSource& s : SongSources()) RemoveSongSource(s.id);
    APPut(u"karaoke_path", u"");
    StationFixture::TearDown();
  }
  std::vector<std::string> BookNames(const std::vector<TStationBook>& books) {
    std::vector<std::string> r;
    for (const auto& b : books) r.push_back(StringToUTF8(b.Name));
    return r;
  }
  std::filesystem::path Karaoke, Drive, Attic;
  LongInt DriveID = 0, AtticID = 0;
};

// The station's book first, then the song sources' books, then the others, each by name ignoring case; a
// hidden book stays only while a folder here feeds it; owners are the first rights holders.
TEST_F(StationBooksTest, TheListWithOwnersFoldersAndCounts) {
  // For book 20 the import ids are 5, -1, 0 and -1: a positive id counts as matched, -1 as waiting
  // and 0 as unmatched, which gives 1, 2 and 1 out of 4 files.
  MasterLink.Execute(
      "INSERT INTO raw_book_file (bookid, filename, impid, paramfileid) VALUES (20, 'a', 5, 1), (20, 'b', "
      "-1, 2), "
      "(20, 'c', 0, 3), (20, 'd', -1, 4), (9, 'e', 1, 5)");
  MasterLink.Execute("INSERT INTO booksong (bookid, songid) VALUES (20, 1), (20, 2), (30, 3)");
  const auto books = StationBooks();
  // House comes out trimmed, the NULL name becomes "Book 32", and hidden book 31 is gone because
  // no folder feeds it. Attic is hidden too but stays for its folder.
  EXPECT_EQ(BookNames(books),
            (std::vector<std::string>{"House", "Attic", "zebra drive", "Alpha", "beta", "Book 32"}));
  // SourceID 0 marks the karaoke folder, a positive id a song source, and -1 a book without a
  // folder here.
  EXPECT_EQ(books[0].SourceID, 0);
  EXPECT_TRUE(books[0].FolderOnline);
  EXPECT_EQ(books[0].Files, 1);
  EXPECT_EQ(books[0].Songs, 0);
  EXPECT_EQ(books[1].SourceID, AtticID);
  EXPECT_FALSE(books[1].FolderOnline);
  const TStationBook& drive = books[2];
  EXPECT_EQ(drive.SourceID, DriveID);
  EXPECT_TRUE(drive.Removable);
  EXPECT_EQ(drive.OwnerID, 8);
  EXPECT_EQ(drive.OwnerName, u"Bo");
  EXPECT_EQ(drive.Files, 4);
  EXPECT_EQ(drive.Matched, 1);
  EXPECT_EQ(drive.Waiting, 2);
  EXPECT_EQ(drive.Unmatched, 1);
  EXPECT_EQ(drive.Songs, 2);
  EXPECT_EQ(books[3].OwnerName, u"Ann");
  EXPECT_EQ(books[5].SourceID, -1);
  EXPECT_EQ(books[5].OwnerID, 0);
}

TEST_F(StationBooksTest, CountsFailSoftAndStayUnknown) {
  // Only the song count reads this table, so the file counts must survive its loss.
  MasterLink.Execute("DROP TABLE booksong");
  TLogCapture log(u"ZeltoStation: books' counts: ");
  const auto books = StationBooks();
  ASSERT_FALSE(books.empty());
  EXPECT_EQ(books[0].Files, 0);
  // -1 means unknown, as distinct from a book that has 0 songs.
  EXPECT_EQ(books[0].Songs, -1);
  EXPECT_EQ(log.Lines().size(), 1u);
  // With no library books, no station book and no sources, nothing is left to list.
  KJSess.SetLibraryBookIDs({});
  KJSess.SetBookID(0);
  for (const TSongSource& s : SongSources()) RemoveSongSource(s.id);
  EXPECT_TRUE(StationBooks().empty());
}

TEST_F(StationBooksTest, WhoMayChangeABook) {
  UnicodeString why;
  TStationBook shared;
  shared.SourceID = -1;
  EXPECT_FALSE(StationBookCanChange(shared, why));
  EXPECT_EQ(why, u"This book is shared, and its songs are on another computer. Change it there.");
  shared.SourceID = 0;
  // This check passes before anyone has signed in; the demand for a sign-in comes from
  // CheckBookChange below.
  EXPECT_TRUE(StationBookCanChange(shared, why));
  EXPECT_EQ(MessageOf([] { CheckBookChange(20); }), u"EStation: Sign in to change your books.");
  SignIn();
  // Ann has a rights row for book 20, yet she is refused because only the first holder counts as
  // owner.
  EXPECT_EQ(MessageOf([] { StationRenameBook(20, u"Mine now"); }),
            u"EStation: This is Bo's book. Only they can change it.");
  // With an owner id but no name, the message falls back to "another DJ's book".
  TStationBook nameless;
  nameless.OwnerID = 8;
  EXPECT_FALSE(StationBookCanChange(nameless, why));
  EXPECT_EQ(why, u"This is another DJ's book. Only they can change it.");
  // Book 30 has no folder here and still passes: this check looks at the sign-in and the owner,
  // not at where the songs are.
  EXPECT_NO_THROW(CheckBookChange(30));
}

// Up to 100 characters; the book, its song sources, their markers and the station's stored name follow.
TEST_F(StationBooksTest, Renaming) {
  SignIn();
  // Blanks are trimmed before the test for an empty name.
  EXPECT_EQ(MessageOf([] { StationRenameBook(30, u"  "); }), u"EStation: Give the book a name.");
  EXPECT_EQ(MessageOf([] { StationRenameBook(30, UnicodeString(101, u'x')); }),
            u"EStation: That name is too long. Keep it under 100 letters.");
  // Exactly 100 characters is still accepted and stored in full.
  StationRenameBook(30, UnicodeString(100, u'x'));
  EXPECT_EQ(Rows("SELECT LENGTH(name) FROM book WHERE bookid = 30"), "100");
  // Ann needs rights to book 9 before she can rename it, and the drive's source is pointed at that
  // book so that the new name has a folder to reach.
  MasterLink.Execute("INSERT INTO bookrights VALUES (9, 9, 7)");
  TSongSource s;
  ASSERT_TRUE(FindSongSource(DriveID, s));
  s.bookid = 9;
  UpdateSongSource(s);
  StationRenameBook(9, u" Home Songs ");
  EXPECT_EQ(Rows("SELECT name FROM book WHERE bookid = 9"), "Home Songs");
  EXPECT_EQ(APGet(u"station_book_name", UnicodeString()), u"Home Songs");
  // The source is fetched again because s is a local copy from before the rename.
  ASSERT_TRUE(FindSongSource(DriveID, s));
  EXPECT_EQ(s.name, u"Home Songs");
  Int64 book = 0, owner = 0;
  UnicodeString ownerName, name;
  ASSERT_TRUE(ReadSongSourceMarker(PathText(Drive), book, owner, ownerName, name));
  EXPECT_EQ(name, u"Home Songs");
}

// Merging moves songs, library places, filings and files into the target, hides the source book and
// points its folders (and the station) at the target.
TEST_F(StationBooksTest, MergingAndHiding) {
  SignIn();
  EXPECT_EQ(MessageOf([] { StationMergeBook(30, 30); }),
            u"EStation: Pick another book to move the songs into.");
  // Book id 0 stands for no book and gets the same refusal as merging a book into itself.
  EXPECT_EQ(MessageOf([] { StationMergeBook(0, 30); }),
            u"EStation: Pick another book to move the songs into.");
  MasterLink.Execute("INSERT INTO song (songid, name) VALUES (1, 'One'), (2, 'Two')");
  // Song 2 is in both books and must not be doubled in the target; song 1 is only in the source
  // and has to arrive with its human flag.
  MasterLink.Execute(
      "INSERT INTO booksong (bookid, songid, human) VALUES (30, 1, 1), (30, 2, 0), (33, 2, 0)");
  MasterLink.Execute(
      "INSERT INTO filings (bookid, songid, artist, song) VALUES (30, 1, 'a', 'f'), (33, 1, 'a', 'f'), (30, "
      "2, "
      "'a', 'g')");
  MasterLink.Execute(
      "INSERT INTO raw_book_file (bookid, filename, impid, paramfileid) VALUES (30, 'a', 1, 1), (30, 'b', 1, "
      "2)");
  MasterLink.Execute("INSERT INTO library (libraryid, name) VALUES (70, 'Shared')");
  MasterLink.Execute("INSERT INTO librarybook (librarybookid, libraryid, bookid) VALUES (1000, 70, 30)");
  // Gives the source book a folder, so that the merge has one to redirect.
  TSongSource s;
  ASSERT_TRUE(FindSongSource(AtticID, s));
  s.bookid = 30;
  UpdateSongSource(s);
  StationMergeBook(30, 33);
  // The entries are copied, not moved: book 30 keeps its two rows and 33 gains only song 1.
  EXPECT_EQ(Rows("SELECT bookid, songid, human FROM booksong ORDER BY bookid, songid"),
            "30|1|1;30|2|0;33|1|1;33|2|0");
  EXPECT_EQ(Rows("SELECT libraryid FROM librarybook WHERE bookid = 33"), "70");
  // Filings are one per import id, not per entry text: the target's filing of the same entry does not
  // keep the source's one back.
  EXPECT_EQ(Rows("SELECT bookid, song FROM filings ORDER BY bookid, song"), "33|f;33|f;33|g");
  // The shard follows the book id. A single distinct pair shows that both files were changed.
  EXPECT_EQ(Rows("SELECT GROUP_CONCAT(DISTINCT CONCAT(bookid, '/', shard)) FROM raw_book_file"), "33/33");
  EXPECT_EQ(Rows("SELECT hidden FROM book WHERE bookid = 30"), "1");
  // The folder takes over the target's name and owner along with its id.
  ASSERT_TRUE(FindSongSource(AtticID, s));
  EXPECT_EQ(s.bookid, 33);
  EXPECT_EQ(s.name, u"Alpha");
  EXPECT_EQ(s.ownerid, 7);

  EXPECT_EQ(
      MessageOf([] { StationHideBook(9); }),
      u"EStation: This computer's karaoke folder needs a book. Move its songs into another book instead.");
  // The library has been reloaded for Ann: of the books she has rights to, 20 and 33 remain, and
  // 30 is left out now that it is hidden.
  TUserLibrary lib;
  ASSERT_TRUE(LoadedLibrary(lib));
  EXPECT_EQ(lib.BookIDs, (std::vector<Int64>{20, 33}));
  StationHideBook(33);
  EXPECT_EQ(Rows("SELECT hidden FROM book WHERE bookid = 33"), "1");
  ASSERT_TRUE(LoadedLibrary(lib));
  EXPECT_EQ(lib.BookIDs, std::vector<Int64>{20});
}

}  // namespace
}  // namespace zp::test
