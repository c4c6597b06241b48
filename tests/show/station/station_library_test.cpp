// The signed-in DJ's library at the station, tonight's books and the search's books.
#include <gtest/gtest.h>

#include "library/sources/song_sources.h"
#include "show/station/station_fixture.h"
#include "support/test_env.h"
#include "data/rowset/field_types.h"

namespace zp::test {
namespace {

using StationLibrary = StationFixture;

// The text follows what the last StationLoadLibrary stored, so each step changes the tables, loads
// again and only then reads it.
TEST_F(StationLibrary, LibraryTexts) {
  EXPECT_EQ(StationLibraryText(), u"");
  SignIn();
  MasterLink.Execute("INSERT INTO book (bookid, name) VALUES (10, 'A'), (11, 'B'), (12, 'Hidden')");
  // User 7 holds rights on books 10 and 12, but a hidden book is left out, so the text counts 1
  // book and not 2.
  MasterLink.Execute("UPDATE book SET hidden = 1 WHERE bookid = 12");
  MasterLink.Execute("INSERT INTO bookrights VALUES (1, 10, 7), (2, 12, 7)");
  StationLoadLibrary();
  EXPECT_EQ(StationLibraryText(), u"Your library: 1 book of your own");
  MasterLink.Execute("INSERT INTO bookrights VALUES (3, 11, 7)");
  StationLoadLibrary();
  EXPECT_EQ(StationLibraryText(), u"Your library: 2 books of your own");
  EXPECT_EQ(KJSess.LibraryBookIDs(), (std::vector<Int64>{10, 11}));
  // A library whose name is only blanks is shown by its number. It has no rows in librarybook
  // here, yet the text still says 2 books: the ones user 7 has rights on, 10 and 11.
  MasterLink.Execute("INSERT INTO library (libraryid, name, ownerid) VALUES (50, '  ', 7)");
  StationLoadLibrary();
  EXPECT_EQ(StationLibraryText(), u"Your library: library #50 (2 books)");
  EXPECT_EQ(KJSess.LibraryID(), 50);
  // A library loaded for a user who signed out counts no more.
  KJSess.SetUserID(-1);
  EXPECT_EQ(StationLibraryText(), u"");
  // The text was already empty from the user check alone. Loading while signed out also takes the
  // session's library ID from 50 back to 0.
  StationLoadLibrary();
  EXPECT_EQ(KJSess.LibraryID(), 0);
}

TEST_F(StationLibrary, AFailedLoadKeepsTheLibraryLoadedBefore) {
  SignIn();
  MasterLink.Execute("INSERT INTO book (bookid, name) VALUES (10, 'A')");
  MasterLink.Execute("INSERT INTO bookrights VALUES (1, 10, 7)");
  StationLoadLibrary();
  // With the table gone the query for the rights fails. The load has to catch that, log one line
  // and leave the stored result as it was, so the text still shows the 1 book.
  MasterLink.Execute("DROP TABLE bookrights");
  TLogCapture log(u"ZeltoStation: the library of user #7 could not be loaded: ");
  StationLoadLibrary();
  EXPECT_EQ(log.Lines().size(), 1u);
  EXPECT_EQ(StationLibraryText(), u"Your library: 1 book of your own");
}

// Tonight: the station's book, then the books of the song sources the DJ may use here, each once; the
// search adds the library's books, or without any the venue's home books.
TEST_F(StationLibrary, TonightAndSearchBooks) {
  SignIn();
  SetStation(3, 9);
  const auto a = MakeTempDir("a"), b = MakeTempDir("b"), c = MakeTempDir("c");
  // Three sources cover three cases: book 9 is the station's own book again and must not be listed
  // twice, book 14 belongs to DJ 8 and is left out, and book 15 belongs to the signed-in DJ 7 and
  // is added.
  const LongInt same = AddSongSource(PathText(a), 9, 0, u"", u"Same", false);
  const LongInt other = AddSongSource(PathText(b), 14, 8, u"Bo", u"Bo's", true);
  const LongInt mine = AddSongSource(PathText(c), 15, 7, u"Ann", u"Ann's", true);
  for (LongInt id : {same, other, mine}) SetSongSourceOnline(id, true);
  EXPECT_EQ(TonightBookIDs(), (std::vector<Int64>{9, 15}));
  // The session has no library books yet, so venue 3's home books are added: 20 is new and 9 is
  // already in the list.
  MasterLink.Execute("INSERT INTO venuebook (venueid, bookid) VALUES (3, 20), (3, 9)");
  EXPECT_EQ(StationSearchBookIDs(), (std::vector<Int64>{9, 15, 20}));
  // Once the library has a book, the home books are no longer used: 20 disappears, 30 is added,
  // and 15 is already there from the song source.
  KJSess.SetLibraryBookIDs({30, 15});
  EXPECT_EQ(StationSearchBookIDs(), (std::vector<Int64>{9, 15, 30}));
  const auto books = StationTonightBooks();
  ASSERT_EQ(books.size(), 2u);
  EXPECT_EQ(books[1].BookID, 15);
  EXPECT_EQ(books[1].OwnerID, 7);
  for (LongInt id : {same, other, mine}) RemoveSongSource(id);
  KJSess.SetVenueID(0);
  KJSess.SetLibraryBookIDs({});
  // With the sources removed, no venue and an empty library, nothing but the station's own book is
  // left.
  EXPECT_EQ(StationSearchBookIDs(), (std::vector<Int64>{9}));
}

TEST_F(StationLibrary, TheHouseOwnerIsAskedOncePerBook) {
  SetStation(3, 9);
  // Two users hold rights on book 9. The house owner is user 8, from the row with the lower
  // number, not the DJ with row 6.
  MasterLink.Execute("INSERT INTO bookrights VALUES (5, 9, 8), (6, 9, 7)");
  UnicodeString name;
  Server.ClearRequests();
  EXPECT_EQ(StationHouseOwner(name), 8);
  EXPECT_EQ(name, u"Bo");
  // The count after the first call is the mark to compare with: the second call must send no
  // further statement on bookrights, so its answer comes from what was remembered.
  const size_t asked = Statements(u"bookrights").size();
  EXPECT_EQ(StationHouseOwner(name), 8);
  EXPECT_EQ(Statements(u"bookrights").size(), asked);
  // Without a book there is no owner, and the name passed in is emptied as well, so the caller
  // does not keep showing "Bo".
  KJSess.SetBookID(0);
  EXPECT_EQ(StationHouseOwner(name), 0);
  EXPECT_EQ(name, u"");
}

}  // namespace
}  // namespace zp::test

