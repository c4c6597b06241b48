// The library model on a private MariaDB: which books a venue's search covers in each state of its show,
// id lists, the show library's books text, show books, the user's library, deleting a library, source
// books, rights and links.
#include "data/rowset/row_set.h"
#include "data/backend/library_model.h"
#include "show/rotation/rotation_store_fixture.h"

namespace zp::test {
namespace {

// On the upgraded schema without its samples: the tests make the venues, books and libraries they read.
class LibraryModel : public RotationStore {
 protected:
  void SetUp() override {
    RotationStore::SetUp();
    EmptyUpgradedMaster();
    MasterLink.Execute("INSERT INTO book (bookid, name) VALUES (" + std::to_string(StoreBook) + ", 'Book')");
  }
};

TEST(LibraryIDs, ParseAndJoin) {
  struct Case {
    const char16_t* text;
    std::vector<Int64> ids;
  };
  const Case cases[] = {
      {u" 3, 1 ,x,0,-4,,  12 ", {3, 1, 12}},
      {u"", {}},
      {u"99999999999999999999", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(ParseIDs(c.text), c.ids) << StringToUTF8(c.text);
  EXPECT_EQ(IDList({3, 1, 12}), u"3,1,12");
  EXPECT_EQ(IDList({}), u"");
}

TEST_F(LibraryModel, TheSearchFollowsTheShowsBooks) {
  // Home: library 7 (the first link) with books 1 and 2, library 8 with book 3; venuebook as old fallback.
  MasterLink.Execute("INSERT INTO venuelibrary (venuelibraryid,venueid,libraryid) VALUES (1,3,7),(2,3,8)");
  MasterLink.Execute(
      "INSERT INTO librarybook (librarybookid,libraryid,bookid) VALUES (1,7,2),(2,7,1),(3,8,3),(4,8,2)");
  EXPECT_EQ(VenueHomeLibraryID(Rot, 3), 7);
  EXPECT_EQ(VenueSearchBookIDs(Rot, 3), (std::vector<Int64>{1, 2, 3}));  // no show: the home books
  EXPECT_TRUE(VenueSearchBookIDs(Rot, 0).empty());

  // A show library's books text.
  RecordVenueShowLibrary(Rot, 3, 7, 5, 40, {40, 41});
  EXPECT_EQ(VenueSearchBookIDs(Rot, 3), (std::vector<Int64>{40, 41}));

  // Show books: while one is open all count; after the show only the venue's own (owner 0) stay.
  RecordVenueShowBooks(Rot, 3, 5, 0, {{50, 0}, {51, 9}, {0, 1}});
  EXPECT_EQ(Cell(MasterLink,
                 "SELECT GROUP_CONCAT(bookid,'/',ownerid,'/',openuntil ORDER BY bookid) FROM "
                 "venueshowbook"),
            "50/0/" + StringToUTF8(DatetoMYSQLDate(Now + 1.0 / 1440)) + ",51/9/" +
                StringToUTF8(DatetoMYSQLDate(Now + 1.0 / 1440)));  // minutes 0 count as 1
  EXPECT_EQ(VenueSearchBookIDs(Rot, 3), (std::vector<Int64>{50, 51}));
  EndVenueShow(Rot, 3);
  Now += 1.0 / 1440;
  EXPECT_EQ(VenueSearchBookIDs(Rot, 3), (std::vector<Int64>{50}));
  RemoveVenueShowBook(Rot, 3, 50);
  EXPECT_EQ(VenueSearchBookIDs(Rot, 3), (std::vector<Int64>{1, 2, 3}));  // only a DJ's closed book: home
}

TEST_F(LibraryModel, TheBooksTextKeepsWholeIdsWithinItsColumn) {
  std::vector<Int64> ids;
  for (Int64 i = 0; i < 900; ++i) ids.push_back(10000 + i);
  RecordVenueShowLibrary(Rot, 3, 0, 0, 0, ids);
  const std::string books = Cell(MasterLink, "SELECT books FROM venueshowlibrary WHERE venueid=3");
  EXPECT_LE(books.size(), 4000u);
  EXPECT_EQ(ParseIDs(UTF8ToString(books)).size(), 666u);
  EXPECT_EQ(books.back(), '5');  // 10665, a whole id
}

TEST_F(LibraryModel, TheUserLibraryPrefersTheOwnedOneAndLeavesHiddenBooksOut) {
  MasterLink.Execute(
      "INSERT INTO library (libraryid,name,ownerid,created) VALUES "
      "(2,'Shared',NULL,NOW()),(5,'Mine',7,NOW())");
  MasterLink.Execute("INSERT INTO libraryrights (libraryrightsid,libraryid,userid) VALUES (1,2,7)");
  MasterLink.Execute(
      "INSERT INTO librarybook (librarybookid,libraryid,bookid) VALUES (1,2,20),(2,5,21),(3,5,22)");
  MasterLink.Execute("INSERT INTO bookrights (bookrightsid,bookid,userid) VALUES (1,30,7),(2,22,7)");
  MasterLink.Execute(
      "INSERT INTO book (bookid,name,hidden) VALUES (20,'a',0),(21,'b',1),(22,'c',0),(30,'d',0)");
  const TUserLibrary lib = UserLibrary(Rot, 7);
  EXPECT_EQ(lib.LibraryID, 5);
  EXPECT_EQ(lib.Name, u"Mine");
  EXPECT_EQ(lib.BookIDs, (std::vector<Int64>{20, 22, 30}));
  EXPECT_EQ(lib.GrantedBookIDs, (std::vector<Int64>{22, 30}));
  EXPECT_EQ(UserLibrary(Rot, 0).LibraryID, 0);
  EXPECT_EQ(LibraryBookIDs(Rot, 5), (std::vector<Int64>{21, 22}));
  EXPECT_EQ(LibraryName(Rot, 2), u"Shared");
}

TEST_F(LibraryModel, DeletingALibraryIsAllOrNothing) {
  MasterLink.Execute("INSERT INTO library (libraryid,name,created) VALUES (5,'Gone',NOW())");
  MasterLink.Execute("INSERT INTO librarybook (librarybookid,libraryid,bookid) VALUES (1,5,21)");
  MasterLink.Execute("INSERT INTO venuelibrary (venuelibraryid,venueid,libraryid) VALUES (1,3,5)");
  MasterLink.Execute("INSERT INTO venueshowlibrary (venueid,libraryid,started) VALUES (3,5,NOW())");
  // The last write is refused: nothing of the library goes.
  MasterLink.Execute(
      "CREATE TRIGGER keep_library BEFORE DELETE ON library FOR EACH ROW SIGNAL SQLSTATE '45000' SET "
      "MESSAGE_TEXT='refused'");
  EXPECT_ANY_THROW(DeleteLibrary(Rot, 5));
  EXPECT_EQ(Cell(MasterLink, "SELECT COUNT(*) FROM librarybook"), "1");
  EXPECT_EQ(Cell(MasterLink, "SELECT libraryid FROM venueshowlibrary"), "5");
  MasterLink.Execute("DROP TRIGGER keep_library");
  DeleteLibrary(Rot, 5);
  EXPECT_EQ(Cell(MasterLink,
                 "SELECT CONCAT((SELECT COUNT(*) FROM library),(SELECT COUNT(*) FROM librarybook),"
                 "(SELECT COUNT(*) FROM venuelibrary),(SELECT libraryid FROM venueshowlibrary))"),
            "0000");
}

TEST_F(LibraryModel, SourceBooksRightsAndLinks) {
  // With an owner: the owner gets the book's right and is its owner.
  const Int64 owned = CreateSourceBook(Rot, u"  My Songs ", 7, 3);
  EXPECT_EQ(BookOwnerID(Rot, owned), 7);
  EXPECT_EQ(Cell(MasterLink,
                 "SELECT CONCAT(name,'/',shard=bookid,'/',reputation,'/',weight,'/',importcode) FROM "
                 "book WHERE bookid=" +
                     std::to_string(owned)),
            "My Songs/1/1/4/0");
  GrantBook(Rot, owned, 7);  // a second grant adds nothing
  EXPECT_EQ(Cell(MasterLink, "SELECT COUNT(*) FROM bookrights"), "1");
  EXPECT_EQ(Cell(MasterLink, "SELECT COUNT(*) FROM library"), "0");

  // Neither owner nor venue: only the book.
  CreateSourceBook(Rot, u"Loose", 0, 0);
  EXPECT_EQ(Cell(MasterLink, "SELECT COUNT(*) FROM library"), "0");

  // A venue without a library and without a name gets "Venue <id>", linked, with the book in it.
  const Int64 shared = CreateSourceBook(Rot, u"House", 0, 3);
  const Int64 home = VenueHomeLibraryID(Rot, 3);
  ASSERT_GT(home, 0);
  EXPECT_EQ(LibraryName(Rot, home), u"Venue 3");
  EXPECT_EQ(LibraryBookIDs(Rot, home), (std::vector<Int64>{shared}));
  EXPECT_EQ(Cell(MasterLink, "SELECT IFNULL(ownerid,'none') FROM library"), "none");
  EXPECT_EQ(VenueLibraryID(Rot, 3), home);
  AddBookToLibrary(Rot, home, shared);
  LinkVenueToLibrary(Rot, 3, home);
  AddBookToLibrary(Rot, 0, shared);
  EXPECT_EQ(Cell(MasterLink,
                 "SELECT CONCAT((SELECT COUNT(*) FROM librarybook),(SELECT COUNT(*) FROM venuelibrary))"),
            "11");
  RecordVenueShowLibrary(Rot, 3, 99, 0, 0, {});
  EXPECT_EQ(VenueLibraryID(Rot, 3), 99);

  MasterLink.Execute("INSERT INTO user (userid,nickname,email) VALUES (4,'dj','a@x'),(2,'x','dj')");
  EXPECT_EQ(FindUserID(Rot, u" dj "), 2);
  EXPECT_EQ(FindUserID(Rot, u""), 0);
  GrantLibrary(Rot, home, 4);
  RevokeLibrary(Rot, home, 4);
  RevokeBook(Rot, owned, 7);
  RemoveBookFromLibrary(Rot, home, shared);
  UnlinkVenueFromLibrary(Rot, 3, home);
  EXPECT_EQ(Cell(MasterLink,
                 "SELECT CONCAT((SELECT COUNT(*) FROM libraryrights),(SELECT COUNT(*) FROM bookrights),"
                 "(SELECT COUNT(*) FROM librarybook),(SELECT COUNT(*) FROM venuelibrary))"),
            "0000");
}

TEST_F(LibraryModel, MigrationsMakeVenueAndDJLibraries) {
  MasterLink.Execute(
      "INSERT INTO venue (venueid,name) VALUES (1,'One'),(2,'Two'),(3,' The Pub '),(4,''),(5,'Five')");
  MasterLink.Execute("INSERT INTO book (bookid,name) VALUES (11,'b11'),(12,'b12'),(13,'b13'),(14,'b14')");
  MasterLink.Execute("INSERT INTO user (userid,nickname,email) VALUES (7,'dj7','a@x'),(8,'dj8','b@x')");
  MasterLink.Execute("INSERT INTO venuebook (venueid,bookid) VALUES (3,12),(3,11),(4,13),(5,14)");
  MasterLink.Execute("INSERT INTO library (libraryid,name,created) VALUES (900,'Linked',NOW())");
  MasterLink.Execute("INSERT INTO venuelibrary (venuelibraryid,venueid,libraryid) VALUES (900,5,900)");
  EXPECT_EQ(MigrateVenueBooksToLibraries(Rot), 2);
  EXPECT_EQ(Cell(MasterLink,
                 "SELECT GROUP_CONCAT(l.name,':',(SELECT GROUP_CONCAT(bookid ORDER BY bookid) FROM "
                 "librarybook WHERE libraryid=l.libraryid) ORDER BY l.name SEPARATOR ' | ') FROM library l "
                 "WHERE libraryid<>900"),
            "The Pub:11,12 | Venue 4:13");
  EXPECT_EQ(MigrateVenueBooksToLibraries(Rot), 0);  // every venue has its library now

  // Books 20 (one DJ), 21 (two DJs), 22 (a test book), 23 (hidden), 24 (in an owned library); a library
  // already called "Karaoke" makes the new one "Karaoke (book 20)".
  MasterLink.Execute(
      "INSERT INTO book (bookid,name,hidden) VALUES (20,'Karaoke',0),(21,'',0),(22,'my test',0),(23,'h',1),"
      "(24,'owned',0)");
  MasterLink.Execute(
      "INSERT INTO library (libraryid,name,ownerid,created) VALUES "
      "(901,'Karaoke',NULL,NOW()),(902,'Own',8,NOW())");
  MasterLink.Execute("INSERT INTO librarybook (librarybookid,libraryid,bookid) VALUES (900,902,24)");
  MasterLink.Execute(
      "INSERT INTO venuestatus (venueid,bookid,djuserid) VALUES (1,20,7),(2,20,7),(3,21,7),(4,21,8)");
  MasterLink.Execute("DELETE FROM librarybook WHERE bookid IN (11,12,13)");
  // The books made for the venues above and the session's are out of this count.
  MasterLink.Execute("UPDATE book SET hidden=1 WHERE bookid IN (9,11,12,13,14)");
  EXPECT_EQ(MakeDJLibraries(Rot), 2);
  EXPECT_EQ(Cell(MasterLink,
                 "SELECT GROUP_CONCAT(l.name,':',IFNULL(l.ownerid,0) ORDER BY l.libraryid) FROM "
                 "library l JOIN librarybook lb ON lb.libraryid=l.libraryid WHERE lb.bookid IN (20,21)"),
            "Karaoke (book 20):7,Book 21:0");
  EXPECT_EQ(BookOwnerID(Rot, 20), 7);
  EXPECT_EQ(ColumnIDs(ListLibraryBooks(Rot, 902), u"bookid"), (std::vector<Int64>{24}));
  EXPECT_TRUE(ColumnIDs(nullptr, u"bookid").empty());
}

TEST_F(LibraryModel, ListingsCountAndNameWhatPointsToALibrary) {
  MasterLink.Execute("INSERT INTO user (userid,nickname,email) VALUES (7,'dj7','a@x'),(8,'ann','b@x')");
  MasterLink.Execute("INSERT INTO venue (venueid,name) VALUES (3,'Pub')");
  MasterLink.Execute(
      "INSERT INTO library (libraryid,name,ownerid,created) VALUES (5,'B lib',7,NOW()),(6,'A "
      "lib',NULL,NOW())");
  MasterLink.Execute("INSERT INTO librarybook (librarybookid,libraryid,bookid) VALUES (1,5,21),(2,5,22)");
  MasterLink.Execute("INSERT INTO libraryrights (libraryrightsid,libraryid,userid) VALUES (1,5,8)");
  MasterLink.Execute("INSERT INTO venuelibrary (venuelibraryid,venueid,libraryid) VALUES (1,3,5),(2,4,6)");
  MasterLink.Execute(
      "INSERT INTO venueshowlibrary (venueid,libraryid,started) VALUES (4,5,'2025-12-19 21:00:00')");
  auto all = ListLibraries(Rot);
  ASSERT_EQ(all->o()->GetRowCount(), 2);
  EXPECT_EQ(ColumnIDs(all, u"libraryid"), (std::vector<Int64>{6, 5}));  // by name
  EXPECT_EQ(all->o()->GetValuesByFieldName(u"owner_nickname", 1).AsString(), u"dj7");
  EXPECT_EQ(ColumnIDs(all, u"books"), (std::vector<Int64>{0, 2}));
  EXPECT_EQ(ColumnIDs(all, u"users"), (std::vector<Int64>{0, 1}));
  EXPECT_EQ(ColumnIDs(ListLibraryUsers(Rot, 5), u"userid"), (std::vector<Int64>{8}));
  auto venues = ListLibraryVenues(Rot, 5);  // linked to venue 3, show library of venue 4 (no name)
  ASSERT_EQ(venues->o()->GetRowCount(), 2);
  EXPECT_EQ(venues->o()->GetValuesByFieldName(u"name", 0).AsString(), u"Pub");
  EXPECT_EQ(venues->o()->GetValuesByFieldName(u"name", 1).AsString(), u"Venue 4");
  EXPECT_FALSE(venues->o()->GetValuesByFieldName(u"lastshow", 1).IsNull());
  auto names = VenueLibraryNames(Rot, {3, 4, 9});  // venue 4's show library wins over its home library
  ASSERT_EQ(names->o()->GetRowCount(), 2);
  EXPECT_EQ(names->o()->GetValuesByFieldName(u"name", 0).AsString(), u"B lib");
  EXPECT_EQ(names->o()->GetValuesByFieldName(u"name", 1).AsString(), u"B lib");
}

}  // namespace
}  // namespace zp::test
