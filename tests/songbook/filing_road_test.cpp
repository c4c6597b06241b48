// The filing road on a database the schema upgrade built: a transcribed list recorded for a book and
// filed by the batch (statuses, filings, book songs, the catalogue's spelling of an artist, nothing filed
// twice), entries listed several times, featured artists of a "|" name, and marking a link bad.
#include <gtest/gtest.h>

#include "foundation/strings/string_list.h"
#include "service_fixture.h"
#include "songbook/ingest/raw_book.h"
#include "songbook/ingest/song_push.h"

namespace zp::test {
namespace {

class FilingRoad : public ServiceFixture {
 protected:
  std::string B(Int64 book) { return std::to_string(book); }
};

TEST_F(FilingRoad, ATranscribedListIsFiledOnceUnderTheCataloguesSpelling) {
  MasterLink.Execute("INSERT INTO artist (artistid, name, verified) VALUES (8700001, 'Fr Harbor Lights', 1)");
  const Int64 book = NewBook();
  TStringList lines;
  for (const char16_t* l : {u"fr harbor lights", u"  Tide Song", u"  Night Ferry", u"  Tide Song",
                            u"Fr Mina Vale", u"  Glass Rooms", u"  Lanterns", u"  Late Bus", u"Fr Theo Crane",
                            u"  North Road", u"  Paper Moon", u"  Quiet Hour", u"  Salt Air"})
    lines.Add(l);
  ASSERT_TRUE(Q->PushTransFileToRawBook(&lines, book));
  ASSERT_EQ(Cell(MasterLink, "SELECT COUNT(*) FROM raw_book WHERE bookid=" + B(book)), "10");
  Q->LockProcessAllPendingRawBookRecords();
  // Every row filed: a status below 65536 and a filing.
  EXPECT_EQ(
      Cells("SELECT COUNT(*), SUM(i.impstat < 65536), SUM(f.impid IS NOT NULL) FROM raw_book rb LEFT JOIN "
            "impstatus i ON i.impid=rb.impid LEFT JOIN filings f ON f.impid=rb.impid WHERE rb.bookid=" +
            B(book)),
      "10|10|10");
  // Nine songs (the duplicate filed under the same song), each in the book.
  EXPECT_EQ(Cell(MasterLink, "SELECT COUNT(DISTINCT songid) FROM filings WHERE bookid=" + B(book)), "9");
  EXPECT_EQ(
      Cell(MasterLink, "SELECT COUNT(*) FROM booksong bs WHERE bs.bookid=" + B(book) +
                           " AND bs.songid IN (SELECT songid FROM filings WHERE bookid=" + B(book) + ")"),
      "9");
  // The artist of another letter case: filed under the catalogue's artist, with bit 8.
  EXPECT_EQ(
      Cells("SELECT s.artistid, BIT_OR(i.impstat) & 8 FROM raw_book rb JOIN impstatus i ON i.impid=rb.impid "
            "JOIN filings f ON f.impid=rb.impid JOIN song s ON s.songid=f.songid WHERE rb.bookid=" +
            B(book) + " AND rb.artist='fr harbor lights' GROUP BY s.artistid"),
      "8700001|8");
  EXPECT_EQ(Cell(MasterLink, "SELECT COUNT(*) FROM artist WHERE name='Fr Harbor Lights'"), "1");
  EXPECT_EQ(Cell(MasterLink, "SELECT COUNT(*) FROM artist WHERE name IN ('Fr Mina Vale', 'Fr Theo Crane')"),
            "2");
  // A second run files nothing; recording the list again adds no row.
  Server.ClearRequests();
  Q->LockProcessAllPendingRawBookRecords();
  EXPECT_TRUE(Statements(u"into filings").empty());
  EXPECT_TRUE(Statements(u"into impstatus").empty());
  EXPECT_TRUE(Q->PushTransFileToRawBook(&lines, book));
  EXPECT_EQ(Cell(MasterLink, "SELECT COUNT(*) FROM raw_book WHERE bookid=" + B(book)), "10");
}

// Three raw rows of one entry: one push, the two others get copies of its filing and status. A row
// rejected without a filing is not read again; one filed with status 1 but without a filing is.
TEST_F(FilingRoad, RepeatedEntriesArePushedOnceAndFinishedRowsAreNotReadAgain) {
  const Int64 book = NewBook();
  ASSERT_TRUE(Q->RecordRawBooks(book, [] {
    std::vector<TArtAndSong> l(3);
    for (auto& e : l) {
      e.Artist = u"Fr Triple";
      e.Song = u"Same Song";
    }
    return l;
  }()));
  Server.ClearRequests();
  EXPECT_EQ(Q->ProcessPendingRawBookRecords(book, u""), 3);
  EXPECT_EQ(Statements(u"insert into song values").size(), 1u);
  EXPECT_EQ(
      Cells("SELECT COUNT(*), COUNT(DISTINCT f.songid), SUM(f.importstatus=i.impstat) FROM raw_book rb JOIN "
            "filings f ON f.impid=rb.impid JOIN impstatus i ON i.impid=rb.impid WHERE rb.bookid=" +
            B(book)),
      "3|1|3");
  MasterLink.Execute("INSERT INTO raw_book VALUES (NOW(), 46000, " + B(book) + ", " + B(book) +
                     ", 'Fr Triple', 'Rejected', '', '', 8710001), (NOW(), 46000, " + B(book) + ", " +
                     B(book) + ", 'Fr Triple', 'Unfiled', '', '', 8710002)");
  MasterLink.Execute(
      "INSERT INTO impstatus VALUES (NOW(), 46000, 8710001, 8710001, 262144), (NOW(), 46000, 8710002, "
      "8710002, 1)");
  EXPECT_EQ(Q->ProcessPendingRawBookRecords(book, u""), 1);
  EXPECT_EQ(Cells("SELECT impid FROM filings WHERE impid IN (8710001, 8710002)"), "8710002");
  EXPECT_EQ(Q->ProcessPendingRawBookRecords(book, u""), 0);
}

TEST_F(FilingRoad, ABarredArtistNameFilesUnderTheFirstWithTheOthersFeatured) {
  const Int64 book = NewBook();
  MasterLink.Execute("INSERT INTO raw_book VALUES (NOW(), 46000, " + B(book) + ", " + B(book) +
                     ", 'Fr Ana|Fr Ben|Fr Cleo', 'Three Voices', '', '', 8720001)");
  Q->PushSingleSPR(false, book, 8720001, u"Fr Ana|Fr Ben|Fr Cleo", u"Three Voices");
  const std::string ids =
      Cells("SELECT artistid FROM artist WHERE name IN ('Fr Ana','Fr Ben','Fr Cleo') ORDER BY name");
  ASSERT_EQ(std::count(ids.begin(), ids.end(), ';'), 2) << ids;
  const std::string ana = ids.substr(0, ids.find(';'));
  EXPECT_EQ(Cells("SELECT s.artistid=" + ana +
                  ", s.featnames FROM filings f JOIN song s ON s.songid=f.songid WHERE "
                  "f.impid=8720001"),
            "1|Fr Ben,Fr Cleo");
  EXPECT_EQ(Cells("SELECT a.name, f.ranking, f.relation FROM filings fi JOIN feat f ON f.songid=fi.songid "
                  "JOIN artist a "
                  "ON a.artistid=f.artistid WHERE fi.impid=8720001 ORDER BY f.ranking"),
            "Fr Ana|0|ft;Fr Ben|1|ft;Fr Cleo|2|ft");
}

// Marking a good link bad turns it bad (one link per song and artist); the summary follows the links.
TEST_F(FilingRoad, MarkingALinkBadTurnsTheGoodLinkAndTheSummaryFollows) {
  MasterLink.Execute(
      "INSERT INTO artist (artistid, name, verified) VALUES (8730001, 'Fr Host', 1), (8730002, 'Fr "
      "Guest', 1), (8730003, 'Fr Other', 1)");
  const Int64 song = Q->AddSongToArtist(8730001, u"Fr Duet");
  Q->AddFeaturedArtist(song, 8730002, 1, u"ft", false);
  Q->AddFeaturedArtist(song, 8730003, 2, u"ft", false);
  EXPECT_EQ(Cells("SELECT featnames, featids FROM song WHERE songid=" + std::to_string(song)),
            "Fr Guest&Fr Other|8730002,8730003");
  Q->MarkFeatBad(song, 8730002);
  EXPECT_EQ(Cells("SELECT artistid, ranking, badfeat, relation FROM feat WHERE songid=" +
                  std::to_string(song) + " ORDER BY artistid"),
            "8730002|-1|1|aka;8730003|2|0|ft");
  EXPECT_EQ(Cells("SELECT featnames, featids FROM song WHERE songid=" + std::to_string(song)),
            "Fr Other|8730003");
  // The same mark again writes nothing.
  Server.ClearRequests();
  Q->MarkFeatBad(song, 8730002);
  EXPECT_TRUE(Statements(u"feat values").empty());
  EXPECT_TRUE(Statements(u"update feat").empty());
}

}  // namespace
}  // namespace zp::test
