// The song title scrub on the upgraded schema: the filed and live counts (a title seen k times weighs
// k x k), ties going to the filed title, the SKIPPED line when nothing is similar, what each flag set
// writes, an unknown song, and the artists ScrubSongTitles selects.
#include <gtest/gtest.h>

#include "curation_fixture.h"

namespace zp::test {
namespace {

// Runs the song title scrub against rows seeded in the database and checks three things: the title
// returned, the log lines and what the correction and song tables hold afterwards. A test creates
// an artist and a song, then adds support for spellings through filings and book memberships
// before it calls the scrub. Each case takes a new artist, so the queries filtered by artist see
// only that case's rows.
class TitleScrub : public LoggedCurationFixture {
 protected:
  // Each call files under a new book, and each row gets its own impid, so the rows of one call
  // differ only there. Three times gives a filed count of 3 x 3 = 9.
  void FiledAs(Int64 song, const std::string& title, int times) {
    const Int64 book = NewBook();
    for (int i = 0; i < times; ++i)
      MasterLink.Execute(
          "INSERT INTO filings (chdate, dtf, shard, bookid, songid, artist, song, importstatus, impid) "
          "VALUES "
          "(now(), 1, " +
          N(book) + ", " + N(book) + ", " + N(song) + ", 'a', " + MasterLink.Literal(title) + ", 1, " +
          N(NewId()) + ")");
  }
  // A new book for each round makes the song's live support equal to the number of books: 2 books
  // count as 4.
  void InBooks(Int64 song, int books) {
    for (int i = 0; i < books; ++i) InBook(NewBook(), song);
  }
  // Rows come back in cid order as one string, which is empty when the artist has no corrections.
  std::string Corrections(Int64 artist) {
    return Cells("SELECT tbl, fixin, fixout, approved FROM correction WHERE artistid=" + N(artist) +
                 " ORDER BY cid");
  }
};

TEST_F(TitleScrub, TheBestSupportedSimilarSpellingSettlesTheTitle) {
  struct TCase {
    const char* Name;
    std::string Own;
    std::vector<std::pair<std::string, int>> Filed;
    int Books;
    std::string Settled;
    std::vector<const char16_t*> Lines;
  };
  // With one filing and one book the tie case compares 1 with 1, and the filed spelling wins. With
  // two books the same filing loses, 1 against 4. In the last case five filings, worth 25, count
  // for nothing because the title isn't similar.
  for (const TCase& c :
       {TCase{"filed 9 and 1 against live 4",
              "Nightfall",
              {{"Night Fall", 3}, {"Nightfall", 1}},
              2,
              "Night Fall",
              {u"4 hits for most popular LIVE name similar to Nightfall is Nightfall",
               u"9 hits for most popular FILED name similar to Nightfall is Night Fall",
               u"settled on Night Fall"}},
        TCase{"live beats filed", "Harbour Song", {{"Harbour Songs", 1}}, 2, "Harbour Song", {}},
        TCase{"a tie keeps the filed title", "Harbour Song", {{"Harbour Songs", 1}}, 1, "Harbour Songs", {}},
        TCase{"nothing similar", "Harbour Song", {{"Completely Different", 5}}, 0, "", {}}}) {
    SCOPED_TRACE(c.Name);
    Logged.clear();
    const Int64 a = Artist("Cu Scrub " + N(NewId()));
    const Int64 song = SongOf(a, c.Own);
    for (const auto& [title, times] : c.Filed) FiledAs(song, title, times);
    InBooks(song, c.Books);
    // Starts at a value other than the expected 0, so the check below proves that the call set it.
    Double certainty = 5;
    EXPECT_EQ(Q->ScrubSongTitle(a, song, certainty), UTF8ToString(c.Settled));
    EXPECT_EQ(certainty, 0);
    for (const char16_t* line : c.Lines) EXPECT_TRUE(LoggedLine(line)) << StringToUTF8(line);
  }
}

TEST_F(TitleScrub, TheFlagsDecideWhatTheScrubOfOneSongWrites) {
  struct TCase {
    const char* Name;
    Byte Flags;
    bool Submitted, Renamed;
  };
  // The approved flag has no effect without apply. The name look-ups expected for the four rows
  // are 0, 1, 0 and 2.
  for (const TCase& c : {TCase{"none", 0, false, false}, TCase{"apply", cfApply, true, false},
                         TCase{"approved alone", cfApproved, false, false},
                         TCase{"apply and approved", static_cast<Byte>(cfApply | cfApproved), true, true}}) {
    SCOPED_TRACE(c.Name);
    const Int64 a = Artist("Cu Flags " + N(NewId()));
    const Int64 song = SongOf(a, "Nightfall");
    FiledAs(song, "Night Fall", 3);
    // Drops the statements recorded so far. Otherwise the look-up of the "apply" row would still
    // be counted in the "approved alone" row, which expects none.
    Server.ClearRequests();
    EXPECT_EQ(Q->QuickSongScrub(song, c.Flags), u"Night Fall");
    // Applying the correction looks the new name up once; the approved form renames or merges the song
    // itself as well, with a look-up of its own.
    EXPECT_EQ(Statements(u"select * from song where (name)=(").size(),
              (c.Submitted ? 1u : 0u) + (c.Renamed ? 1u : 0u));
    EXPECT_EQ(Cell(MasterLink, "SELECT COUNT(*) FROM correction WHERE artistid=" + N(a) +
                                   " AND fixin='Nightfall' AND fixout='Night Fall'"),
              c.Submitted ? "1" : "0");
    // A submitted correction is applied, which renames the song.
    EXPECT_EQ(Cell(MasterLink, "SELECT name FROM song WHERE songid=" + N(song)),
              c.Submitted ? "Night Fall" : "Nightfall");
  }
}

TEST_F(TitleScrub, NothingIsSubmittedForAnUnchangedEmptyOrUnknownResult) {
  const Int64 a = Artist("Cu Quiet " + N(NewId()));
  const Int64 same = SongOf(a, "Night Fall"), lost = SongOf(a, "Harbour Song");
  FiledAs(same, "Night Fall", 2);
  FiledAs(lost, "Completely Different", 3);
  // With every writing flag set, the absence of a correction must come from the result itself, not
  // from a flag left out.
  const Byte all = static_cast<Byte>(cfApply | cfApproved | cfAuto);
  EXPECT_EQ(Q->QuickSongScrub(same, all), u"Night Fall");
  EXPECT_EQ(Q->QuickSongScrub(lost, all), u"");
  EXPECT_TRUE(LoggedLine(u"QuickSongScrub: SKIPPED empty correction for Harbour Song (songid=" +
                         IntToStr(lost) + u") -- no similar names found; song kept"));
  EXPECT_EQ(Corrections(a), "");
  EXPECT_EQ(Cells("SELECT name FROM song WHERE artistid=" + N(a) + " ORDER BY songid"),
            "Night Fall;Harbour Song");

  // The SKIPPED line of the song above would otherwise still be there. An id without a song also
  // returns an empty title, but logs nothing.
  Logged.clear();
  EXPECT_EQ(Q->QuickSongScrub(NewId(), all), u"");
  EXPECT_TRUE(Logged.empty());
}

TEST_F(TitleScrub, AnArtistScrubReplacesItsAutomaticProposalsAndTheSweepSelectsVerifiedArtists) {
  const std::string name = "Cu Sweep " + N(NewId());
  const Int64 a = Artist(name);
  const Int64 song = SongOf(a, "Nightfall");
  FiledAs(song, "Night Fall", 3);
  MasterLink.Execute(
      "INSERT INTO correction (chdate, dtf, shard, cid, tbl, fixin, fixout, approved, artistid, leftWild, "
      "rightWild, deny, rando) VALUES (CURDATE(), 47000, 0, " +
      N(NewId()) + ", 'song_auto', 'Stale', 'Proposal', 0, " + N(a) + ", 0, 0, 0, rand())");
  // The order matters: the verified pass replaces the stale proposal, so the unverified pass must
  // run first to find it in place.
  for (int verified : {0, 1}) {
    SCOPED_TRACE(verified);
    MasterLink.Execute("UPDATE artist SET verified=" + std::to_string(verified) + " WHERE artistid=" + N(a));
    Q->ScrubSongTitles(UTF8ToString(name), true);
    // Unverified: not selected, the stale proposal stays; verified: replaced by the scrub's own.
    EXPECT_EQ(Cells("SELECT fixin, fixout FROM correction WHERE artistid=" + N(a) + " ORDER BY cid"),
              verified ? "Nightfall|Night Fall" : "Stale|Proposal");
  }
}

}  // namespace
}  // namespace zp::test