namespace zp::test {
namespace {

// On the stand-in's script: the DJ signs out while the library's first read is answered.
class StationLibraryScripted : public TarnFixture {
 protected:
  void SetUp() override {
    TarnFixture::SetUp();
    Scripted = true;
    zp::Tarn = Start<TzpTarn>();
    KJSess.Clear();
    ClearLibrary();
  }
  void TearDown() override {
    zp::Tarn = nullptr;
    KJSess.Clear();
    ClearLibrary();
    TarnFixture::TearDown();
  }
};

TEST_F(StationLibraryScripted, ASignOutDuringTheLoadStoresNothing) {
  KJSess.SetUserID(7);
  standin::TScriptRule first;
  first.Pattern = "^select libraryid,name from library";
  first.Fields = {{u"libraryid", ftLargeint}, {u"name", ftWideString}};
  first.Rows = {{Variant(Int64(50)), Variant(UnicodeString(u"Lib"))}};
  // This runs while the first query is being answered: the load starts for user 7 and finds nobody
  // signed in when the answer arrives.
  first.Delay = [] { KJSess.SetUserID(-1); };
  Server.AddRule(std::move(first));
  // The book query has an answer too, so an empty book list at the end cannot come from a missing
  // rule.
  Answer("bookid", {{u"bookid", ftLargeint}}, {{Variant(Int64(10))}});
  const int owner = 0;
  int runs = 0;
  StationAddChangeListener({&owner, 1, [&] { ++runs; }});
  StationLoadLibrary();
  // The listener is found again by its owner address and number, so the callback may be null here.
  // It must go before the test ends, because it writes to the local count.
  StationRemoveChangeListener({&owner, 1, nullptr});
  EXPECT_EQ(runs, 0);
  EXPECT_EQ(KJSess.LibraryID(), 0);
  EXPECT_TRUE(KJSess.LibraryBookIDs().empty());
  // Signed in throughout, the same answers are stored and told.
  KJSess.SetUserID(7);
  // The first rule would sign the DJ out again on the next load, so the rules are cleared before
  // the same answers are given without the delay.
  Server.ClearRules();
  Answer("^select libraryid,name from library", {{u"libraryid", ftLargeint}, {u"name", ftWideString}},
         {{Variant(Int64(50)), Variant(UnicodeString(u"Lib"))}});
  Answer("bookid", {{u"bookid", ftLargeint}}, {{Variant(Int64(10))}});
  StationLoadLibrary();
  EXPECT_EQ(KJSess.LibraryID(), 50);
  EXPECT_EQ(StationLibraryText(), u"Your library: Lib (1 book)");
}

}  // namespace
}  // namespace zp::test
