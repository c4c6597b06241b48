// Song and artist merges on the upgraded schema: the book songs, credits, filings and files of a folded
// song, a failure injected half way leaving both sides as they were, the survivor of a rename, and an
// artist folded into another with every reference pointing at an existing song and artist afterwards,
// its song corrections still loading and the column-store copies agreeing with the master.
#include <gtest/gtest.h>

#include "curation_fixture.h"
#include "foundation/base/exceptions.h"
#include "songbook/curation/corrections.h"

namespace zp::test {
namespace {

class Merges : public CurationFixture {
 protected:
  // Rows of the referring tables that name one of the songs but point at a missing song or artist, one
  // query per table.
  std::string Dangling(const std::vector<Int64>& songs, const std::vector<Int64>& impids) {
    const std::string s = List(songs);
    std::string out;
    for (const std::string& q :
         {"SELECT COUNT(*) FROM filings f LEFT JOIN song s ON s.songid=f.songid WHERE f.impid IN (" +
              List(impids) + ") AND s.songid IS NULL",
          "SELECT COUNT(*) FROM booksong b LEFT JOIN song s ON s.songid=b.songid WHERE b.songid IN (" + s +
              ") AND s.songid IS NULL",
          "SELECT COUNT(*) FROM feat f LEFT JOIN song s ON s.songid=f.songid LEFT JOIN artist a ON "
          "a.artistid=f.artistid WHERE f.songid IN (" +
              s + ") AND (s.songid IS NULL OR a.artistid IS NULL)",
          "SELECT COUNT(*) FROM raw_file r LEFT JOIN song s ON s.songid=r.songid WHERE r.songid IN (" + s +
              ") AND s.songid IS NULL",
          "SELECT COUNT(*) FROM song s LEFT JOIN artist a ON a.artistid=s.artistid WHERE s.songid IN (" + s +
              ") AND a.artistid IS NULL"})
      out += Cells(q);
    return out;
  }
  // The songs' rows of the master and of the column-store copy, table by table.
  std::pair<std::string, std::string> Stores(const std::vector<Int64>& songs) {
    std::string my, ch;
    for (const auto& [table, columns] :
         std::vector<std::pair<std::string, std::string>>{{"feat", "songid, artistid, ranking, badfeat"},
                                                          {"filings", "impid, songid, bookid"},
                                                          {"booksong", "bookid, songid"}}) {
      const std::string q = " WHERE songid IN (" + List(songs) + ") ORDER BY " + columns;
      my += Cells("SELECT " + columns + " FROM " + table + q) + "\n";
      std::string c;
      for (const auto& row : CHLink.Query("SELECT " + columns + " FROM " + table + "_n" + q).Rows) {
        if (!c.empty()) c += ";";
        for (size_t i = 0; i < row.size(); ++i)
          c += (i ? "|" : "") + (row[i] ? *row[i] : std::string("NULL"));
      }
      ch += c + "\n";
    }
    return {my, ch};
  }
};

TEST_F(Merges, MergingASongIntoItselfSendsNothing) {
  const Int64 song = SongOf(Artist("Cu Self"), "Alone");
  Server.ClearRequests();
  Q->MergeSongs(song, song);
  EXPECT_TRUE(Statements().empty());
}

TEST_F(Merges, AFoldedSongAddsOnlyTheBooksTheTargetLacksAndMovesEveryReference) {
  const Int64 a = Artist("Cu Fold"), guest = Artist("Cu Fold Guest");
  const Int64 source = SongOf(a, "Fold Me"), target = SongOf(a, "Fold Me Too");
  const Int64 bookA = NewBook(), bookB = NewBook();
  InBook(bookA, source);
  InBook(bookB, source);
  InBook(bookA, target);
  Credit(source, guest, 1, "ft");
  const Int64 impid = Filing(bookA, source);
  const std::string file = File(bookA, source);
  CopyToColumnStore({source, target});
  Server.ClearRequests();
  Q->MergeSongs(source, target);
  EXPECT_EQ(Statements(u"insert into booksong values").size(), 1u);
  EXPECT_EQ(Cells("SELECT bookid, human FROM booksong WHERE songid=" + N(target) + " ORDER BY bookid"),
            N(bookA) + "|1;" + N(bookB) + "|0");
  // The guest credited at the source's position, the source's main artist as the target's.
  EXPECT_EQ(Cells("SELECT artistid, ranking, badfeat, relation FROM feat WHERE songid=" + N(target) +
                  " ORDER BY ranking"),
            N(a) + "|0|0|;" + N(guest) + "|1|0|ft");
  EXPECT_EQ(Cell(MasterLink, "SELECT songid FROM filings WHERE impid=" + N(impid)), N(target));
  EXPECT_EQ(Cells("SELECT (SELECT songid FROM raw_file WHERE filename='" + file +
                  "'), (SELECT songid FROM raw_file_match2 WHERE filename='" + file + "')"),
            N(target) + "|" + N(target));
  EXPECT_EQ(Cell(MasterLink, "SELECT COUNT(*) FROM song WHERE songid=" + N(source)), "0");
  const auto [my, ch] = Stores({source, target});
  EXPECT_EQ(ch, my);
}

TEST_F(Merges, ASourceIn600BooksInsertsInThreeStatements) {
  const Int64 a = Artist("Cu Many Books");
  const Int64 source = SongOf(a, "Everywhere"), target = SongOf(a, "Everywhere Else");
  std::string values;
  for (int i = 0; i < 600; ++i) {
    const Int64 book = NewBook();
    values +=
        (i ? "," : "") + std::string("(now(),1,") + N(book) + "," + N(book) + "," + N(source) + ",now(),1)";
  }
  MasterLink.Execute("INSERT INTO booksong VALUES " + values);
  Server.ClearRequests();
  Q->MergeSongs(source, target);
  std::vector<size_t> tuples;
  for (const UnicodeString& q : Statements(u"insert into booksong values"))
    tuples.push_back(static_cast<size_t>(std::count(q.begin(), q.end(), u'(')));
  // Each tuple holds three "(": its own and those of its two now().
  ASSERT_EQ(tuples.size(), 3u);
  EXPECT_EQ(tuples[0] / 3, 250u);
  EXPECT_EQ(tuples[1] / 3, 250u);
  EXPECT_EQ(tuples[2] / 3, 100u);
  EXPECT_EQ(Cell(MasterLink, "SELECT COUNT(*) FROM booksong WHERE songid=" + N(target)), "600");
}

TEST_F(Merges, CreditsOfTheSourceReachTheTargetOnlyWhenItLacksThem) {
  struct TCase {
    const char* Name;
    bool GuestOnSource, GuestOnTarget;
    size_t Inserts;
  };
  for (const TCase& c :
       {TCase{"only the main artist, the target's main artist credited", false, false, 0},
        TCase{"a guest the target lacks", true, false, 1}, TCase{"a guest the target has", true, true, 0}}) {
    SCOPED_TRACE(c.Name);
    const Int64 as = Artist("Cu Feats Source"), at = Artist("Cu Feats Target"),
                guest = Artist("Cu Feats Guest");
    const Int64 source = SongOf(as, "Credit Song"), target = SongOf(at, "Credit Song");
    if (c.GuestOnSource) Credit(source, guest, 1, "ft");
    if (c.GuestOnTarget) Credit(target, guest, 1, "ft");
    Server.ClearRequests();
    Q->MergeSongFeats(source, target);
    EXPECT_EQ(Statements(u"insert ignore into feat values").size(), c.Inserts);
    EXPECT_EQ(Statements(u"delete from feat where songid=" + IntToStr(source)).size(), c.Inserts);
    EXPECT_EQ(Cells("SELECT GROUP_CONCAT(artistid ORDER BY artistid) FROM feat WHERE songid=" + N(target)),
              c.GuestOnSource ? List({at, guest}) : N(at));
  }
}

TEST_F(Merges, AFailureHalfWayLeavesSourceAndTargetAsTheyWere) {
  const Int64 a = Artist("Cu Half Way"), guest = Artist("Cu Half Way Guest");
  const Int64 source = SongOf(a, "Half"), target = SongOf(a, "Whole");
  const Int64 book = NewBook();
  InBook(book, source);
  Credit(source, guest, 1);
  Filing(book, source);
  File(book, source);
  const std::string before = Snapshot({source, target}, {a, guest});
  {
    // The file is re-pointed after the filings and the matches.
    Injected fail(MasterLink, "raw_file", "BEFORE UPDATE", "OLD.songid = " + N(source));
    EXPECT_ANY_THROW(Q->MergeSongs(source, target));
  }
  EXPECT_EQ(Snapshot({source, target}, {a, guest}), before);
}

TEST_F(Merges, ARenameMergesIntoTheExactSpellingOrRenamesInPlace) {
  const Int64 a = Artist("Cu Rename");
  const Int64 song = SongOf(a, "river song"), plain = SongOf(a, "River Song"),
              verified = SongOf(a, "River Song", 1);
  Q->MergeOrRenameSong(a, song, u"River Song", -1);
  // The verified one survives, with the name and verified set; the others are merged into it.
  EXPECT_EQ(Cells("SELECT songid, name, verified FROM song WHERE artistid=" + N(a)),
            N(verified) + "|River Song|1");
  (void)plain;

  // Only the letter case changes and nothing bears the new spelling: renamed in place, not verified.
  const Int64 lone = SongOf(a, "quiet hour");
  Q->MergeOrRenameSong(a, lone, u"Quiet Hour", -1);
  EXPECT_EQ(Cells("SELECT name, verified FROM song WHERE songid=" + N(lone)), "Quiet Hour|0");

  // An empty name deletes the song and renames nothing.
  Server.ClearRequests();
  Q->MergeOrRenameSong(a, lone, u"", -1);
  EXPECT_EQ(Cell(MasterLink, "SELECT COUNT(*) FROM song WHERE songid=" + N(lone)), "0");
  EXPECT_TRUE(Statements(u"update song set  dtf=").empty());
}

// The artist of the catalogue's scenario: two songs (one the target also has), three filings, a guest
// credit, a file and a song correction.
struct TArtistScene {
  Int64 Source = 0, Target = 0, Guest = 0, Folded = 0, Moved = 0, Kept = 0;
  std::vector<Int64> Impids;
};

class ArtistMerges : public Merges {
 protected:
  TArtistScene Scene(const std::string& tag) {
    TArtistScene s;
    s.Target = Artist("Cu Target " + tag);
    s.Source = Artist("Cu Source " + tag);
    s.Guest = Artist("Cu Guest " + tag);
    s.Kept = SongOf(s.Target, "Blue Tide");
    s.Folded = SongOf(s.Source, "Blue Tide");
    s.Moved = SongOf(s.Source, "Night Ferry");
    const Int64 b1 = NewBook(), b2 = NewBook();
    InBook(b1, s.Kept);
    InBook(b1, s.Folded);
    InBook(b2, s.Folded);
    InBook(b2, s.Moved);
    s.Impids = {Filing(b1, s.Folded), Filing(b2, s.Folded), Filing(b2, s.Moved)};
    Credit(s.Moved, s.Guest, 1, "ft");
    File(b1, s.Folded);
    Q->SubmitCorrection(s.Source, u"song", u"Night Fery", u"Night Ferry", false, false, cfApproved);
    CopyToColumnStore({s.Kept, s.Folded, s.Moved});
    return s;
  }
};

TEST_F(ArtistMerges, EveryReferencePointsAtAnExistingSongAndArtistAndBothStoresAgree) {
  const TArtistScene s = Scene("One");
  Q->MergeArtists(s.Source, s.Target, false);
  EXPECT_EQ(Cells("SELECT songid, name FROM song WHERE artistid=" + N(s.Target) + " ORDER BY name"),
            N(s.Kept) + "|Blue Tide;" + N(s.Moved) + "|Night Ferry");
  EXPECT_EQ(Cells("SELECT (SELECT COUNT(*) FROM artist WHERE artistid=" + N(s.Source) +
                  "), (SELECT COUNT(*) FROM song WHERE songid=" + N(s.Folded) + ")"),
            "0|0");
  const std::vector<Int64> songs = {s.Kept, s.Folded, s.Moved};
  EXPECT_EQ(Dangling(songs, s.Impids), "00000");
  // Every filing is still there, under the target's songs.
  EXPECT_EQ(
      Cells("SELECT songid, COUNT(*) FROM filings WHERE impid IN (" + List(s.Impids) +
            ") GROUP BY songid ORDER BY songid"),
      (s.Kept < s.Moved ? N(s.Kept) + "|2;" + N(s.Moved) + "|1" : N(s.Moved) + "|1;" + N(s.Kept) + "|2"));
  EXPECT_EQ(Cells("SELECT artistid FROM feat WHERE songid=" + N(s.Moved) + " ORDER BY ranking"),
            N(s.Target) + ";" + N(s.Guest));
  // The song correction moved with the artist and still loads.
  Q->LoadCorrectionsSynchronous();
  EXPECT_EQ(Q->NeedCorrections()->o()->CorrectSong(u"Cu Target One", u"Night Fery"), u"Night Ferry");
  const auto [my, ch] = Stores(songs);
  EXPECT_EQ(ch, my);
}

TEST_F(ArtistMerges, AFailureHalfWayLeavesNothingHalfMoved) {
  const TArtistScene s = Scene("Two");
  const std::vector<Int64> songs = {s.Kept, s.Folded, s.Moved}, artists = {s.Source, s.Target, s.Guest};
  const std::string before = Snapshot(songs, artists);
  const auto stores = Stores(songs);
  {
    // The songs are moved and folded by then; the corrections come next.
    Injected fail(MasterLink, "correction", "BEFORE UPDATE", "OLD.artistid = " + N(s.Source));
    EXPECT_ANY_THROW(Q->MergeArtists(s.Source, s.Target, false));
  }
  EXPECT_EQ(Snapshot(songs, artists), before);
  EXPECT_EQ(Stores(songs), stores);
}

TEST_F(ArtistMerges, NoTargetOrTheSameArtistChangesNothing) {
  const TArtistScene s = Scene("Three");
  const std::vector<Int64> songs = {s.Kept, s.Folded, s.Moved}, artists = {s.Source, s.Target, s.Guest};
  const std::string before = Snapshot(songs, artists);
  TLogCapture log(u"cannot merge artist");
  Q->MergeArtists(s.Source, NewId(), false);
  Q->MergeArtists(s.Source, s.Source, false);
  EXPECT_EQ(Snapshot(songs, artists), before);
  EXPECT_EQ(log.Lines().size(), 1u);
  // A connection that is not the master's (its context lacks the marker) is refused before any statement,
  // and the message names the service's endpoint, not the connection's context.
  Q->MasterHostMarker = u"host=no-such-master";
  Server.ClearRequests();
  EXPECT_EQ(MessageOf([&] { Q->MergeArtists(s.Source, s.Target, false); }).substr(0, 18),
            u"ECritical: bad db ");
  EXPECT_TRUE(Statements().empty());
  EXPECT_EQ(Snapshot(songs, artists), before);
}

TEST_F(ArtistMerges, ARenameMergesIntoTheLowestExactSpellingOrRenamesInPlace) {
  const Int64 low = Artist("Cu Same Name"), high = Artist("Cu Same Name"), renamed = Artist("cu same name");
  const Int64 song = SongOf(renamed, "Only Song");
  Q->MergeOrRenameArtist(renamed, u"Cu Same Name");
  EXPECT_EQ(Cells("SELECT artistid FROM artist WHERE artistid IN (" + List({low, high, renamed}) + ")"),
            N(low));
  EXPECT_EQ(Cell(MasterLink, "SELECT artistid FROM song WHERE songid=" + N(song)), N(low));

  // Others bear the name only in another letter case: renamed in place, the alternative name rebuilt.
  const Int64 a = Artist("Harlow, Mina");
  Q->MergeOrRenameArtist(a, u"cu same NAME");
  EXPECT_EQ(Cells("SELECT name FROM artist WHERE artistid=" + N(a)), "cu same NAME");
}

TEST_F(ArtistMerges, APipedNameBecomesCreditsRankedInOrder) {
  const Int64 a = Artist("Cu Pipe One | Cu Pipe Two|Cu Pipe Three");
  const Int64 song = SongOf(a, "Three Voices");
  Q->MergePipedSplitArtist(a);
  EXPECT_EQ(
      Cells("SELECT a.name, f.ranking FROM feat f JOIN artist a ON a.artistid=f.artistid WHERE f.songid=" +
            N(song) + " ORDER BY f.ranking"),
      "Cu Pipe One|0;Cu Pipe Two|1;Cu Pipe Three|2");
  EXPECT_EQ(
      Cell(MasterLink,
           "SELECT a.name FROM song s JOIN artist a ON a.artistid=s.artistid WHERE s.songid=" + N(song)),
      "Cu Pipe One");
}

}  // namespace
}  // namespace zp::test
