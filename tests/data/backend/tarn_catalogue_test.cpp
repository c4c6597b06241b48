// Catalogue writes and reads of the back-end data object, its join dictionary and the name helpers, on
// real MariaDB through the stand-in.
#include "data/middleware/live_rowset.h"
#include "data/sql/join_dictionary.h"
#include "tarn_fixture.h"

namespace zp::test {
namespace {

// QuickReverse moves the word after the last blank to the front with a comma and leaves a single
// word alone: "Mary Jo Blige" becomes "Blige, Mary Jo". LimitToAnumeric lower-cases and keeps
// letters, digits, blanks and "&"; LimitToLCAlpha keeps the letters alone, so "AC/DC 4Ever!" gives
// "acdc 4ever" and "acdcever".
TEST(CatalogueNames, ReverseAndLimitCases) {
  struct TCase {
    const char16_t* In;
    const char16_t* Reversed;
    const char16_t* Anumeric;
    const char16_t* Alpha;
  };
  const TCase cases[] = {
      {u"Madonna", u"Madonna", u"madonna", u"madonna"},
      {u"John Smith", u"Smith, John", u"john smith", u"johnsmith"},
      {u"Mary Jo Blige", u"Blige, Mary Jo", u"mary jo blige", u"maryjoblige"},
      {u"AC/DC 4Ever!", u"4Ever!, AC/DC", u"acdc 4ever", u"acdcever"},
      // Before an "&" only the part before it turns; a blank before the "&" leaves an empty last word.
      {u"Tom Petty&The Heartbreakers", u"Petty, Tom &The Heartbreakers", u"tom petty&the heartbreakers",
       u"tompettytheheartbreakers"},
      {u"Tom Petty & Band", u", Tom Petty & Band", u"tom petty & band", u"tompettyband"},
      {u"", u"", u"", u""},
  };
  for (const TCase& c : cases) {
    EXPECT_EQ(QuickReverse(c.In), c.Reversed) << StringToUTF8(c.In);
    EXPECT_EQ(LimitToAnumeric(c.In), c.Anumeric) << StringToUTF8(c.In);
    EXPECT_EQ(LimitToLCAlpha(c.In), c.Alpha) << StringToUTF8(c.In);
  }
}

// The column order of song matters, because rows are inserted by position, with no column list.
// Both kinds of connection, MySQL and column store, are used by tests on this fixture.
class TarnCatalogue : public TarnFixture {
 protected:
  void SetUp() override {
    TarnFixture::SetUp();
    Start();
    MasterLink.Execute(
        "CREATE TABLE song (chdate DATETIME, dtf DOUBLE, shard BIGINT, songid BIGINT PRIMARY KEY, name "
        "VARCHAR(255), "
        "sname VARCHAR(255), artistid BIGINT, kind INT, a VARCHAR(9), b VARCHAR(9), c INT, d INT, e INT)");
  }
};

// A song is identified by artist and name together. The apostrophe is passed unescaped, so the
// method has to quote it both in its search and in its insert.
TEST_F(TarnCatalogue, FindOrAddReturnsAnExistingSongOrAddsOneWithANewId) {
  MasterLink.Execute(
      "INSERT INTO song VALUES (NOW(), 1, 5, 5, 'Don''t Stop', 'Don''t Stop', 9, 1, '', '', 0, 0, 0)");
  EXPECT_EQ(Tarn->FindOrAddSongToArtist(9, u"Don't Stop"), 5);
  // Finding the song must write nothing.
  EXPECT_TRUE(Statements(u"insert").empty());
  // Another artist's song of the same name is a new song.
  const Int64 id = Tarn->FindOrAddSongToArtist(10, u"Don't Stop");
  EXPECT_GT(id, 0);
  EXPECT_NE(id, 5);
  // The second call finds the row the first one added, which is why a single insert is counted
  // below.
  EXPECT_EQ(Tarn->FindOrAddSongToArtist(10, u"Don't Stop"), id);
  // A new song uses its own id as its shard, repeats the name in sname and gets kind 1.
  EXPECT_EQ(Cell(MasterLink,
                 "SELECT CONCAT(shard, '|', name, '|', sname, '|', artistid, '|', kind) FROM song WHERE "
                 "songid=" +
                     std::to_string(id)),
            std::to_string(id) + "|Don't Stop|Don't Stop|10|1");
  EXPECT_EQ(Statements(u"insert into song").size(), 1u);
  // The id came from the "songid" block.
  EXPECT_EQ(Tarn->GetNextIDCached(1), id + 1);
}

TEST_F(TarnCatalogue, BookSongsAndFilingsAreWrittenBehind) {
  // The primary key over bookid and songid is what lets "insert ignore" drop the repeated pair;
  // without it the count below would be 2.
  MasterLink.Execute(
      "CREATE TABLE booksong (chdate DATETIME, dtf DOUBLE, shard BIGINT, bookid BIGINT, songid BIGINT, dt "
      "DATETIME, "
      "x INT, PRIMARY KEY (bookid, songid))");
  MasterLink.Execute(
      "CREATE TABLE filings (chdate DATETIME, dtf DOUBLE, shard BIGINT, bookid BIGINT, songid BIGINT, t1 "
      "VARCHAR(255), t2 VARCHAR(255), flag INT, impid BIGINT, t3 VARCHAR(9))");
  std::vector<UnicodeString> logged;
  Tarn->OnLog = [&](const UnicodeString& s) { logged.push_back(s); };
  Tarn->AddBookSong(4, 5);
  Tarn->AddBookSong(4, 5);  // filed twice: harmless
  // The path holds both backslashes and an apostrophe, so it comes back intact only if both are
  // escaped in the statement.
  Tarn->AddFiling(4, 5, 77, u"", u"C:\\karaoke\\it's.zip");
  // The statements were sent behind; a read on the connection runs after them.
  EXPECT_EQ(
      Tarn->NeedDBH(nrBookBuilding, 20)->o()->FunctionQuery(u"select count(*) from booksong", Int64(-1)), 1);
  // Both statements reach the server; the duplicate is dropped there by the key, not held back by
  // the object.
  EXPECT_EQ(Statements(u"insert ignore into booksong values(").size(), 2u);
  EXPECT_EQ(Cell(MasterLink, "SELECT CONCAT(shard, '|', x) FROM booksong"), "4|0");
  // The import id 77 is written twice, as the shard and as impid, while a book song takes its
  // shard from the book id.
  EXPECT_EQ(Cell(MasterLink,
                 "SELECT CONCAT(shard, '|', bookid, '|', songid, '|', t1, '|', t2, '|', flag, '|', impid) "
                 "FROM filings"),
            "77|4|5||C:\\karaoke\\it's.zip|-1|77");
  // Only the filing is logged; the two book songs leave no line.
  ASSERT_EQ(logged.size(), 1u);
  EXPECT_TRUE(logged[0].starts_with(u"insert into filings values (now(),"));
}

// The lists are read in parallel and the longer one is cut: three file names with two checksums
// ask for (a, 1) and (b, 2), and c is dropped. The pairs are joined by "or" without outer
// brackets, which is correct because "and" binds tighter in SQL.
TEST_F(TarnCatalogue, FileReportConditionsUsePairsOfTheShorterListAndZeroForNone) {
  MasterLink.Execute(
      "CREATE TABLE file_report_aggregate (filename VARCHAR(255), checksum VARCHAR(64), corrupt INT)");
  MasterLink.Execute("INSERT INTO file_report_aggregate VALUES ('a', '1', 1), ('b', '2', 0), ('c', '3', 1)");
  MasterLink.Execute("CREATE TABLE booksong (bookid BIGINT, songid BIGINT)");
  MasterLink.Execute("CREATE TABLE raw_file_match2 (filename VARCHAR(255), songid BIGINT)");
  MasterLink.Execute("INSERT INTO booksong VALUES (1, 10), (1, 11), (2, 12)");
  MasterLink.Execute("INSERT INTO raw_file_match2 VALUES ('a', 10), ('b', 11), ('c', 12)");
  // The vector type is spelled out because a bare {} would fit both the file-name and the book-id
  // overload.
  EXPECT_EQ(Tarn->GetFileReports(std::vector<UnicodeString>{}, {})->o()->GetRowCount(), 0);
  EXPECT_EQ(Tarn->GetFileReports({u"a", u"b", u"c"}, {u"1", u"2"})->o()->GetRowCount(), 2);
  EXPECT_EQ(Tarn->GetFileReports(std::vector<Int64>{}, {})->o()->GetRowCount(), 0);
  // The pairs are (1, 11) and (2, 12), which lead to files b and c. The query sorts by file name,
  // so b is row 0.
  IPtr<IHolder<TSERowSet>> bySong = Tarn->GetFileReports(std::vector<Int64>{1, 2}, {11, 12});
  ASSERT_EQ(bySong->o()->GetRowCount(), 2);
  EXPECT_EQ(bySong->o()->GetValuesByFieldName_Str(u"filename", 0), u"b");
  // An empty list still sends a query, with "where 0", so the caller gets a real row set with no
  // rows instead of null.
  EXPECT_EQ(
      Statements(u"file_report_aggregate"),
      (std::vector<UnicodeString>{u"select * from file_report_aggregate where 0",
                                  u"select * from file_report_aggregate where (filename='a') and "
                                  u"(checksum='1') or (filename='b') and "
                                  u"(checksum='2')",
                                  u" select bs.songid,fra.* from  booksong bs  join raw_file_match2 rfm on "
                                  u"bs.songid=rfm.songid  join "
                                  u"file_report_aggregate fra on rfm.filename=fra.filename  where 0 order by "
                                  u"fra.filename, fra.checksum ",
                                  u" select bs.songid,fra.* from  booksong bs  join raw_file_match2 rfm on "
                                  u"bs.songid=rfm.songid  join "
                                  u"file_report_aggregate fra on rfm.filename=fra.filename  where "
                                  u"(bs.bookid=1) and (bs.songid=11) or "
                                  u"(bs.bookid=2) and (bs.songid=12) order by fra.filename, fra.checksum "}));
}

// When every pair names the same book, the condition shrinks to one book test and an "in" list.
TEST_F(TarnCatalogue, FileReportPairsOfOneBookAskForItsSongsInOneList) {
  MasterLink.Execute(
      "CREATE TABLE file_report_aggregate (filename VARCHAR(255), checksum VARCHAR(64), corrupt INT)");
  MasterLink.Execute("INSERT INTO file_report_aggregate VALUES ('a', '1', 1), ('b', '2', 0), ('c', '3', 1)");
  MasterLink.Execute("CREATE TABLE booksong (bookid BIGINT, songid BIGINT)");
  MasterLink.Execute("CREATE TABLE raw_file_match2 (filename VARCHAR(255), songid BIGINT)");
  MasterLink.Execute("INSERT INTO booksong VALUES (1, 10), (1, 11), (2, 12)");
  MasterLink.Execute("INSERT INTO raw_file_match2 VALUES ('a', 10), ('b', 11), ('c', 12)");
  // The same rows as the pairs would give: song 12 is not in book 1.
  IPtr<IHolder<TSERowSet>> rows = Tarn->GetFileReports(std::vector<Int64>{1, 1, 1}, {12, 11, 10});
  ASSERT_EQ(rows->o()->GetRowCount(), 2);
  // The songs were asked for as 12, 11, 10, and the list keeps that order, but the rows come
  // sorted by file name: song 10 gives a, song 11 gives b.
  EXPECT_EQ(rows->o()->GetValuesByFieldName_Str(u"filename", 0), u"a");
  EXPECT_EQ(rows->o()->GetValuesByFieldName_Str(u"filename", 1), u"b");
  ASSERT_EQ(Statements(u"file_report_aggregate").size(), 1u);
  EXPECT_TRUE(Statements(u"file_report_aggregate")[0].ends_with(
      u"where (bs.bookid=1) and (bs.songid in (12,11,10)) order by fra.filename, fra.checksum "));
}

TEST_F(TarnCatalogue, UnfilingMarksTheMatchAsDecidedByAPerson) {
  MasterLink.Execute("CREATE TABLE raw_book_file (bookid BIGINT, paramfileid BIGINT, filename VARCHAR(255))");
  MasterLink.Execute("CREATE TABLE raw_file_match2 (filename VARCHAR(255), human INT, certainty DOUBLE)");
  MasterLink.Execute("INSERT INTO raw_book_file VALUES (1, 50, 'x.zip'), (1, 51, 'y.zip'), (2, 50, 'x.zip')");
  MasterLink.Execute("INSERT INTO raw_file_match2 VALUES ('x.zip', 0, 0.9), ('y.zip', 0, 0.8)");
  // With no file name given, the method has to look it up in raw_book_file, and must do so before
  // it deletes the row that holds it.
  Tarn->UnfileSong(1, 0, 50, u"");
  EXPECT_EQ(Statements(u"select filename from raw_book_file").size(), 1u);
  // Without clearing, the look-up of the first call would still be counted when the second is
  // checked to make none.
  Server.ClearRequests();
  Tarn->UnfileSong(1, 0, 51, u"y.zip");
  EXPECT_TRUE(Statements(u"select filename from raw_book_file").empty());
  // Book 2 also files item 50, and its row must stay: the delete goes by book and file id
  // together.
  EXPECT_EQ(Cell(MasterLink, "SELECT GROUP_CONCAT(CONCAT(bookid, ':', paramfileid)) FROM raw_book_file"),
            "2:50");
  // Each cell joins name, human and certainty, so "x.zip1-1" reads as human 1 and certainty -1.
  // The match is kept and marked, not deleted.
  EXPECT_EQ(Cell(MasterLink,
                 "SELECT GROUP_CONCAT(CONCAT(filename, human, certainty) ORDER BY filename) FROM "
                 "raw_file_match2"),
            "x.zip1-1,y.zip1-1");
}

// A slip row holds only perfid and slipid, so singer and venue have to be resolved through
// liveperformer. Slip 11 exists for two singers to show that the slip number alone does not select
// the row.
TEST_F(TarnCatalogue, DeletingASlipTouchesOnlyThatSingersSlipAtThatVenue) {
  MasterLink.Execute("CREATE TABLE liveperformer (perfid BIGINT, userid BIGINT, venueid BIGINT)");
  MasterLink.Execute("CREATE TABLE liveperformersong (perfid BIGINT, slipid BIGINT)");
  MasterLink.Execute("INSERT INTO liveperformer VALUES (1, 7, 3), (2, 8, 3)");
  MasterLink.Execute("INSERT INTO liveperformersong VALUES (1, 11), (1, 12), (2, 11)");
  Tarn->DeleteSlip(3, 7, 11);
  // User 7 has no performer row at venue 4, so this call must delete nothing and 1:12 remains.
  Tarn->DeleteSlip(4, 7, 12);
  EXPECT_EQ(Cell(MasterLink,
                 "SELECT GROUP_CONCAT(CONCAT(perfid, ':', slipid) ORDER BY perfid, slipid) FROM "
                 "liveperformersong"),
            "1:12,2:11");
}

TEST_F(TarnCatalogue, ShorthandQueriesExpandThroughTheRegisteredJoins) {
  MasterLink.Execute("INSERT INTO song (songid, name) VALUES (1, 'One'), (2, 'Two')");
  MasterLink.Execute("CREATE TABLE raw_file (filename VARCHAR(99), songid BIGINT)");
  MasterLink.Execute("CREATE TABLE filings (bookid BIGINT, songid BIGINT)");
  MasterLink.Execute("CREATE TABLE venue (venueid BIGINT, name VARCHAR(99))");
  MasterLink.Execute("CREATE TABLE secret (venueid BIGINT, token VARCHAR(99))");
  MasterLink.Execute("INSERT INTO raw_file VALUES ('a.zip', 2)");
  MasterLink.Execute("INSERT INTO filings VALUES (4, 1)");
  MasterLink.Execute("INSERT INTO venue VALUES (3, 'Bar')");
  MasterLink.Execute("INSERT INTO secret VALUES (3, 'k')");
  TDBHolder db = Tarn->NeedDBH(nrBookBuilding, 20);
  EXPECT_EQ(db->o()->FunctionQuery(u"!SELECT song.name\nFROM raw_file>song\nWHERE raw_file.filename='a.zip'",
                                   UnicodeString()),
            u"Two");
  EXPECT_EQ(db->o()->FunctionQuery(u"!SELECT song.name\nFROM filings>song\nWHERE filings.bookid=4",
                                   UnicodeString()),
            u"One");
  EXPECT_EQ(db->o()->FunctionQuery(u"!SELECT venue.name\nFROM secret>venue", UnicodeString()), u"Bar");
  // One-way pairs: artist>feata and feata>artist join on different columns.
  TOwned<TDBJoinDictionary> d(Tarn->NeedDictionary());
  EXPECT_EQ(d->FindJoin(u"roke2", u"artist", u"feata"), u"(artist.artistid=feata.artistid)");
  EXPECT_EQ(d->FindJoin(u"roke2", u"feata", u"artist"), u"(feata.fartistid=artist.artistid)");
  // Asked from venuestatus to venue, the dictionary returns a condition written with venue first.
  // The order inside the condition need not follow the order of the request.
  EXPECT_EQ(d->FindJoin(u"roke2", u"venuestatus", u"venue"), u"(venue.venueid=venuestatus.venueid)");
}

// Eight tables are created here and song comes from the fixture, which makes nine.
TEST_F(TarnCatalogue, TheNewestRecordIsTheLargestDtfOfTheNineTables) {
  for (const char* t :
       {"booksong", "filings", "raw_book", "feat", "raw_book_file", "raw_file", "raw_file_match2", "artist"})
    MasterLink.Execute(std::string("CREATE TABLE ") + t + " (dtf DOUBLE)");
  MasterLink.Execute("INSERT INTO song (songid, dtf) VALUES (1, 46000.25)");
  // The largest value sits in feat, above the 46000.25 in song, so a read of song alone would
  // fail. The other seven tables are empty and must not disturb the maximum.
  MasterLink.Execute("INSERT INTO feat VALUES (46001.5), (45000)");
  EXPECT_DOUBLE_EQ(Tarn->GetNewestRecord(), 46001.5);
  // One table that cannot be read: the error reaches the caller once every read has ended.
  MasterLink.Execute("DROP TABLE raw_file");
  EXPECT_THROW(Tarn->GetNewestRecord(), Exception);
}

}  // namespace
}  // namespace zp::test

