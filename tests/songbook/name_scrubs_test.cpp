// The bulk name scrubs and repairs on the upgraded schema: the article and bracket rules of artist and
// song names and the corrections they submit, songs titled as their artist moved to the artist their
// title is filed under, piped artist names split, misencoded names repaired, song titles capitalised
// in place, names trimmed, and alt names recomputed without untying any row that refers to an artist.
#include <gtest/gtest.h>

#include "curation_fixture.h"
#include "data/backend/song_names.h"

namespace zp::test {
namespace {

// Runs the bulk scrubs of Q against real tables and reads the outcome back with SQL. Where a scrub
// rests on a static rule (ArtistNameScrubs, SongNameScrubs, SongCaseOf), a table of names checks
// that rule first and the stored rows follow. Each database test plants its rows, runs the scrub,
// then compares cells, so the planting has to come before the call. Many names carry a NewId()
// tag, which lets a query pick out the rows of its own test.
class NameScrubs : public LoggedCurationFixture {
 protected:
  // Clears the flag after Artist has made the row. The split test needs this, because there a row
  // straight from Artist counts as verified and keeps its piped name.
  Int64 Unverified(const std::string& name) {
    const Int64 a = Artist(name);
    MasterLink.Execute("UPDATE artist SET verified=0 WHERE artistid=" + N(a));
    return a;
  }
};

TEST_F(NameScrubs, TheArticleAndBracketRulesOfArtistNames) {
  struct TCase {
    const char* Name;
    const char* Fixout;  // nullptr: nothing submitted
  };
  // The article moves to the end of the first act, before " & ", not to the end of the whole name.
  // A bracket is dropped and text after it survives; one never closed is cut through to the end.
  // "The Larkspurs (UK)" needs both rules yet yields a single suggestion.
  for (const TCase& c :
       {TCase{"The Larkspurs", "Larkspurs, The"},
        TCase{"The Larkspurs & Vela Quint", "Larkspurs, The & Vela Quint"},
        TCase{"A Tribe of Larks & Vela Quint", "Tribe of Larks, A & Vela Quint"},
        TCase{"A Tribe of Larks", "Tribe of Larks, A"}, TCase{"The Larkspurs (UK)", "Larkspurs, The"},
        TCase{"Vela Quint (feat. Mina Harlow) Live", "Vela Quint Live"},
        TCase{"Vela Quint (demo", "Vela Quint"}, TCase{"Larkspurs", nullptr}}) {
    SCOPED_TRACE(c.Name);
    const auto out = TzpVospaBase::ArtistNameScrubs(UTF8ToString(c.Name));
    // ASSERT rather than EXPECT: on an empty result the test stops here, before out[0] is read.
    ASSERT_EQ(out.size(), c.Fixout ? 1u : 0u);
    if (c.Fixout) {
      EXPECT_EQ(out[0].first, UTF8ToString(c.Fixout));
    }
    // The rule for "The" never approves its correction.
    if (c.Fixout && std::string(c.Name).rfind("The ", 0) == 0) {
      // The second member of the pair is the approval flag. The bracket cases and those starting
      // with "A " leave it unchecked.
      EXPECT_FALSE(out[0].second);
    }
  }
}

TEST_F(NameScrubs, TheArtistScrubSubmitsAutomaticCorrectionsTheArticleOfTheUnapproved) {
  Artist("The Larkspurs");
  Artist("Larkspurs");
  Q->ScrubArtistNamesBruteForce();
  EXPECT_EQ(Cells("SELECT tbl, fixout, approved FROM correction WHERE fixin='The Larkspurs'"),
            "artist_auto|Larkspurs, The|0");
  // A name without an article gets no row at all, not even an unapproved one.
  EXPECT_EQ(Cell(MasterLink, "SELECT COUNT(*) FROM correction WHERE fixin='Larkspurs'"), "0");
}

TEST_F(NameScrubs, TheArticleRulesOfSongTitles) {
  struct TCase {
    const char* Title;
    std::vector<std::u16string> Fixouts;
  };
  // Unlike in artist names, the bracket stays and the article lands before it. Matching ignores
  // case but needs the whole word: "the end" gives "end, The", with the article capitalised and
  // the rest untouched, while "Another Day" gives nothing.
  for (const TCase& c :
       {TCase{"The Long Night (Live)", {u"Long Night, The (Live)"}}, TCase{"A Day", {u"Day, A"}},
        TCase{"Another Day", {}}, TCase{"the end", {u"end, The"}}}) {
    SCOPED_TRACE(c.Title);
    EXPECT_EQ(TzpVospaBase::SongNameScrubs(UTF8ToString(c.Title)), c.Fixouts);
  }
  const Int64 a = Artist("Cu Song Articles " + N(NewId()));
  SongOf(a, "The Long Night (Live)");
  Q->ScrubSongNamesBruteForce();
  EXPECT_EQ(Cells("SELECT tbl, fixin, fixout, approved FROM correction WHERE artistid=" + N(a)),
            "song_auto|The Long Night (Live)|Long Night, The (Live)|0");
}

TEST_F(NameScrubs, ASongTitledAsItsArtistMovesToTheArtistItsTitleIsFiledUnder) {
  const std::string tag = " " + N(NewId());
  const Int64 self = Artist("Vela Quint" + tag), mina = Artist("Mina Harlow" + tag);
  const Int64 moved = SongOf(self, "Vela Quint" + tag);
  const Int64 book = NewBook();
  Filing(book, moved);
  // Three filings of this title under mina stand against the single one under self, so the title
  // points to mina.
  for (int i = 0; i < 3; ++i) Filing(book, SongOf(mina, "Vela Quint" + tag));
  // Filed nowhere: the suggestion is "unknown", an artist nobody bears.
  const Int64 lone = Artist("Cu Lone" + tag);
  const Int64 kept = SongOf(lone, "Cu Lone" + tag);
  Q->ScrubSongsWithUnknownArtists();
  EXPECT_EQ(Cell(MasterLink, "SELECT artistid FROM song WHERE songid=" + N(moved)), N(mina));
  EXPECT_EQ(Cell(MasterLink, "SELECT artistid FROM song WHERE songid=" + N(kept)), N(lone));
  // The suggestion is logged even though the song stays where it was.
  EXPECT_TRUE(LoggedLine(u"unknown REFILE: Cu Lone" + UTF8ToString(tag) + u"   >>>>  unknown"));
}

TEST_F(NameScrubs, OnlyUnverifiedPipedArtistsAreSplit) {
  const std::string tag = N(NewId());
  const Int64 piped = Unverified("Vela Quint " + tag + "|Mina Harlow " + tag);
  const Int64 verified = Artist("Theo Vance " + tag + "|Ada Lark " + tag);
  SongOf(piped, "Split Song");
  Q->ScrubSplitArtistsPiped();
  // The piped name is gone, each listed artist stands once and the song is credited to both.
  EXPECT_EQ(Cell(MasterLink, "SELECT COUNT(*) FROM artist WHERE name LIKE '%|Mina Harlow " + tag + "'"), "0");
  // The piped name ends with the tag too, so a credit still pointing at it would appear as an
  // extra row. Sorting by name puts Mina first, although the piped name lists her second.
  EXPECT_EQ(Cells("SELECT a.name FROM feat f JOIN song s ON s.songid=f.songid JOIN artist a ON "
                  "a.artistid=f.artistid WHERE s.name='Split Song' AND a.name LIKE '% " +
                  tag + "' ORDER BY a.name"),
            "Mina Harlow " + tag + ";Vela Quint " + tag);
  EXPECT_EQ(Cell(MasterLink, "SELECT name FROM artist WHERE artistid=" + N(verified)),
            "Theo Vance " + tag + "|Ada Lark " + tag);
  (void)piped;
}

TEST_F(NameScrubs, MisencodedNamesAreRepairedThroughApprovedCorrections) {
  const std::string tag = N(NewId());
  const Int64 amp = Artist("Vela &amp; Quint " + tag);
  // The bytes of é, C3 A9, were read as the two characters Ã and © and encoded again, giving C3 83
  // C2 A9. One decoding step restores C3 A9.
  const Int64 mangled = Artist("Beyonc\xC3\x83\xC2\xA9 " + tag);
  const Int64 a = Artist("Cu Repairs " + tag);
  const Int64 song = SongOf(a, "Caf\xC3\x83\xC2\xA9 Night");
  std::vector<UnicodeString> said;
  const LongInt n = Q->RepairMisencodedNames([&](const UnicodeString& s) { said.push_back(s); });
  EXPECT_EQ(Cell(MasterLink, "SELECT name FROM artist WHERE artistid=" + N(amp)), "Vela & Quint " + tag);
  EXPECT_EQ(Cell(MasterLink, "SELECT name FROM artist WHERE artistid=" + N(mangled)),
            "Beyonc\xC3\xA9 " + tag);
  EXPECT_EQ(Cell(MasterLink, "SELECT name FROM song WHERE songid=" + N(song)), "Caf\xC3\xA9 Night");
  EXPECT_EQ(Cells("SELECT tbl, approved FROM correction WHERE fixin='Caf\xC3\x83\xC2\xA9 Night'"), "song|1");
  ASSERT_FALSE(said.empty());
  // The summary is the last message sent to the callback, and its count equals the return value.
  EXPECT_EQ(said.back(), u"RepairMisencodedNames: " + IntToStr(n) + u" name(s) repaired");
  // Three rows are planted here; the bound is a minimum because other stored names may be repaired
  // in the same run.
  EXPECT_GE(n, 3);
  // A second run finds nothing left to repair.
  EXPECT_EQ(Q->RepairMisencodedNames(), 0);
}

TEST_F(NameScrubs, SongCaseCapitalisesEachWordInPlace) {
  struct TCase {
    const char* Title;
    const char* Fixed;
  };
  // A letter after an opening bracket starts a word, and blanks are kept as they stand, doubled or
  // outer. A leading á stays lower-case, and the n after it is not capitalised in its place.
  for (const TCase& c :
       {TCase{"the long night (live)", "The Long Night (Live)"}, TCase{"night  fall", "Night  Fall"},
        TCase{"\xC3\xA1ngel", "\xC3\xA1ngel"}, TCase{"Night Fall", "Night Fall"},
        TCase{"(live) version", "(Live) Version"}, TCase{"", ""}, TCase{" x ", " X "}}) {
    SCOPED_TRACE(c.Title);
    EXPECT_EQ(TzpVospaBase::SongCaseOf(UTF8ToString(c.Title)), UTF8ToString(c.Fixed));
  }
  const Int64 a = Artist("Cu Case " + N(NewId()));
  const Int64 low = SongOf(a, "the long night (live)"), fine = SongOf(a, "Night Fall");
  // A constant in place of the random draw keeps the run repeatable.
  Q->NameRepairRandom = [](Int64) { return Int64(0); };
  // Must stand after the inserts and before FixSongCase, so that the check on statements below
  // sees only what came later.
  Server.ClearRequests();
  Q->FixSongCase();
  // The row keeps its id; nothing is written for a title that needs nothing.
  EXPECT_EQ(Cells("SELECT songid, name FROM song WHERE artistid=" + N(a) + " ORDER BY songid"),
            N(low) + "|The Long Night (Live);" + N(fine) + "|Night Fall");
  EXPECT_TRUE(Statements(u"where songid=" + IntToStr(fine)).empty());
}

TEST_F(NameScrubs, TrimmingTouchesOnlyLeadingAndTrailingSpaces) {
  const std::string tag = N(NewId());
  const Int64 spaced = Artist("  Cu Trim " + tag + " "), inner = Artist("Cu  Inner " + tag),
              tabbed = Artist("\tCu Tab " + tag);
  Q->FixUnidacTrimming();
  // Doubled inner spaces and a leading tab survive. The expected order relies on ids rising in the
  // order the artists were created.
  EXPECT_EQ(Cells("SELECT name FROM artist WHERE artistid IN (" + List({spaced, inner, tabbed}) +
                  ") ORDER BY artistid"),
            "Cu Trim " + tag + ";Cu  Inner " + tag + ";\tCu Tab " + tag);
}

TEST_F(NameScrubs, AltNamesAreRecomputedWithoutUntyingAnythingThatRefersToTheArtist) {
  const std::string tag = N(NewId());
  const Int64 a = Artist("The Cu Alt " + tag), other = Artist("Cu Alt Other " + tag);
  const Int64 song = SongOf(a, "Alt Song");
  // A marker value that no recomputation should produce, so a row that was skipped shows up.
  MasterLink.Execute("UPDATE artist SET altname='stale' WHERE artistid=" + N(a));
  MasterLink.Execute("UPDATE song SET altname='stale' WHERE songid=" + N(song));
  MasterLink.Execute(
      "INSERT INTO feata (chdate, dtf, shard, artistid, fartistid, ranking, relation) VALUES (CURDATE(), "
      "46000, " +
      N(a) + ", " + N(a) + ", " + N(other) + ", 0, 'aka')");
  MasterLink.Execute(
      "INSERT INTO correction (chdate, dtf, shard, cid, tbl, fixin, fixout, approved, artistid, leftWild, "
      "rightWild, deny, rando) VALUES (CURDATE(), 47000, 0, " +
      N(NewId()) + ", 'song', 'Alt Sng', 'Alt Song', 1, " + N(a) + ", 0, 0, 0, rand())");
  const Int64 trainid = NewId();
  MasterLink.Execute(
      "INSERT INTO train (chdate, dtf, shard, trainid, Candidate, Library, Affirm, Auto, songid) "
      "VALUES (now(), 1, " +
      N(trainid) + ", " + N(trainid) + ", 'c', 'l', 1, 1, " + N(song) + ")");
  // Taken before the scrubs, to be compared with the same query afterwards.
  const std::string feata = Cells("SELECT artistid, fartistid FROM feata WHERE artistid=" + N(a));
  Q->FixArtistAltNames();
  Q->FixSongAltNames();
  EXPECT_NE(Cell(MasterLink, "SELECT altname FROM artist WHERE artistid=" + N(a)), "stale");
  EXPECT_EQ(Cell(MasterLink, "SELECT altname FROM song WHERE songid=" + N(song)),
            StringToUTF8(AIStringScrub(u"Alt Song")));
  EXPECT_EQ(Cells("SELECT artistid, fartistid FROM feata WHERE artistid=" + N(a)), feata);
  // The correction, the credit and the training row refer to the artist or song by id. A recompute
  // that deleted and rewrote the row, instead of updating it in place, could lose them or leave
  // them pointing elsewhere.
  EXPECT_EQ(Cell(MasterLink, "SELECT COUNT(*) FROM correction WHERE fixin='Alt Sng' AND artistid=" + N(a)),
            "1");
  EXPECT_EQ(Cell(MasterLink, "SELECT COUNT(*) FROM feat WHERE songid=" + N(song)), "1");
  EXPECT_EQ(Cell(MasterLink, "SELECT songid FROM train WHERE trainid=" + N(trainid)), N(song));
}

}  // namespace
}  // namespace zp::test
