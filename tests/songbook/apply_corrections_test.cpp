// Applying and submitting corrections on the upgraded schema: the stored kinds and flags, a rule of no
// artist, song corrections by pattern and artist, a song that belongs to other artists, an artist name
// that is really a song of another artist, the trace-back of spellings, and undeleting songs.
#include <gtest/gtest.h>

#include "curation_fixture.h"
#include "songbook/curation/corrections.h"

namespace zp::test {
namespace {

class ApplyCorrections : public CurationFixture {
 protected:
  std::string Stored(const std::string& fixin) {
    return Cells("SELECT tbl, approved, shard, IFNULL(artistid, 'NULL') FROM correction WHERE fixin=" +
                 MasterLink.Literal(fixin) + " ORDER BY cid");
  }
};

// The rules the schema's versions submit to the master outlast the copy of the column store's
// corrections, and the store loads them.
TEST_F(ApplyCorrections, TheUpgradeKeepsTheSubmittedRules) {
  EXPECT_EQ(Cells("SELECT COUNT(*), MIN(approved) FROM correction WHERE tbl='artist' AND fixin='Musical/'"),
            "1|1");
  EXPECT_EQ(Cell(CHLink, "SELECT COUNT(*) FROM correction_n WHERE tbl='artist' AND fixin='Musical/'"), "1");
  Q->LoadCorrectionsSynchronous();
  EXPECT_EQ(Q->NeedCorrections()->o()->CorrectArtist(u"Musical/Cu Show"), u"Cu Show");
}

TEST_F(ApplyCorrections, EachSubmissionStoresItsKindAndFlags) {
  const Int64 a = Artist("Cu Kinds Old");
  Q->SubmitArtistCorrection(a, u"Cu Kinds Old", u"Cu Kinds New",
                            static_cast<Byte>(cfApproved | cfAuto | cfApply));
  EXPECT_EQ(Stored("Cu Kinds Old"), "artist_auto|1|" + N(a) + "|" + N(a));
  // Applied to that artist alone, with the kind as given, and known to the store at once.
  EXPECT_EQ(Cell(MasterLink, "SELECT name FROM artist WHERE artistid=" + N(a)), "Cu Kinds New");
  EXPECT_EQ(Q->NeedCorrections()->o()->CorrectArtist(u"Cu Kinds Old"), u"Cu Kinds New");

  Q->SubmitArtistCorrection(a, u"Cu Kinds Twice", u"Cu Kinds New", true, true);
  EXPECT_EQ(Stored("Cu Kinds Twice"), "artist_auto_auto|1|" + N(a) + "|" + N(a));
  // A rule of no artist is stored (its artist NULL) and is not refused by the artist key.
  Q->SubmitSongChangeArtistCorrection(u"Cu Kinds Song", u"Cu Kinds New", u"Cu Kinds Other", cfAuto);
  EXPECT_EQ(Stored("Cu Kinds Song::::Cu Kinds New"), "song_change_artist_auto_auto|0|0|NULL");
  Q->SubmitArtistIsSongOfCorrection(u"  Cu Kinds Spaced ", u"Cu Kinds New", 0);
  EXPECT_EQ(Stored("Cu Kinds Spaced"), "artist_is_song_of|0|0|NULL");
}

TEST_F(ApplyCorrections, ASongCorrectionRenamesTheSongsItsPatternAndFixNameSelect) {
  const Int64 a = Artist("Cu Duets"), b = Artist("Cu Duets Other");
  const Int64 begins = SongOf(a, "Duet Harbour"), ends = SongOf(a, "Harbour Duet"),
              other = SongOf(b, "Duet Lake");
  Q->SubmitCorrection(a, u"song", u"|Duet |", u"", false, true, 0);  // stored only
  Q->ApplyCorrection(u"song", u"Duet ", u"", false, true, a);
  EXPECT_EQ(
      Cells("SELECT name FROM song WHERE songid IN (" + List({begins, ends, other}) + ") ORDER BY songid"),
      "Harbour;Harbour Duet;Duet Lake");
  // Artist 0: every artist's songs.
  Q->ApplyCorrection(u"song_auto", u"Duet ", u"", false, true, 0);
  EXPECT_EQ(Cell(MasterLink, "SELECT name FROM song WHERE songid=" + N(other)), "Lake");
  // An unknown kind changes nothing.
  Q->ApplyCorrection(u"song_change_artist_auto_auto", u"Lake::::Cu Duets Other", u"Cu Duets", false, false,
                     0);
  EXPECT_EQ(Cell(MasterLink, "SELECT artistid FROM song WHERE songid=" + N(other)), N(b));
}

TEST_F(ApplyCorrections, ASongOfOtherArtistsMovesToTheFirstAndCreditsEach) {
  const Int64 a = Artist("Cu Wrong Artist");
  const Int64 song = SongOf(a, "Moving Song");
  Q->SubmitSongChangeArtistCorrection(u"Moving Song", u"Cu Wrong Artist", u"Cu Right One|Cu Right Two",
                                      static_cast<Byte>(cfApproved | cfApply));
  EXPECT_EQ(
      Cell(MasterLink,
           "SELECT a.name FROM song s JOIN artist a ON a.artistid=s.artistid WHERE s.songid=" + N(song)),
      "Cu Right One");
  EXPECT_EQ(
      Cells("SELECT a.name, f.ranking FROM feat f JOIN artist a ON a.artistid=f.artistid WHERE f.songid=" +
            N(song) + " ORDER BY f.ranking"),
      "Cu Right One|0;Cu Right Two|1");
}

TEST_F(ApplyCorrections, AnArtistThatIsASongMovesItsSongsToTheNamedArtistAndGoesWhenEmpty) {
  const Int64 real = Artist("Cu Real Band"), fake = Artist("Cu Real Song Title"),
              busy = Artist("Cu Real Song Titles");
  const Int64 realSong = SongOf(real, "Real Song Title"), fakeSong = SongOf(fake, "Cu Real Band"),
              busySong = SongOf(busy, "Cu Real Band");
  const Int64 book = NewBook();
  const Int64 impid = Filing(book, fakeSong);
  // The pattern matches both false artists; the real artist's own songs are never touched.
  Q->ApplyCorrection(u"artist_is_song_of", u"Cu Real Song Title%", u"Cu Real Band", false, false, 0);
  EXPECT_EQ(Cells("SELECT songid, name FROM song WHERE artistid=" + N(real) + " ORDER BY songid"),
            N(realSong) + "|Real Song Title;" + N(fakeSong) + "|Cu Real Song Title");
  EXPECT_EQ(Cell(MasterLink, "SELECT songid FROM filings WHERE impid=" + N(impid)), N(fakeSong));
  // The second false artist's song merged into the first one's (now the real artist's).
  EXPECT_EQ(Cell(MasterLink, "SELECT COUNT(*) FROM song WHERE songid=" + N(busySong)), "0");
  EXPECT_EQ(Cell(MasterLink, "SELECT COUNT(*) FROM artist WHERE artistid IN (" + List({fake, busy}) + ")"),
            "0");
  EXPECT_EQ(Cell(MasterLink, "SELECT COUNT(*) FROM artist WHERE artistid=" + N(real)), "1");
  // No artist of the named name: nothing happens.
  const Int64 lone = Artist("Cu Lonely Title");
  Q->ApplyCorrection(u"artist_is_song_of", u"Cu Lonely Title", u"Cu Nobody At All", false, false, 0);
  EXPECT_EQ(Cell(MasterLink, "SELECT COUNT(*) FROM artist WHERE artistid=" + N(lone)), "1");
}

TEST_F(ApplyCorrections, TheTraceBackFollowsChainsAndEndsInLoops) {
  Q->SubmitCorrection(0, u"artist", u"Cu Trace A", u"Cu Trace B", false, false, 0);
  Q->SubmitCorrection(0, u"artist_auto", u"Cu Trace B", u"Cu Trace C", false, false, 0);
  Q->SubmitCorrection(0, u"artist", u"Cu Trace C", u"Cu Trace A", false, false, 0);
  Q->SubmitCorrection(0, u"song", u"Cu Trace D", u"Cu Trace C", false, false, 0);
  EXPECT_EQ(Q->TraceBackArtistCorrections(u"Cu Trace C"),
            (std::vector<UnicodeString>{u"Cu Trace B", u"Cu Trace A"}));
}

TEST_F(ApplyCorrections, AlternativeNamesComeFromTheApprovedChainOnce) {
  const Int64 a = Artist("Cu Alt Final");
  Q->SubmitCorrection(0, u"artist", u"Cu Alt One", u"Cu Alt Two", false, false, cfApproved);
  Q->SubmitCorrection(0, u"artist_auto", u"Cu Alt Two", u"Cu Alt Final", false, false, cfApproved);
  Q->SubmitCorrection(0, u"artist", u"Cu Alt Draft", u"Cu Alt Final", false, false, 0);
  Q->BuildAltNamesFromCorrection();
  Q->BuildAltNamesFromCorrection();
  EXPECT_EQ(
      Cells("SELECT aname, altid, valid, correction FROM altname WHERE artistid=" + N(a) + " ORDER BY aname"),
      "Cu Alt One|" + N(a) + "|1|1;Cu Alt Two|" + N(a) + "|1|1");
}

TEST_F(ApplyCorrections, UndeletingRemovesOnlyTheArtistsSongDeletions) {
  const Int64 a = Artist("Cu Undelete"), b = Artist("Cu Undelete Other");
  const Int64 song = SongOf(a, "Gone Song");
  Q->SubmitSongDeletion(song, cfApproved);
  Q->SubmitSongCorrection(a, u"Cu Undel Unapproved", u"", 0);
  Q->SubmitSongCorrection(a, u"Cu Undel Kept", u"Kept", cfApproved);
  Q->SubmitSongCorrection(b, u"Cu Undel Other", u"", cfApproved);
  EXPECT_EQ(Stored("Gone Song"), "song|1|" + N(a) + "|" + N(a));
  Q->SubmitSongUndeleteCorrection(a);
  EXPECT_EQ(Cells("SELECT fixin FROM correction WHERE artistid IN (" + List({a, b}) + ") ORDER BY fixin"),
            "Cu Undel Kept;Cu Undel Other");
  // Unknown song: nothing submitted.
  Q->SubmitSongDeletion(NewId(), cfApproved);
  EXPECT_EQ(Cell(MasterLink, "SELECT COUNT(*) FROM correction WHERE artistid IN (" + List({a, b}) + ")"),
            "2");
}

}  // namespace
}  // namespace zp::test