namespace zp::test {
namespace {

// The live row set over the column store, through the stand-in's rewriter.
TEST_F(TarnCatalogue, ALiveRowSetWritesItsChangesToTheColumnStore) {
  TDBHolder ch = Tarn->NeedCH_DBH(nrBookBuilding, 0);
  // song_n is the local table that stores the rows, and song is the distributed table over it. The
  // live row set reads through song but writes to song_n on the cluster, as WriteTarget shows
  // below.
  ch->o()->WriteQuery(
      u"create table if not exists song_n on cluster sar (chdate Date, dtf Float64, shard UInt64, songid "
      u"Int64, "
      u"name String) ENGINE = ReplacingMergeTree(dtf) ORDER BY songid");
  ch->o()->WriteQuery(
      u"create table if not exists song on cluster sar (chdate Date, dtf Float64, shard UInt64, songid "
      u"Int64, "
      u"name String) ENGINE = Distributed('sar', 'roke', 'song_n', shard)");
  CHLink.Execute(
      "INSERT INTO song_n VALUES ('2026-01-01', 1, 1, 1, 'One'), ('2026-01-01', 1, 2, 2, "
      "'~LIVE row set test marker 2~'), ('2026-01-01', 1, 3, 3, 'Three')");
  // The arguments are table, key column and filter. The filter leaves songs 1 and 2, so song 3
  // takes no part in the edit.
  IPtr<IHolder<TLiveRowset_Clickhouse>> live = Tarn->NeedLiveRS(u"song", u"songid", u"songid<3");
  EXPECT_EQ(live->o()->WriteTarget, u"song_n on cluster sar ");
  ASSERT_EQ(live->o()->O()->GetRowCount(), 2);
  // The new name stays in the row set until Commit, which writes it to song_n.
  live->o()->O()->SetValuesByFieldName(u"name", 0, Variant(UnicodeString(u"Uno")));
  live->o()->Commit();
  EXPECT_EQ(Cell(CHLink, "SELECT name FROM song_n WHERE songid=1"), "Uno");
  // The diagnostic removes the marker songs and waits its 30 s on the injected sleeper.
  std::vector<UnicodeString> logged;
  Tarn->OnLog = [&](const UnicodeString& s) { logged.push_back(s); };
  Tarn->TestLiveDataset();
  // Song 2 carried the marker text and is gone; songs 1 and 3 show that the clean-up goes by the
  // marker.
  EXPECT_EQ(Cell(CHLink, "SELECT GROUP_CONCAT(songid ORDER BY songid) FROM song_n"), "1,3");
  ASSERT_EQ(logged.size(), 1u);
  EXPECT_TRUE(logged[0].starts_with(u"scanned in "));
  EXPECT_EQ(Sleeps, std::vector<Int64>{30000});
}

}  // namespace
}  // namespace zp::test
