// The search front on a generated catalogue: the column-store search statement is answered by the
// stand-in's script (no column store here runs it) with every "doctor" song and artist of the catalogue,
// and everything else runs on the database the schema upgrade built. SearchKJ keeps only the songs with a
// params file in the books searched, each file with the flags of its report.
#include <gtest/gtest.h>

#include "data/rowset/row_set.h"
#include "service_fixture.h"
#include "songbook/ch_search.h"

namespace zp::test {
namespace {

class SearchFront : public ServiceFixture {
 protected:
  void Exec(const std::string& sql) { MasterLink.Execute(sql); }
  struct Hit {
    Integer etype;
    Int64 songid, artistid;
  };
  // The column-store search answers these rows, in order, to every search.
  void SearchAnswers(const std::vector<Hit>& hits) {
    standin::TScriptRule r;
    r.Pattern = "^WITH ";
    r.Fields = {{u"etype", ftInteger},     {u"eid", ftLargeint},  {u"songid", ftLargeint},
                {u"artistid", ftLargeint}, {u"pop", ftLargeint},  {u"score", ftFloat},
                {u"final", ftFloat},       {u"display", ftString}};
    double score = 1.0;
    for (const Hit& h : hits) {
      r.Rows.push_back({Variant(h.etype), Variant(h.etype == 2 ? h.artistid : h.songid), Variant(h.songid),
                        Variant(h.artistid), Variant(Int64(1)), Variant(score), Variant(score),
                        Variant(u"x")});
      score -= 0.01;
    }
    Server.ClearRules();
    Server.AddRule(r);
    Server.RulesBeforeMariaDB = true;
  }
  void SetUp() override {
    ServiceFixture::SetUp();
    if (!Cells("SELECT artistid FROM artist WHERE artistid=792001").empty()) return;
    Exec(
        "INSERT INTO artist (artistid, name, verified) VALUES (792001, 'Doctor Band', 1), (792002, 'Unsure "
        "Doctor', 0)");
    Exec(
        "INSERT INTO song (songid, artistid, name, verified) VALUES (792101, 792001, 'Doctor Doctor', 1), "
        "(792102, 792001, 'The Doctor', 0), (792103, 792001, 'Doctor My Eyes', 1), (792104, 792002, 'Doctor "
        "Jones', 1), (792105, 792002, 'Doctor X', 1)");
    for (Int64 b : {3, 5, 7}) Book(b);
    Exec(
        "INSERT INTO raw_book_file (bookid, filename, impid, paramfileid) VALUES (3, 'dd3.zip', 1, 61), "
        "(7, 'td7.zip', 2, 72), (5, 'td5.zip', 3, 55), (5, 'dme5.zip', 4, 56), (3, 'dx3.zip', 5, 0)");
    Exec(
        "INSERT INTO raw_file_match2 (filename, songid) VALUES ('dd3.zip', 792101), ('td7.zip', 792102), "
        "('td5.zip', 792102), ('dme5.zip', 792103), ('dx3.zip', 792105)");
    Exec(
        "INSERT INTO booksong (bookid, songid) VALUES (3, 792101), (7, 792102), (5, 792102), (5, 792103), "
        "(3, "
        "792105)");
    // The report of the file as this computer has it, and one of an older copy (another checksum).
    Exec(
        "INSERT INTO file_report (reportid, filename, checksum, checksum1, preferred, corrupt, toolong, "
        "abridged, poorlyrics, poormusic, solo, duet, misfiled) VALUES (792901, 'dd3.zip', 'sum61', 'x', 0, "
        "1, "
        "0, 0, 0, 0, 0, 1, 0), (792902, 'dd3.zip', 'old', 'x', 1, 0, 0, 0, 0, 0, 0, 0, 0)");
  }
  const std::vector<Hit> Doctor = {{1, 792101, 792001}, {2, 0, 792001},      {1, 792102, 792001},
                                   {1, 792103, 792001}, {1, 792104, 792002}, {1, 792105, 792002}};
};

TEST_F(SearchFront, SearchKJGivesOnlySongsWithAParamsFileInTheBooksWithTheirReportsFlags) {
  SearchAnswers(Doctor);
  TLogCapture log(u"SearchKJ ENTER");
  std::vector<Int64> asked;
  const TBookSearchResults r = Q->SearchKJ({3, 7}, u"doctor", [&](Int64 id) {
    static std::mutex m;
    std::lock_guard<std::mutex> g(m);
    asked.push_back(id);
    return u"sum" + IntToStr(id);
  });
  ASSERT_EQ(Texts(log).size(), 1u);
  EXPECT_EQ(Texts(log)[0], u"SearchKJ ENTER: bookids=3,7 s=\"doctor\"");
  EXPECT_TRUE(Statements(u"WITH ")[0].ends_with(
      u" AND (etype = 2 OR songid GLOBAL IN (SELECT songid FROM roke.booksong WHERE bookid IN (3,7))) AND "
      u"greatest(phrase, tokscore) >= 0.6 ORDER BY final DESC, eid LIMIT 400"));

  ASSERT_EQ(r.Entries.size(), 2u);
  const TBookSearchResult& a = r.Entries[0];
  EXPECT_EQ(a.SongID, 792101);
  EXPECT_EQ(a.ArtistID, 792001);
  EXPECT_EQ(a.Artist, u"Doctor Band");
  EXPECT_EQ(a.Song, u"Doctor Doctor");
  EXPECT_DOUBLE_EQ(a.Score, 1.0);
  ASSERT_EQ(a.Files.size(), 1u);
  EXPECT_EQ(a.Files[0].BookID, 3);
  EXPECT_EQ(a.Files[0].ParamFileID, 61);
  EXPECT_EQ(a.Files[0].FileName, u"dd3.zip");
  EXPECT_EQ(a.Files[0].SongID, 792101);
  EXPECT_EQ(a.Files[0].Flags.corrupt, 1);
  EXPECT_EQ(a.Files[0].Flags.duet, 1);
  EXPECT_EQ(a.Files[0].Flags.preferred, 0);  // the older copy's report is not this file's

  const TBookSearchResult& b = r.Entries[1];
  EXPECT_EQ(b.SongID, 792102);
  ASSERT_EQ(b.Files.size(), 1u);  // its file in book 5 is not searched
  EXPECT_EQ(b.Files[0].BookID, 7);
  EXPECT_EQ(b.Files[0].ParamFileID, 72);
  EXPECT_EQ(b.Files[0].Flags.corrupt, 0);  // no report
  // Every file's checksum was asked for, the one of a params file id 0 too (its song is dropped after).
  std::sort(asked.begin(), asked.end());
  EXPECT_EQ(asked, (std::vector<Int64>{0, 61, 72}));

  // One book, and no book at all: the one-book form searches the songs of every book.
  EXPECT_TRUE(Q->SearchKJ(5, u"doctor", nullptr).Entries.size() == 2u);
  EXPECT_EQ(Q->SearchKJ(0, u"doctor", nullptr).Entries.size(), 3u);
  // A search without results is empty.
  SearchAnswers({});
  EXPECT_TRUE(Q->SearchKJ({3, 7}, u"zzz", nullptr).Entries.empty());
}

// The files of all song results come from one statement; each song gets the rows its own look-up gives,
// in the same order, so that the first file (which decides whether the song is kept) is the same.
TEST_F(SearchFront, SearchKJReadsTheFilesOfAllSongsInOneStatementAsEachSongsOwnLookUpGivesThem) {
  Exec("INSERT IGNORE INTO song (songid, artistid, name, verified) VALUES (792106, 792001, 'Doctor Who', 1)");
  Exec(
      "INSERT IGNORE INTO raw_book_file (bookid, filename, impid, paramfileid) VALUES (3, 'dwb.zip', 6, 64), "
      "(7, 'dwa.zip', 7, 73), (3, 'dwc.zip', 8, 0), (5, 'dwd.zip', 9, 57), (3, 'dwe.zip', 10, 65)");
  Exec(
      "INSERT IGNORE INTO raw_file_match2 (filename, songid) VALUES ('dwe.zip', 792106), ('dwb.zip', "
      "792106), "
      "('dwa.zip', 792106), ('dwc.zip', 792106), ('dwd.zip', 792106)");
  SearchAnswers({{1, 792106, 792001}, {2, 0, 792001}, {1, 792101, 792001}, {1, 792104, 792002}});
  TLogCapture statements(u"from raw_book_file rbf");
  const TBookSearchResults r = Q->SearchKJ({3, 7}, u"doctor", nullptr);
  ASSERT_EQ(statements.Lines().size(), 1u);
  EXPECT_TRUE(
      statements.Lines()[0].ends_with(u"where s.songid in (792106,792101,792104) and rbf.bookid in (3,7)"));

  // What the per-song look-ups give: the songs kept, in order, and their files.
  std::vector<TBookSearchResult> expected;
  for (Int64 song : {792106, 792101, 792104}) {
    TBookSearchResult own;
    own.SongID = song;
    if (Q->ResolveBSRParamFile({3, 7}, own) && own.Files.front().ParamFileID > 0) expected.push_back(own);
    if (song == 792106) {
      EXPECT_EQ(own.Files.size(), 4u);  // its file in book 5 is not searched
    }
  }
  ASSERT_FALSE(expected.empty());
  ASSERT_EQ(r.Entries.size(), expected.size());
  for (size_t k = 0; k < expected.size(); ++k) {
    const TBookSearchResult &e = r.Entries[k], &own = expected[k];
    EXPECT_EQ(e.SongID, own.SongID);
    ASSERT_EQ(e.Files.size(), own.Files.size()) << e.SongID;
    for (size_t i = 0; i < own.Files.size(); ++i) {
      EXPECT_EQ(e.Files[i].ParamFileID, own.Files[i].ParamFileID) << e.SongID << " " << i;
      EXPECT_EQ(e.Files[i].BookID, own.Files[i].BookID);
      EXPECT_EQ(e.Files[i].FileName, own.Files[i].FileName);
      EXPECT_EQ(e.Files[i].SongID, e.SongID);
    }
  }

  // Only artist results: no files to read.
  SearchAnswers({{2, 0, 792001}});
  statements.Clear();
  EXPECT_TRUE(Q->SearchKJ({3, 7}, u"doctor", nullptr).Entries.empty());
  EXPECT_TRUE(statements.Lines().empty());
}

TEST_F(SearchFront, SearchAndTheConsoleSearch) {
  SearchAnswers({{1, 792101, 792001}, {1, 792104, 792002}, {2, 0, 792002}, {1, 799999, 799998}});
  // With onlyArtists the song of the unverified artist goes; a song whose artist has no row stays.
  const TBookSearchResults only = Q->Search(u"doctor", true);
  ASSERT_EQ(only.Entries.size(), 3u);
  EXPECT_EQ(only.Entries[0].SongID, 792101);
  EXPECT_EQ(only.Entries[1].SongID, 0);
  EXPECT_EQ(only.Entries[1].ArtistID, 792002);
  EXPECT_EQ(only.Entries[2].SongID, 799999);
  EXPECT_TRUE(only.Entries[0].Song.empty());
  EXPECT_EQ(Q->Search(u"doctor", false).Entries.size(), 4u);

  TBookSearchResults all = Q->Search(u"doctor", false);
  Q->ResolveSearchResults(all);
  EXPECT_EQ(all.Entries[0].Song, u"Doctor Doctor");
  EXPECT_TRUE(all.Entries[0].SongVerified);
  EXPECT_TRUE(all.Entries[0].ArtistVerified);
  EXPECT_EQ(all.Entries[2].Artist, u"Unsure Doctor");
  EXPECT_FALSE(all.Entries[2].ArtistVerified);
  EXPECT_TRUE(all.Entries[3].Artist.empty());  // no rows: unchanged
  DropUnverified(all);
  ASSERT_EQ(all.Entries.size(), 2u);  // the unverified artist's song is verified itself
  EXPECT_EQ(all.Entries[1].SongID, 792104);

  TLogCapture log(u"resolving results");
  const TBookSearchResults con = Q->SearchCon(u"doctor", false);
  EXPECT_EQ(log.Lines().size(), 1u);
  ASSERT_EQ(con.Entries.size(), 4u);
  EXPECT_EQ(con.Entries[0].Artist, u"Doctor Band");
  EXPECT_EQ(con.Entries[0].Song, u"Doctor Doctor");
  EXPECT_DOUBLE_EQ(con.Entries[0].Score, 1.0);
  EXPECT_EQ(con.Entries[2].Artist, u"Unsure Doctor");
  EXPECT_EQ(con.Entries[3].Artist, u"artist#799998");
  EXPECT_EQ(con.Entries[3].Song, u"song#799999");
  EXPECT_EQ(con.Entries[3].Score, 0);
  EXPECT_EQ(con.Entries[0].SongID, 0);  // the console search leaves the ids 0

  SearchAnswers({});
  EXPECT_TRUE(Q->Search(u"nothing", false).Entries.empty());
  EXPECT_TRUE(Q->SearchCon(u"nothing", false).Entries.empty());
}

TEST(SearchEntries, QueryPiecesAndDroppingUnverified) {
  const auto entry = [](Int64 song, Int64 artist, bool av, bool sv) {
    TBookSearchResult e;
    e.SongID = song;
    e.ArtistID = artist;
    e.ArtistVerified = av;
    e.SongVerified = sv;
    return e;
  };
  struct Case {
    std::vector<TBookSearchResult> entries;
    const char16_t *artists, *songs, *both;
  } cases[] = {
      {{}, u"", u"", u""},
      {{entry(11, 1, false, false), entry(12, 1, false, false)},
       u"",
       u"(s.songid in (11,12))",
       u"(s.songid in (11,12))"},
      {{entry(0, 4, false, false)}, u"(a.artistid in (4))", u"", u"(a.artistid in (4))"},
      {{entry(0, 4, false, false), entry(12, 1, false, false), entry(0, 5, false, false)},
       u"(a.artistid in (4,5))",
       u"(s.songid in (12))",
       u"((a.artistid in (4,5)) or (s.songid in (12)))"},
  };
  for (const Case& c : cases) {
    const TBookSearchResults r{c.entries};
    EXPECT_EQ(ArtistQuery(r), c.artists);
    EXPECT_EQ(SongQuery(r), c.songs);
    EXPECT_EQ(ArtAndSongQuery(r), c.both);
  }
  TBookSearchResults r{{entry(11, 1, true, false), entry(12, 2, false, false), entry(0, 3, true, false),
                        entry(13, 0, false, true), entry(0, 4, false, false), entry(14, 5, false, true)}};
  EXPECT_EQ(IndexOfArtistID(r, 3), 2);
  EXPECT_EQ(IndexOfArtistID(r, 1), -1);  // only artist entries count
  EXPECT_EQ(IndexOfSongID(r, 13), 3);
  EXPECT_EQ(IndexOfSongID(r, 99), -1);
  DropUnverified(r);
  std::vector<Int64> kept;
  for (const auto& e : r.Entries) kept.push_back(e.SongID * 100 + e.ArtistID);
  EXPECT_EQ(kept, (std::vector<Int64>{1101, 3, 1300, 1405}));
}

TEST_F(SearchFront, FlaggedSearchesAndTheThrottle) {
  Q->FlagSearchForReview(3, u"it's a \\ doctor");
  EXPECT_EQ(
      Cells("SELECT bookid, searchphrase, aiexamined FROM flaggedsearch WHERE searchphrase LIKE 'it%doctor' "
            "AND bookid=3"),
      "3|it's a \\ doctor|0");
  Q->FlagSearchForReview(u"no book doctor");
  EXPECT_EQ(Cells("SELECT bookid FROM flaggedsearch WHERE searchphrase='no book doctor'"), "0");

  EXPECT_EQ(Q->GetTimeLastSearched(3, u"never searched"), 0.0);
  Q->ThrottleSpread = [] { return Int64(250); };
  Q->RecordSearchThrottle(3, u"doctor who");
  EXPECT_DOUBLE_EQ(Q->GetTimeLastSearched(3, u"doctor who"), Now + 2.5);
  EXPECT_EQ(Q->GetTimeLastSearched(5, u"doctor who"), 0.0);
}

}  // namespace
}  // namespace zp::test
