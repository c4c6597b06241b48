// Refiling on the upgraded schema: filings rejected from the review list after a correction of their
// artist, refiled queued (the next batch files them under the corrected name) and at once (with the
// corrections loaded afresh); the references' edge cases, each before any write where it fails; the
// refiling of a song, of an artist's songs and of the artists a pattern names; the queue operations and a
// song moved to another artist.
#include <gtest/gtest.h>

#include "songbook/ingest/book_upkeep.h"
#include "upkeep_fixture.h"

namespace zp::test {
namespace {

class Refiling : public UpkeepFixture {
 protected:
  // The artist name each of the book's raw entries is filed under ("-" when unfiled), by song.
  std::string FiledUnder(Int64 book) {
    return Cells(
        "SELECT rb.song, IFNULL(a.name, '-') FROM raw_book rb LEFT JOIN filings f ON f.impid=rb.impid LEFT "
        "JOIN "
        "song s ON s.songid=f.songid LEFT JOIN artist a ON a.artistid=s.artistid WHERE rb.bookid=" +
        N(book) + " ORDER BY rb.song");
  }
  std::string BookSongs(Int64 book) {
    return Cells("SELECT s.name FROM booksong bs JOIN song s ON s.songid=bs.songid WHERE bs.bookid=" +
                 N(book) + " ORDER BY s.name");
  }
  Int64 SongIdOf(Int64 impid) {
    return std::stoll(Cell(MasterLink, "SELECT songid FROM filings WHERE impid=" + N(impid)));
  }
  static TBookFilingRef Ref(Int64 book, Int64 impid, const std::string& file = {}) {
    return {book, impid, UTF8ToString(file)};
  }
};

TEST_F(Refiling, RejectedFilingsAreNotedQueuedAndFiledAgainUnderTheCorrectedName) {
  const Int64 book = NewBook();
  const Int64 tide = Raw(book, "Rf Old Harbour", "Tide Song"),
              ferry = Raw(book, "Rf Old Harbour", "Night Ferry");
  Q->ProcessAllPendingRawBookRecords(book, u"");
  ASSERT_EQ(FiledUnder(book), "Night Ferry|Rf Old Harbour;Tide Song|Rf Old Harbour");
  // A params file of the book matched to the old Tide Song keeps that book song.
  const Int64 oldTide = SongIdOf(tide);
  BookFile(book, NewId(), oldTide);
  Q->SubmitArtistCorrection(0, u"Rf Old Harbour", u"Rf New Harbour", static_cast<Byte>(cfApproved));

  IPtr<IHolder<TSERowSet>> review = Q->GetFilingsForReview(50, u"Rf Old Harbour");
  TSERowSet* rs = review->o();
  ASSERT_EQ(rs->GetRowCount(), 2);
  std::vector<TFilingReviewRef> refs;
  for (Int64 y = 0; y < rs->GetRowCount(); ++y)
    refs.push_back({rs->GetValuesByFieldName_Int(u"bookid", y), rs->GetValuesByFieldName_Int(u"songid", y),
                    rs->GetValuesByFieldName_Int(u"impid", y), rs->GetValuesByFieldName_Str(u"raw_artist", y),
                    rs->GetValuesByFieldName_Str(u"raw_song", y), u"",
                    rs->GetValuesByFieldName_Str(u"matched_artist", y),
                    rs->GetValuesByFieldName_Str(u"matched_song", y)});
  UnicodeString skipped = u"left over";
  EXPECT_EQ(Q->InvalidateFilings(refs, u"the artist is spelt wrong", skipped), 2);
  EXPECT_EQ(skipped, u"");
  EXPECT_EQ(Cell(MasterLink, "SELECT notes FROM importnotes WHERE impid=" + N(tide)),
            "A supervisor previously rejected filing: \nRf Old Harbour - Tide Song\n under:\nPrimary "
            "Artist/Production: Rf Old Harbour\nSong: Tide Song\nWith the following note:\nthe artist is "
            "spelt wrong");
  // Pending again, unfiled; the book keeps only the song its matched file holds.
  EXPECT_EQ(Cell(MasterLink, "SELECT COUNT(*) FROM impstatus WHERE impid IN (" + List({tide, ferry}) + ")"),
            "0");
  EXPECT_EQ(FiledUnder(book), "Night Ferry|-;Tide Song|-");
  EXPECT_EQ(BookSongs(book), "Tide Song");

  Q->ProcessAllPendingRawBookRecords(book, u"");
  EXPECT_EQ(FiledUnder(book), "Night Ferry|Rf New Harbour;Tide Song|Rf New Harbour");
  EXPECT_EQ(BookSongs(book), "Night Ferry;Tide Song;Tide Song");
}

TEST_F(Refiling, AnImmediateRefileFilesAtOnceWithTheCorrectionsLoadedAfresh) {
  const Int64 book = NewBook(), other = NewBook();
  const Int64 bay = Raw(book, "Rf Imm Old", "Bay Lights"), dune = Raw(book, "Rf Imm Old", "Dune Road");
  const Int64 elsewhere = Raw(other, "Rf Imm Old", "Bay Lights");
  Q->ProcessAllPendingRawBookRecords(book, u"");
  Q->ProcessAllPendingRawBookRecords(other, u"");
  const Int64 oldBay = SongIdOf(bay);
  ASSERT_EQ(SongIdOf(elsewhere), oldBay);
  // Written to the table only: the refile's own reload must find it.
  Q->SubmitCorrection(0, u"artist", u"Rf Imm Old", u"Rf Imm New", false, false,
                      static_cast<Byte>(cfApproved));

  Server.ClearRequests();
  EXPECT_EQ(Q->RefileBookFilings({Ref(book, bay), Ref(book, dune)}, true), 2);
  EXPECT_EQ(FiledUnder(book), "Bay Lights|Rf Imm New;Dune Road|Rf Imm New");
  EXPECT_EQ(FiledUnder(other), "Bay Lights|Rf Imm Old");
  EXPECT_LT(Cell(MasterLink, "SELECT impstat FROM impstatus WHERE impid=" + N(bay)), "65536");
  // The old songs leave this book only; the other book still holds its filing's song.
  EXPECT_EQ(BookSongs(book), "Bay Lights;Dune Road");
  EXPECT_EQ(Cell(MasterLink,
                 "SELECT a.name FROM booksong bs JOIN song s ON s.songid=bs.songid JOIN artist a ON "
                 "a.artistid=s.artistid WHERE bs.bookid=" +
                     N(book) + " AND s.name='Bay Lights'"),
            "Rf Imm New");
  EXPECT_EQ(
      Cell(MasterLink, "SELECT COUNT(*) FROM booksong WHERE bookid=" + N(other) + " AND songid=" + N(oldBay)),
      "1");
  // One statement per table, one clean-up for the book's old songs.
  EXPECT_EQ(Statements(u"from filings where (bookid=").size(), 1u);
  EXPECT_EQ(Statements(u"delete bs from booksong bs").size(), 1u);
}

// The old songs of a book are cleaned up in one statement, each row under its own conditions: a song
// still filed by another of the book's filings, or matched to one of the book's params files, stays.
TEST_F(Refiling, AnImmediateRefileCleansEachBooksOldSongsInOneStatementRowByRow) {
  const Int64 book = NewBook(), other = NewBook();
  struct TCase {
    std::string Song;
    enum { None, OtherFiling, FileMatch } Keeps;
  };
  const TCase cases[] = {
      {"Cl Alpha", TCase::None}, {"Cl Beta", TCase::OtherFiling}, {"Cl Gamma", TCase::FileMatch}};
  std::vector<Int64> impids;
  for (const TCase& c : cases) impids.push_back(Raw(book, "Rf Clean Old", c.Song));
  const Int64 elsewhere = Raw(other, "Rf Clean Old", "Cl Alpha");
  Q->ProcessAllPendingRawBookRecords(book, u"");
  Q->ProcessAllPendingRawBookRecords(other, u"");
  std::vector<Int64> old;
  for (size_t k = 0; k < impids.size(); ++k) {
    old.push_back(SongIdOf(impids[k]));
    if (cases[k].Keeps == TCase::OtherFiling) FilingAs(book, old[k], NewId(), "Rf Clean Old", cases[k].Song);
    if (cases[k].Keeps == TCase::FileMatch) BookFile(book, NewId(), old[k]);
  }
  const Int64 oldElsewhere = SongIdOf(elsewhere);
  Q->SubmitCorrection(0, u"artist", u"Rf Clean Old", u"Rf Clean New", false, false,
                      static_cast<Byte>(cfApproved));

  Server.ClearRequests();
  std::vector<TBookFilingRef> refs;
  for (Int64 i : impids) refs.push_back(Ref(book, i));
  refs.push_back(Ref(other, elsewhere));
  EXPECT_EQ(Q->RefileBookFilings(refs, true), 4);
  const auto held = [&](Int64 b, Int64 song) {
    return Cell(MasterLink, "SELECT COUNT(*) FROM booksong WHERE bookid=" + N(b) + " AND songid=" + N(song));
  };
  for (size_t k = 0; k < impids.size(); ++k) {
    SCOPED_TRACE(cases[k].Song);
    EXPECT_NE(SongIdOf(impids[k]), old[k]);
    EXPECT_EQ(held(book, old[k]), cases[k].Keeps == TCase::None ? "0" : "1");
    EXPECT_EQ(held(book, SongIdOf(impids[k])), "1");
  }
  EXPECT_EQ(held(other, oldElsewhere), "0");
  EXPECT_EQ(held(other, SongIdOf(elsewhere)), "1");
  // One clean-up per book.
  EXPECT_EQ(Statements(u"delete bs from booksong bs").size(), 2u);
}

TEST_F(Refiling, AnEntryTheImmediatePushRejectsLosesItsFilingAndBookSong) {
  const Int64 book = NewBook();
  const Int64 drop = Raw(book, "Rf Drop Me", "Gone Tune");
  Q->ProcessAllPendingRawBookRecords(book, u"");
  ASSERT_EQ(FiledUnder(book), "Gone Tune|Rf Drop Me");
  // The artist corrected to nothing: the push files no song and marks the entry not filed.
  Q->SubmitCorrection(0, u"artist", u"Rf Drop Me", u"", false, false, static_cast<Byte>(cfApproved));
  EXPECT_EQ(Q->RefileBookFilings({Ref(book, drop)}, true), 1);
  EXPECT_EQ(FiledUnder(book), "Gone Tune|-");
  EXPECT_GE(std::stoll(Cell(MasterLink, "SELECT impstat FROM impstatus WHERE impid=" + N(drop))), 65536);
  EXPECT_EQ(BookSongs(book), "");
}

TEST_F(Refiling, ReferencesThatNameNothingOrCannotBeRefiledFailBeforeAnyWrite) {
  const Int64 book = NewBook();
  const Int64 blank = Raw(book, "  ", "Rf Blank Artist");
  const Int64 song = SongOf(Artist("Rf Historic"), "Old Flame");
  const Int64 historic = NewId();
  FilingAs(book, song, historic, "Rf Historic", "Old Flame");
  const std::string file = BookFile(book, NewId(), song);
  const struct {
    const char* Name;
    std::vector<TBookFilingRef> Refs;
    bool Immediate;
    std::string Message;
  } cases[] = {
      {"negative ids", {Ref(-1, blank), Ref(book, -5), Ref(-3, 0, file)}, false, ""},
      {"gone sources",
       {Ref(book, NewId()), Ref(book, 0, "up-none.cdg")},
       false,
       "No source records remain for the selected filings"},
      {"historical, queued",
       {Ref(book, historic)},
       false,
       "This historical filing has no raw import record; use immediate refiling"},
      {"blank texts",
       {Ref(book, blank)},
       true,
       "Original artist/song text is missing for import " + N(blank)},
      {"params file, immediate",
       {Ref(book, 0, file)},
       true,
       "Immediate refiling of params files is not available in this build; refile them queued (1 file(s) "
       "named)"},
  };
  for (const auto& c : cases) {
    Server.ClearRequests();
    LongInt n = -1;
    EXPECT_EQ(Raised([&] { n = Q->RefileBookFilings(c.Refs, c.Immediate); }), c.Message) << c.Name;
    if (c.Message.empty()) {
      EXPECT_EQ(n, 0) << c.Name;
      EXPECT_TRUE(Statements().empty()) << c.Name;
    }
    EXPECT_TRUE(Writes().empty()) << c.Name;
  }
  EXPECT_EQ(Cell(MasterLink, "SELECT COUNT(*) FROM filings WHERE impid=" + N(historic)), "1");

  // Immediately, the historical filing is filed again from its own texts, in its own place.
  EXPECT_EQ(Q->RefileBookFilings({Ref(book, historic)}, true), 1);
  EXPECT_EQ(Cells("SELECT COUNT(*), MIN(artist), MIN(song) FROM filings WHERE impid=" + N(historic)),
            "1|Rf Historic|Old Flame");
}

TEST_F(Refiling, QueuedReferencesCountSourcesAndFilesOnce) {
  const Int64 book = NewBook();
  const Int64 song = SongOf(Artist("Rf Queue"), "Window Seat");
  InBook(book, song);
  // Two raw entries from before import ids: import id 0 names both.
  Raw(book, "Rf Queue", "Window Seat", 0);
  Raw(book, "Rf Queue", "Aisle Seat", 0);
  const Int64 single = Raw(book, "Rf Queue", "Back Row");
  Status(single, 1);
  FilingAs(book, song, single, "Rf Queue", "Back Row");
  const std::string file = BookFile(book, NewId(), song);

  EXPECT_EQ(
      Q->RefileBookFilings({Ref(book, 0, file), Ref(book, 0, file), Ref(book, 0), Ref(book, single)}, false),
      1 + 3);
  EXPECT_EQ(Cells("SELECT impid FROM raw_book_file WHERE filename='" + file + "'"), "-1");
  EXPECT_EQ(Cells("SELECT COUNT(*) FROM raw_file_match2 WHERE filename='" + file + "'"), "0");
  EXPECT_EQ(Cells("SELECT (SELECT COUNT(*) FROM filings WHERE impid=" + N(single) +
                  "), (SELECT COUNT(*) FROM impstatus WHERE impid=" + N(single) + ")"),
            "0|0");
  // Queued, the book songs wait for the batch and the matcher.
  EXPECT_EQ(Cells("SELECT COUNT(*) FROM booksong WHERE bookid=" + N(book)), "1");
}

// Not a transaction: what was written before a failure stays, and the log line says what it was.
TEST_F(Refiling, AFailureAfterTheChecksIsLoggedWithWhatWasWritten) {
  const Int64 book = NewBook();
  const Int64 song = SongOf(Artist("Rf Halfway"), "Half Song");
  const Int64 e = Raw(book, "Rf Halfway", "Half Song");
  Status(e, 1);
  FilingAs(book, song, e, "Rf Halfway", "Half Song");
  {
    Injected fail(MasterLink, "impstatus", "BEFORE DELETE", "OLD.impid = " + N(e));
    EXPECT_NE(Raised([&] { Q->RefileBookFilings({Ref(book, e)}, false); }), "");
  }
  EXPECT_EQ(Cells("SELECT (SELECT COUNT(*) FROM filings WHERE impid=" + N(e) +
                  "), (SELECT COUNT(*) FROM impstatus WHERE impid=" + N(e) + ")"),
            "0|1");
  EXPECT_EQ(LoggedCount("RefileBookFilings failed after filings deleted: "), 1u);
}

TEST_F(Refiling, ASongAnArtistAndAPatternRefileTheirFilingsAndFiles) {
  const Int64 book = NewBook();
  const Int64 a = Artist("Rf Whole Artist"), lone = Artist("Rf Whole Lone");
  const Int64 s1 = SongOf(a, "North Star"), s2 = SongOf(a, "South Star"), none = SongOf(lone, "Nowhere");
  const Int64 e1 = Raw(book, "Rf Whole Artist", "North Star"),
              e2 = Raw(book, "Rf Whole Artist", "South Star");
  FilingAs(book, s1, e1, "Rf Whole Artist", "North Star");
  FilingAs(book, s2, e2, "Rf Whole Artist", "South Star");
  Status(e1, 1);
  Status(e2, 1);
  const std::string file = BookFile(book, NewId(), s1);

  EXPECT_EQ(Raised([&] { Q->RefileSong(none, false); }), "There are no book filings for this song");
  EXPECT_EQ(Raised([&] { Q->RefileSongsForArtist(lone, false, false); }), "");
  Q->RefileSong(s1, false);
  EXPECT_EQ(LoggedCount("RefileSong " + N(s1) + ": 2 filings"), 1u);
  EXPECT_EQ(Cells("SELECT (SELECT COUNT(*) FROM filings WHERE impid=" + N(e1) +
                  "), (SELECT impid FROM raw_book_file WHERE filename='" + file +
                  "'), (SELECT COUNT(*) FROM filings " + "WHERE impid=" + N(e2) + ")"),
            "0|-1|1");

  // The pattern's artists refile queued, with their song deletions lifted first.
  Q->SubmitSongDeletion(s2, static_cast<Byte>(cfApproved));
  ASSERT_EQ(Cells("SELECT COUNT(*) FROM correction WHERE fixout='' AND artistid=" + N(a)), "1");
  Q->RefileArtistsLike(u"Rf Whole A%");
  EXPECT_EQ(Cells("SELECT COUNT(*) FROM correction WHERE fixout='' AND artistid=" + N(a)), "0");
  EXPECT_EQ(LoggedCount("Refile artist " + N(a) + ": 1 filings"), 1u);
  EXPECT_EQ(Cells("SELECT COUNT(*) FROM filings WHERE impid IN (" + List({e1, e2}) + ")"), "0");
  EXPECT_EQ(Cells("SELECT COUNT(*) FROM impstatus WHERE impid IN (" + List({e1, e2}) + ")"), "0");
}

TEST_F(Refiling, QueueOperationsAndAMovedSong) {
  const Int64 e1 = NewId(), e2 = NewId(), e3 = NewId();
  for (Int64 e : {e1, e2, e3}) Status(e, 70000);
  Q->RefileRawBookItem(e1);
  Q->RefileRawBookItem(NewId());
  EXPECT_EQ(Cells("SELECT impstat, shard FROM impstatus WHERE impid=" + N(e1)), "0|" + N(e1));
  Q->RefileRawBookItems({e2, e3});
  EXPECT_EQ(Cells("SELECT COUNT(*) FROM impstatus WHERE impid IN (" + List({e2, e3}) + ")"), "0");
  EXPECT_NE(Raised([&] { Q->RefileRawBookItems({}); }), "");

  const Int64 from = Artist("Rf Move From"), to = Artist("Rf Move To");
  const Int64 song = SongOf(from, "Travelling Light");
  Q->RefileSongUnderNewArtist(song, to, u"");
  EXPECT_EQ(Cells("SELECT artistid, name FROM song WHERE songid=" + N(song)), N(to) + "|Travelling Light");
  Q->RefileSongUnderNewArtist(song, from, u"Travelling Lighter");
  EXPECT_EQ(Cells("SELECT artistid, name FROM song WHERE songid=" + N(song)),
            N(from) + "|Travelling Lighter");
  // Its credits stay as they were.
  EXPECT_EQ(Cells("SELECT artistid FROM feat WHERE songid=" + N(song)), N(from));
}

}  // namespace
}  // namespace zp::test
