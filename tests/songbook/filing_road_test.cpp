// The filing road on a database the schema upgrade built: a transcribed list recorded for a book and
// filed by the batch (statuses, filings, book songs, the catalogue's spelling of an artist, nothing filed
// twice), entries listed several times, featured artists of a "|" name, and marking a link bad.
#include <gtest/gtest.h>

#include "data/backend/name_helpers.h"
#include "foundation/strings/string_list.h"
#include "service_fixture.h"
#include "songbook/ingest/raw_book.h"
#include "songbook/ingest/song_push.h"

namespace zp::test {
namespace {

// How the filing batch's read of pending rows begins.
constexpr const char16_t* kBatchRead = u"select rb.bookid, rb.artist, rb.song, rb.impid from raw_book rb";

class FilingRoad : public LoggedServiceFixture {
 protected:
  std::string B(Int64 book) { return std::to_string(book); }
  void Raw(Int64 book, const std::string& artist, const std::string& song, Int64 impid) {
    MasterLink.Execute("INSERT INTO raw_book VALUES (NOW(), 46000, " + B(book) + ", " + B(book) + ", " +
                       MasterLink.Literal(artist) + ", " + MasterLink.Literal(song) + ", '', '', " +
                       std::to_string(impid) + ")");
  }
  static TSongPushRec Rec(Int64 book, Int64 impid, const UnicodeString& artist, const UnicodeString& song,
                          const UnicodeString& corrected) {
    TSongPushRec r;
    r.BookID = book;
    r.ImpID = impid;
    r.RawArtist = r.Artist = artist;
    r.RawSong = r.Song = song;
    r.CorrectedArtist = corrected;
    return r;
  }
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
  // All good links to other artists, any ranking or verification, in one statement; none gives NULL.
  const Int64 solo = Q->AddSongToArtist(8730001, u"Fr Solo");
  Q->FixMissingFeats();
  Q->PopulateMissingFeats();
  EXPECT_EQ(
      Cells("SELECT songid=" + std::to_string(song) + ", featnames, featids FROM song WHERE songid IN (" +
            std::to_string(song) + "," + std::to_string(solo) + ") ORDER BY songid=" + std::to_string(song)),
      "0|NULL|NULL;1|Fr Other|8730003");
  // A song whose main artist changed loses its main-artist link to the old one.
  MasterLink.Execute("UPDATE song SET artistid=8730003 WHERE songid=" + std::to_string(solo));
  Q->PopulateMissingFeat(solo);
  EXPECT_EQ(Cells("SELECT COUNT(*) FROM feat WHERE songid=" + std::to_string(solo)), "0");
  // The same mark again writes nothing.
  Server.ClearRequests();
  Q->MarkFeatBad(song, 8730002);
  EXPECT_TRUE(Statements(u"feat values").empty());
  EXPECT_TRUE(Statements(u"update feat").empty());
}

// The push, record by record: an artist that corrects to nothing, a new song of two books, the completion
// of a title wrapped onto the next line, and the refiling upsert.
TEST_F(FilingRoad, PushedRecordsFileAsTheirGroupAndCatalogueSay) {
  const Int64 a = NewBook(), b = NewBook();
  MasterLink.Execute("INSERT INTO artist (artistid, name) VALUES (8750001, 'Fr Wrapper')");
  const Int64 whole = Q->AddSongToArtist(8750001, u"Long Road Home");
  const Int64 other = Q->AddSongToArtist(8750001, u"Another Tune");
  // No artist: rejected with 0x80000, no filing.
  Q->PushSPRsToDB(false, {Rec(a, 8750101, u"   ", u"Lost", u"")}, false);
  EXPECT_EQ(Cells("SELECT impstat FROM impstatus WHERE impid=8750101"), "524288");
  EXPECT_EQ(Cells("SELECT COUNT(*) FROM filings WHERE impid=8750101"), "0");
  // One new song for two books: one song row, a filing and a book song for each.
  Server.ClearRequests();
  Q->PushSPRsToDB(false,
                  {Rec(a, 8750102, u"Fr Wrapper", u"Shared Tune", u"Fr Wrapper"),
                   Rec(b, 8750103, u"Fr Wrapper", u"Shared Tune", u"Fr Wrapper")},
                  false);
  EXPECT_EQ(Statements(u"insert into song values").size(), 1u);
  EXPECT_EQ(Cells("SELECT COUNT(DISTINCT f.songid), COUNT(*), SUM(bs.bookid=f.bookid) FROM filings f JOIN "
                  "booksong bs ON "
                  "bs.songid=f.songid AND bs.bookid=f.bookid WHERE f.impid IN (8750102, 8750103)"),
            "1|2|2");
  // "Long Road" and "Home", neither a song: both filed under the whole title.
  Q->PushSPRsToDB(false,
                  {Rec(a, 8750104, u"Fr Wrapper", u"Long Road", u"Fr Wrapper"),
                   Rec(a, 8750105, u"Fr Wrapper", u"Home", u"Fr Wrapper")},
                  false);
  EXPECT_EQ(Cells("SELECT impid, songid FROM filings WHERE impid IN (8750104, 8750105) ORDER BY impid"),
            "8750104|" + std::to_string(whole) + ";8750105|" + std::to_string(whole));
  // The refiling upsert replaces the filing of the same import id; the plain push leaves it.
  Q->PushSPRsToDB(false, {Rec(a, 8750102, u"Fr Wrapper", u"Another Tune", u"Fr Wrapper")}, false);
  EXPECT_EQ(Cells("SELECT songid=" + std::to_string(other) + " FROM filings WHERE impid=8750102"), "0");
  Q->PushSPRsToDB(false, {Rec(a, 8750102, u"Fr Wrapper", u"Another Tune", u"Fr Wrapper")}, true);
  EXPECT_EQ(Cells("SELECT songid=" + std::to_string(other) + ", song FROM filings WHERE impid=8750102"),
            "1|Another Tune");
}

// An artist group's new songs go out as one insert and its known songs' links are read once: a known song
// keeps the link it had and gains the missing ones, the new songs get every name of the group.
TEST_F(FilingRoad, AGroupAddsItsSongsAndReadsItsLinksInOneStatementEach) {
  const Int64 book = NewBook();
  MasterLink.Execute(
      "INSERT INTO artist (artistid, name) VALUES (8780001, 'Fr Lead'), (8780002, 'Fr Mate'), (8780003, "
      "'Fr Third')");
  const Int64 known = Q->AddSongToArtist(8780001, u"Known Duet");
  Q->AddFeaturedArtist(known, 8780002, 5, u"ft", false);
  Server.ClearRequests();
  const UnicodeString group = u"Fr Lead|Fr Mate|Fr Third";
  Q->PushSPRsToDB(
      false,
      {Rec(book, 8780101, group, u"Known Duet", group), Rec(book, 8780102, group, u"Fresh One", group),
       Rec(book, 8780103, group, u"Fresh Two", group), Rec(book, 8780104, group, u"Known Duet", group)},
      false);
  EXPECT_EQ(Statements(u"insert into song values").size(), 1u);
  EXPECT_EQ(Statements(u"from feat join artist a on feat.artistid=a.artistid where songid in").size(), 1u);
  EXPECT_EQ(
      Cells("SELECT fi.impid, fi.songid=" + std::to_string(known) +
            ", COUNT(*), SUM(f.ranking) FROM filings fi JOIN feat f ON f.songid=fi.songid WHERE fi.impid "
            "BETWEEN 8780101 AND 8780104 GROUP BY fi.impid ORDER BY fi.impid"),
      "8780101|1|3|7;8780102|0|3|3;8780103|0|3|3;8780104|1|3|7");
}

// The batch's corrections of its artist runs are the push's: each name is corrected, and looked up in
// the catalogue, once less than the two resolutions of the push would ask; the entries still file under
// the corrected name with the corrected bit, the plain name without it.
TEST_F(FilingRoad, ABatchCorrectsEachArtistNameOnceAndFilesUnderTheCorrection) {
  const Int64 book = NewBook();
  Q->SubmitCorrection(0, u"artist", u"Fr Once Old", u"Fr Once New", false, false,
                      static_cast<Byte>(cfApproved));
  Q->LoadCorrectionsSynchronous();
  Raw(book, "Fr Once Old", "Memo Alpha", 8799101);
  Raw(book, "Fr Once Old", "Memo Beta", 8799102);
  Raw(book, "Fr Plain Name", "Memo Gamma", 8799103);
  Server.ClearRequests();
  Q->ProcessAllPendingRawBookRecords(book, u"");
  EXPECT_EQ(Cells("SELECT f.song, a.name, i.impstat & 2 FROM filings f JOIN song s ON s.songid=f.songid JOIN "
                  "artist a ON a.artistid=s.artistid JOIN impstatus i ON i.impid=f.impid WHERE f.bookid=" +
                  B(book) + " ORDER BY f.song"),
            "Memo Alpha|Fr Once New|2;Memo Beta|Fr Once New|2;Memo Gamma|Fr Plain Name|0");
  struct TCase {
    const char16_t* Name;
    size_t LookUps;
  };
  // The corrected name: once by the batch (for the raw name), once by the push (the corrected name's own
  // correction); the plain name once (the push takes the batch's). Before, three times each.
  for (const TCase& c : {TCase{u"Fr Once New", 2}, TCase{u"Fr Plain Name", 1}}) {
    SCOPED_TRACE(StringToUTF8(c.Name));
    EXPECT_EQ(Statements(u"artistid from artist where name='" + UnicodeString(c.Name) + u"'").size(),
              c.LookUps);
  }
}

// A slice's names corrected at once (two queries: the artists of the corrected names, their "aka" links)
// come out as GetCorrectedArtist gives them one by one, and the memo then answers without asking again.
TEST_F(FilingRoad, NamesCorrectedAtOnceAreTheNamesCorrectedOneByOne) {
  MasterLink.Execute(
      "INSERT INTO artist (artistid, name, verified) VALUES (8793001, 'Fr Main Act', 1), "
      "(8793002, 'Fr Side Name', 1), (8793003, 'Fr Lone Act', 1)");
  MasterLink.Execute("INSERT INTO feata (artistid, fartistid, relation) VALUES (8793001, 8793002, 'aka')");
  Q->SubmitCorrection(0, u"artist", u"Fr Old Side", u"Fr Side Name", false, false,
                      static_cast<Byte>(cfApproved));
  Q->LoadCorrectionsSynchronous();
  // An alias, the same in another letter case, a name corrected to the alias, an artist without a
  // link, one the catalogue lacks, the main artist, a name twice.
  const std::vector<UnicodeString> names = {u"Fr Side Name", u"fr side name", u"Fr Old Side", u"Fr Lone Act",
                                            u"Fr Nobody",    u"Fr Main Act",  u"Fr Side Name"};
  std::vector<UnicodeString> oneByOne;
  for (const UnicodeString& n : names) oneByOne.push_back(Q->GetCorrectedArtist(n));
  EXPECT_EQ(StringToUTF8(oneByOne[2]), "Fr Main Act");
  TCorrectedArtistMemo memo;
  Server.ClearRequests();
  TCorrectedArtistMemo::CorrectAll(*Q, names);
  for (size_t i = 0; i < names.size(); ++i)
    EXPECT_EQ(StringToUTF8(TCorrectedArtistMemo::CorrectedArtist(*Q, names[i])), StringToUTF8(oneByOne[i]))
        << StringToUTF8(names[i]);
  EXPECT_EQ(Statements(u"artist").size(), 2u);
}

// A slice of several artist groups goes out as one statement per table. Should the songs' insert fail,
// they go one by one: the group whose song cannot be added keeps its rows pending, the others are filed.
TEST_F(FilingRoad, ASliceOfGroupsIsWrittenOneStatementPerTableAndAFailingGroupStaysPending) {
  const Int64 book = NewBook();
  MasterLink.Execute(
      "INSERT INTO artist (artistid, name, verified) VALUES (8790001, 'Fr Ghost', 1), (8790002, 'Fr "
      "Solid', 1)");
  Q->UseMemoryLookups = true;
  Q->NeedSongAndArtistStats();
  Q->NeedMasterArtistList();
  MasterLink.Execute("DELETE FROM artist WHERE artistid=8790001");
  const auto push = [&](Int64 first) {
    Server.ClearRequests();
    Q->PushSPRsToDB(false,
                    {Rec(book, first, u"Fr Alpha New", u"A One", u"Fr Alpha New"),
                     Rec(book, first + 1, u"Fr Alpha New", u"A Two", u"Fr Alpha New"),
                     Rec(book, first + 2, u"Fr Beta New", u"B One", u"Fr Beta New"),
                     Rec(book, first + 3, u"Fr Ghost", u"G One", u"Fr Ghost"),
                     Rec(book, first + 4, u"Fr Solid", u"S One", u"Fr Solid")},
                    false);
  };
  push(8790101);
  EXPECT_EQ(Statements(u"insert into artist values").size(), 1u);
  for (const char16_t* table : {u"into booksong", u"into filings", u"into impstatus"})
    EXPECT_EQ(Statements(table).size(), 1u) << StringToUTF8(table);
  // The slice's insert, then one for each song up to the ghost's (its group stops there), then the last.
  EXPECT_EQ(Statements(u"insert into song values").size(), 6u);
  EXPECT_TRUE(LoggedLine(u"Error pushing: "));
  EXPECT_EQ(
      Cells("SELECT rb.impid, f.impid IS NOT NULL, COALESCE(i.impstat, 0) > 0 FROM (SELECT 8790101 AS "
            "impid UNION SELECT 8790103 UNION SELECT 8790104 UNION SELECT 8790105) rb LEFT JOIN filings f "
            "ON f.impid=rb.impid LEFT JOIN impstatus i ON i.impid=rb.impid ORDER BY rb.impid"),
      "8790101|1|1;8790103|1|1;8790104|0|0;8790105|1|1");
  EXPECT_EQ(Cells("SELECT COUNT(*) FROM artist WHERE name IN ('Fr Alpha New', 'Fr Beta New')"), "2");
  // Every insert succeeding: one of each.
  MasterLink.Execute("INSERT INTO artist (artistid, name, verified) VALUES (8790001, 'Fr Ghost', 1)");
  push(8790201);
  EXPECT_EQ(Statements(u"insert into song values").size(), 1u);
  EXPECT_EQ(Cells("SELECT COUNT(*) FROM filings WHERE impid BETWEEN 8790201 AND 8790205"), "5");
}

// Two raw spellings of one new artist in one slice: the second group finds the artist and the song the
// first added, though neither is written yet.
TEST_F(FilingRoad, TwoSpellingsOfANewArtistInOneSliceShareItsArtistAndSongs) {
  const Int64 book = NewBook();
  Q->UseMemoryLookups = true;
  Q->NeedSongAndArtistStats();
  Q->PushSPRsToDB(false,
                  {Rec(book, 8791101, u"Fr Twin Star", u"Double Song", u"Fr Twin Star"),
                   Rec(book, 8791102, u"fr twin star", u"Double Song", u"fr twin star")},
                  false);
  EXPECT_EQ(Cells("SELECT COUNT(*) FROM artist WHERE name='Fr Twin Star'"), "1");
  EXPECT_EQ(
      Cells("SELECT COUNT(DISTINCT f.songid), COUNT(*), COUNT(s.songid) FROM filings f LEFT JOIN song s "
            "ON s.songid=f.songid WHERE f.impid IN (8791101, 8791102)"),
      "1|2|2");
}

// A book's batches go on from where the one before stopped; once at the end, one batch from the start
// reads what is still pending before (here a row whose push fails), and the loop ends.
TEST_F(FilingRoad, ABooksBatchesGoOnFromTheLastRowReadAndEndWithOneFromTheStart) {
  const Int64 book = NewBook();
  MasterLink.Execute("INSERT INTO artist (artistid, name, verified) VALUES (8792001, 'Aq Ghost', 1)");
  Q->UseMemoryLookups = true;
  Q->NeedSongAndArtistStats();
  Q->NeedMasterArtistList();
  MasterLink.Execute("DELETE FROM artist WHERE artistid=8792001");
  Raw(book, "Aq Ghost", "Haunt", 8792101);
  std::vector<TArtAndSong> list(1100);
  for (size_t i = 0; i < list.size(); ++i) {
    list[i].Artist = u"Fr Walker " + IntToStr(static_cast<Int64>(i % 30));
    list[i].Song = u"Step " + IntToStr(static_cast<Int64>(i));
  }
  ASSERT_TRUE(Q->RecordRawBooks(book, list));
  Server.ClearRequests();
  Q->ProcessAllPendingRawBookRecords(book, u"");
  EXPECT_EQ(Cells("SELECT COUNT(*), SUM(f.impid IS NOT NULL) FROM raw_book rb LEFT JOIN filings f ON "
                  "f.impid=rb.impid WHERE rb.bookid=" +
                  B(book)),
            "1101|1100");
  const std::vector<UnicodeString> q = Statements(kBatchRead);
  std::vector<bool> fromStart;
  for (const UnicodeString& s : q) fromStart.push_back(s.find(u"(rb.artist) > (") == UnicodeString::npos);
  // From the start, on from there (two slices and the end), from the start again (the ghost's row alone),
  // on from the ghost's row (up to the row twice a batch on, then, with only the ghost's row pending
  // below it, without that bound): the same row as the batch before, so the loop ends.
  EXPECT_EQ(fromStart, (std::vector<bool>{true, false, false, false, true, false, false})) << q.size();
  ASSERT_EQ(q.size(), 7u);
  for (size_t k : {5u, 6u})
    EXPECT_NE(q[k].find(u"(rb.artist) > ('Aq Ghost')"), UnicodeString::npos) << StringToUTF8(q[k]);
  EXPECT_NE(q[5].find(u"(rb.artist) < ("), UnicodeString::npos) << StringToUTF8(q[5]);
  EXPECT_EQ(q[6].find(u"(rb.artist) < ("), UnicodeString::npos) << StringToUTF8(q[6]);
  EXPECT_TRUE(LoggedLine(u"the batch read the same 1 pending rows as the one before"));
}

// A resumed batch reads up to the raw row twice a batch on; should fewer rows than a batch be pending up
// to there (rows filed ahead), it reads on from the same point without that bound. Either way each batch
// holds the next 500 pending rows and the book is filed whole. Each read: "S" from the start, "B" bounded,
// "U" not, with the artist it resumes after.
TEST_F(FilingRoad, AResumedBatchReadsUpToABoundOnlyWhenABatchIsPendingBelowIt) {
  struct TCase {
    const char* Name;
    const char16_t* FiledAhead;
    std::vector<std::string> Reads;
  };
  const std::vector<TCase> cases = {
      {"nothing filed ahead", u"", {"S", "B 09", "U 19", "U 29", "U 31", "S"}},
      {"artists 10-19 filed ahead", u"Fr Bound 1", {"S", "B 09", "U 09", "U 29", "U 31", "S"}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const Int64 book = NewBook();
    std::vector<TArtAndSong> list(1600);
    for (size_t i = 0; i < list.size(); ++i) {
      const Int64 a = static_cast<Int64>(i / 50);
      list[i].Artist = UnicodeString(u"Fr Bound ") + (a < 10 ? u"0" : u"") + IntToStr(a);
      list[i].Song = u"Stride " + IntToStr(static_cast<Int64>(1000 + i));
    }
    ASSERT_TRUE(Q->RecordRawBooks(book, list));
    if (*c.FiledAhead) Q->ProcessAllPendingRawBookRecords(book, c.FiledAhead);
    Server.ClearRequests();
    Q->ProcessAllPendingRawBookRecords(book, u"");
    EXPECT_EQ(Cells("SELECT COUNT(*), SUM(f.impid IS NOT NULL) FROM raw_book rb LEFT JOIN filings f ON "
                    "f.impid=rb.impid WHERE rb.bookid=" +
                    B(book)),
              "1600|1600");
    std::vector<std::string> reads;
    for (const UnicodeString& s : Statements(kBatchRead)) {
      const size_t at = s.find(u"(rb.artist) > ('Fr Bound ");
      if (at == UnicodeString::npos) {
        reads.push_back("S");
        continue;
      }
      const bool bounded = s.find(u"(rb.artist) < (") != UnicodeString::npos;
      reads.push_back((bounded ? "B " : "U ") + StringToUTF8(s.substr(at + 25, 2)));
    }
    EXPECT_EQ(reads, c.Reads);
  }
}

// The artist filter: "{}" and a name select by the name's letter clusters, other texts by prefix; book 0
// reads across all books.
TEST_F(FilingRoad, FiltersSelectArtistsByClustersOrPrefix) {
  Server.ClearRequests();
  Q->ProcessPendingRawBookRecords(0, u"zq");
  Q->ProcessPendingRawBookRecords(NewBook(), u"{}Harbor");
  const std::vector<UnicodeString> q = Statements(kBatchRead);
  ASSERT_EQ(q.size(), 2u);
  EXPECT_NE(q[0].find(u" and ((rb.artist) like ('zq%')) "), UnicodeString::npos) << StringToUTF8(q[0]);
  EXPECT_EQ(q[0].find(u"rb.bookid ="), UnicodeString::npos);
  EXPECT_NE(q[1].find(u" and (" + CharClusterQuery(u"rb.artist", u"Harbor") + u") "), UnicodeString::npos)
      << StringToUTF8(q[1]);
  EXPECT_NE(q[1].find(u" and rb.bookid = "), UnicodeString::npos);
}

// A book of more than 1000 pending rows files in prefix partitions under the lease its run holds.
TEST_F(FilingRoad, ALargeBookFilesInPartitionsUnderItsLease) {
  const Int64 book = NewBook();
  std::vector<TArtAndSong> list(1100);
  const char16_t* initials = u"abcdefghijklmnopqrstuvwxyz0123456789";
  for (size_t i = 0; i < list.size(); ++i) {
    list[i].Artist =
        UnicodeString(1, initials[i % 36]) + u"q Part Artist " + IntToStr(static_cast<Int64>(i % 40));
    list[i].Song = u"Part Song " + IntToStr(static_cast<Int64>(i));
  }
  ASSERT_TRUE(Q->RecordRawBooks(book, list));
  Server.ClearRequests();
  Q->LockProcessAllPendingRawBookRecords();
  EXPECT_EQ(Cells("SELECT COUNT(*), SUM(f.impid IS NOT NULL) FROM raw_book rb LEFT JOIN filings f ON "
                  "f.impid=rb.impid "
                  "WHERE rb.bookid=" +
                  B(book)),
            "1100|1100");
  EXPECT_FALSE(LoggedLine(u"could not get lock lease"));
  // The partitions did the filing: the whole-book pass after them found nothing.
  EXPECT_FALSE(Statements(u" and ((rb.artist) like ('aq%')) ").empty());
  EXPECT_TRUE(LoggedLine(u"processed 0 pending records for book=" + IntToStr(book) + u" where artist like "));
}

// With the look-ups in memory, an artist that a push added is found by the next push although the name
// statistics do not know it yet.
TEST_F(FilingRoad, AnArtistAddedEarlierInTheRunIsNotAddedAgain) {
  const Int64 book = NewBook();
  Q->UseMemoryLookups = true;
  Q->NeedSongAndArtistStats();
  for (Int64 impid : {8770101, 8770102})
    Q->PushSPRsToDB(false, {Rec(book, impid, u"Fr Newcomer", u"Tune " + IntToStr(impid), u"Fr Newcomer")},
                    false);
  EXPECT_EQ(Cells("SELECT COUNT(*) FROM artist WHERE name='Fr Newcomer'"), "1");
  EXPECT_EQ(Cells("SELECT COUNT(DISTINCT s.artistid) FROM filings f JOIN song s ON s.songid=f.songid WHERE "
                  "f.impid IN "
                  "(8770101, 8770102)"),
            "1");
}

// Rows the push cannot file (here: the artist it finds in its memory is gone from the catalogue, so the
// song insert fails) stay pending; the book's loop ends once a batch reads the same rows again.
TEST_F(FilingRoad, ABatchThatMakesNoProgressEndsTheBooksLoop) {
  const Int64 book = NewBook();
  MasterLink.Execute("INSERT INTO artist (artistid, name, verified) VALUES (8760001, 'Fr Ghost', 1)");
  Q->UseMemoryLookups = true;
  Q->NeedSongAndArtistStats();
  Q->NeedMasterArtistList();
  MasterLink.Execute("DELETE FROM artist WHERE artistid=8760001");
  Raw(book, "Fr Ghost", "Haunt", 8760101);
  Q->ProcessAllPendingRawBookRecords(book, u"");
  EXPECT_TRUE(LoggedLine(u"Error pushing: "));
  EXPECT_TRUE(LoggedLine(u"the batch read the same 1 pending rows as the one before"));
  EXPECT_EQ(Cells("SELECT COUNT(*) FROM filings WHERE impid=8760101"), "0");
}

}  // namespace
}  // namespace zp::test
