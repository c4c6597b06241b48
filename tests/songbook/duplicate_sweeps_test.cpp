// The duplicate song-name and artist sweeps on the upgraded schema: the small path and the scan's groups,
// the verified survivors, the bulk fold leaving no duplicate (book songs, filings, favourites and credits
// on the survivors), a merge made to fail counted and reported while the others are done, and the
// catalogue of one artist under three spellings swept to one artist with one song per title.
#include <gtest/gtest.h>

#include "curation_fixture.h"
#include "songbook/curation/corrections.h"

namespace zp::test {
namespace {

class DuplicateSweeps : public LoggedCurationFixture {
 protected:
  // The ids as Cells shows rows of one column.
  static std::string Rows(const std::vector<Int64>& ids) {
    std::string r;
    for (Int64 id : ids) r += (r.empty() ? "" : ";") + N(id);
    return r;
  }
  std::string Tag() { return " " + N(NewId()); }
  Int64 User() {
    const Int64 id = NewId();
    MasterLink.Execute("INSERT INTO user (userid, email, nickname) VALUES (" + N(id) + ", 'u" + N(id) +
                       "@zelto.test', 'u" + N(id) + "')");
    return id;
  }
  void Favourite(Int64 user, Int64 song) {
    MasterLink.Execute("INSERT INTO favorite (userid, songid) VALUES (" + N(user) + ", " + N(song) + ")");
  }
  Int64 ArtistOf(const std::string& name, int verified) {
    const Int64 a = Artist(name);
    MasterLink.Execute("UPDATE artist SET verified=" + std::to_string(verified) + " WHERE artistid=" + N(a));
    return a;
  }
};

TEST_F(DuplicateSweeps, FewPairsTakeTheSmallPathAndTheScanIgnoresLetterCase) {
  struct TCase {
    const char* Name;
    std::vector<std::string> Titles;
    Int64 Pairs;
    std::string Left;
  };
  for (const TCase& c : {TCase{"one pair", {"Harbour Lights", "Harbour Lights"}, 1, "Harbour Lights"},
                         TCase{"names differing in letter case", {"harbour lights", "Harbour Lights"}, 1, ""},
                         TCase{"no duplicate", {"Harbour Lights", "Harbour Nights"}, 0, ""}}) {
    SCOPED_TRACE(c.Name);
    const Int64 a = Artist("Cu Small" + Tag());
    for (const std::string& t : c.Titles) SongOf(a, t);
    Server.ClearRequests();
    EXPECT_EQ(Q->MergeDuplicateSongNames(a), c.Pairs);
    EXPECT_EQ(Cell(MasterLink, "SELECT COUNT(*) FROM song WHERE artistid=" + N(a)), c.Pairs ? "1" : "2");
    if (!c.Left.empty()) {
      EXPECT_EQ(Cell(MasterLink, "SELECT name FROM song WHERE artistid=" + N(a)), c.Left);
    }
    // Without a pair nothing follows the scan's read.
    if (c.Pairs == 0) {
      EXPECT_EQ(Statements().size(), 1u);
    }
  }
}

TEST_F(DuplicateSweeps, TheSmallSweepKeepsTheFirstVerifiedCopyAfterTheFirst) {
  const Int64 a = Artist("Cu Verified Copies" + Tag());
  SongOf(a, "Tide Song", 1);
  SongOf(a, "Tide Song", 0);
  const Int64 third = SongOf(a, "Tide Song", 1);
  Q->MergeDuplicateSongNames2(a);
  EXPECT_EQ(Cells("SELECT songid FROM song WHERE artistid=" + N(a)), N(third));
  EXPECT_TRUE(LoggedLine(u"Merge Songs: COMPLETE - merged 2, failed 0"));
}

TEST_F(DuplicateSweeps, TheBulkFoldLeavesNoDuplicateAndCountsTheOneThatFailed) {
  const Int64 a = Artist("Cu Bulk" + Tag());
  const Int64 b1 = NewBook(), b2 = NewBook(), guest = Artist("Cu Bulk Guest" + Tag());
  const Int64 fan = User(), other = User();
  std::vector<Int64> survivors, dups, impids;
  for (int i = 0; i < 250; ++i) {
    const Int64 s = SongOf(a, "Bulk Title " + std::to_string(i), 1);
    const Int64 d = SongOf(a, "bulk title " + std::to_string(i), 0);
    survivors.push_back(s);
    dups.push_back(d);
    InBook(b1, s);
    InBook(b1, d);
    InBook(b2, d);
    impids.push_back(Filing(b1, d));
    Favourite(fan, d);
  }
  Credit(dups[7], guest, 1, "ft");
  // A favourite the survivor already has: the duplicate's copy goes.
  Favourite(fan, survivors[3]);
  Favourite(other, dups[3]);
  Int64 outcome = 0;
  {
    // The filings of one duplicate refuse to move: its batch rolls back and is merged pair by pair.
    Injected fail(MasterLink, "filings", "BEFORE UPDATE", "OLD.songid = " + N(dups[100]));
    outcome = Q->MergeDuplicateSongNames(a);
  }
  EXPECT_EQ(outcome, 250);
  EXPECT_EQ(Q->LastMergeOutcome.Merged, 249);
  EXPECT_EQ(Q->LastMergeOutcome.Failed, 1);
  EXPECT_TRUE(LoggedLine(u"Merge Songs: INCOMPLETE - merged 249, failed 1"));
  EXPECT_FALSE(LoggedLine(u": COMPLETE - merged 249"));
  // Every duplicate but the failed one is gone, and nothing of the others points at a missing song.
  EXPECT_EQ(Cells("SELECT songid FROM song WHERE songid IN (" + List(dups) + ")"), N(dups[100]));
  EXPECT_EQ(Cell(MasterLink, "SELECT COUNT(*) FROM filings WHERE impid IN (" + List(impids) +
                                 ") AND songid NOT IN (" + List(survivors) + "," + N(dups[100]) + ")"),
            "0");
  EXPECT_EQ(Cell(MasterLink, "SELECT COUNT(*) FROM booksong WHERE bookid=" + N(b2) + " AND songid IN (" +
                                 List(survivors) + ")"),
            "249");
  EXPECT_EQ(Cell(MasterLink, "SELECT COUNT(*) FROM booksong WHERE bookid=" + N(b1) + " AND songid IN (" +
                                 List(survivors) + ")"),
            "250");
  EXPECT_EQ(Cell(MasterLink, "SELECT COUNT(*) FROM favorite WHERE userid=" + N(fan) + " AND songid IN (" +
                                 List(survivors) + ")"),
            "250");
  EXPECT_EQ(Cells("SELECT userid FROM favorite WHERE songid=" + N(survivors[3]) + " ORDER BY userid"),
            Rows({fan, other}));
  EXPECT_EQ(Cells("SELECT artistid FROM feat WHERE songid=" + N(survivors[7]) + " ORDER BY ranking"),
            Rows({a, guest}));
  // The survivor's credit summary names the guest it received.
  EXPECT_NE(Cell(MasterLink, "SELECT featids FROM song WHERE songid=" + N(survivors[7])).find(N(guest)),
            std::string::npos);

  // Once the fault is gone the next sweep folds the last pair through the small path.
  EXPECT_EQ(Q->MergeDuplicateSongNames(a), 1);
  EXPECT_EQ(Cell(MasterLink, "SELECT COUNT(*) FROM song WHERE artistid=" + N(a)), "250");
}

TEST_F(DuplicateSweeps, TheArtistScanKeepsTheVerifiedThenTheLowestIdAndMergesNamelessRows) {
  Q->MergeDuplicateArtists();
  struct TCase {
    const char* Name;
    std::vector<int> Verified;
    size_t Survivor;
  };
  for (const TCase& c :
       {TCase{"the verified one", {0, 1, 0}, 1}, TCase{"none verified: the lowest id", {0, 0, 0}, 0}}) {
    SCOPED_TRACE(c.Name);
    const std::string name = "Cu Spelling" + Tag();
    std::vector<Int64> ids;
    const char* forms[] = {"lower", "upper", "as is"};
    for (size_t i = 0; i < 3; ++i) {
      std::string n = name;
      if (forms[i] == std::string("lower"))
        for (char& ch : n) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
      if (forms[i] == std::string("upper"))
        for (char& ch : n) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
      ids.push_back(ArtistOf(n, c.Verified[i]));
    }
    Q->MergeDuplicateArtists();
    EXPECT_EQ(Cells("SELECT artistid FROM artist WHERE artistid IN (" + List(ids) + ")"), N(ids[c.Survivor]));
    EXPECT_TRUE(LoggedLine(u"Merge Artists: COMPLETE - merged 2, failed 0"));
  }
  // Rows without a name sort first: the first begins the group and the other folds into it.
  const Int64 e1 = ArtistOf("", 0), e2 = ArtistOf("", 0);
  Q->MergeDuplicateArtists();
  EXPECT_EQ(Cells("SELECT artistid FROM artist WHERE artistid IN (" + List({e1, e2}) + ")"), N(e1));

  // Nothing left: the next sweep says so and writes nothing.
  Server.ClearRequests();
  Logged.clear();
  Q->MergeDuplicateArtists();
  EXPECT_TRUE(LoggedLine(u"Merge Artists: No duplicates found, nothing to do"));
  EXPECT_TRUE(Statements(u"update").empty());
  EXPECT_TRUE(Statements(u"delete").empty());
}

TEST_F(DuplicateSweeps, FewDuplicateArtistsAlsoSweepTheSongNames) {
  Q->MergeDuplicateArtists();
  for (int pairs : {150, 200}) {
    SCOPED_TRACE(pairs);
    std::vector<Int64> dups;
    for (int i = 0; i < pairs; ++i) {
      const std::string name = "Cu Many" + Tag();
      ArtistOf(name, 1);
      dups.push_back(ArtistOf(name, 0));
    }
    Logged.clear();
    Q->MergeDuplicateArtists();
    EXPECT_EQ(LoggedLine(u"Merge Artists: Small batch (150 dupes), also merging duplicate song names..."),
              pairs == 150);
    EXPECT_EQ(LoggedLine(u"Merge Songs: Loading song names from database..."), pairs == 150);
    EXPECT_EQ(Cell(MasterLink, "SELECT COUNT(*) FROM artist WHERE artistid IN (" + List(dups) + ")"), "0");
  }
}

TEST_F(DuplicateSweeps, OneArtistUnderThreeSpellingsEndsAsOneArtistWithOneSongPerTitle) {
  Q->MergeDuplicateArtists();
  const std::string tag = Tag();
  const Int64 main = ArtistOf("Cu Tri Spell" + tag, 1), low = ArtistOf("cu tri spell" + tag, 0),
              up = ArtistOf("CU TRI SPELL" + tag, 0);
  const Int64 book = NewBook(), fan = User();
  std::vector<Int64> songs, impids;
  for (const Int64 a : {main, low, up})
    for (int i = 0; i < 250; ++i) {
      const Int64 s = SongOf(a, "Tri Title " + std::to_string(i), a == main ? 1 : 0);
      songs.push_back(s);
      InBook(book, s);
      impids.push_back(Filing(book, s));
    }
  const Int64 favourite = songs[250 + 17];
  Favourite(fan, favourite);
  // A song correction stored under one of the duplicate artists.
  MasterLink.Execute(
      "INSERT INTO correction (chdate, dtf, shard, cid, tbl, fixin, fixout, approved, artistid, leftWild, "
      "rightWild, deny, rando) VALUES (CURDATE(), 47000, 0, " +
      N(NewId()) + ", 'song', 'Tri Title Five', 'Tri Title 5', 1, " + N(up) + ", 0, 0, 0, rand())");

  {
    // The merge of one duplicate artist fails; the other is done and the sweep says so.
    Injected fail(MasterLink, "artist", "BEFORE DELETE", "OLD.artistid = " + N(up));
    Q->MergeDuplicateArtists();
  }
  EXPECT_EQ(Q->LastMergeOutcome.Merged, 1);
  EXPECT_EQ(Q->LastMergeOutcome.Failed, 1);
  EXPECT_TRUE(LoggedLine(u"Merge Artists: INCOMPLETE - merged 1, failed 1"));
  EXPECT_EQ(Cells("SELECT artistid FROM artist WHERE artistid IN (" + List({main, low, up}) + ") ORDER BY 1"),
            Rows({main, up}));

  // The songs of all three stand under the survivor now; the song sweep folds them in bulk.
  EXPECT_EQ(Q->MergeDuplicateSongNames(main), 500);
  EXPECT_TRUE(LoggedLine(u"Merge Songs: COMPLETE - merged 500, failed 0"));
  Q->MergeDuplicateArtists();
  EXPECT_TRUE(LoggedLine(u"Merge Artists: COMPLETE - merged 1, failed 0"));
  EXPECT_EQ(Cells("SELECT artistid FROM artist WHERE artistid IN (" + List({main, low, up}) + ")"), N(main));
  EXPECT_EQ(Cells("SELECT COUNT(*), COUNT(DISTINCT name) FROM song WHERE artistid=" + N(main)), "250|250");
  EXPECT_EQ(Cell(MasterLink,
                 "SELECT COUNT(*) FROM filings f JOIN song s ON s.songid=f.songid WHERE "
                 "s.artistid=" +
                     N(main) + " AND f.impid IN (" + List(impids) + ")"),
            "750");
  EXPECT_EQ(Cell(MasterLink,
                 "SELECT COUNT(*) FROM booksong b JOIN song s ON s.songid=b.songid WHERE "
                 "b.bookid=" +
                     N(book) + " AND s.artistid=" + N(main)),
            "250");
  EXPECT_EQ(Cell(MasterLink,
                 "SELECT s.name FROM favorite f JOIN song s ON s.songid=f.songid WHERE f.userid=" + N(fan)),
            "Tri Title 17");
  Q->LoadCorrectionsSynchronous();
  Int64 status = 0;
  EXPECT_EQ(Q->GetCorrectedSong(u"Cu Tri Spell" + UTF8ToString(tag), u"Tri Title Five", status),
            u"Tri Title 5");
}

}  // namespace
}  // namespace zp::test
