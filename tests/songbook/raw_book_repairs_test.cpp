// The raw-book queries and the repairs of the filing tables on the upgraded schema: the raw songs of an
// artist, the diagnostic listing, the matched files to verify, a deleted import (its params files queued,
// its orphaned book song gone, import id 0 refused), the import ids found again for old filings, the
// statuses reset, and the diverged filings reverted.
#include <gtest/gtest.h>

#include "songbook/token_search.h"
#include "upkeep_fixture.h"

namespace zp::test {
namespace {

class RawBookRepairs : public UpkeepFixture {
 protected:
  // Joins the texts with semicolons, so that one comparison covers content, order and repeats.
  static std::string Joined(const std::vector<UnicodeString>& v) {
    std::string out;
    for (const UnicodeString& s : v) out += (out.empty() ? "" : ";") + StringToUTF8(s);
    return out;
  }
};

// By text, the artist is matched without regard to case, so the row of "rq songs" in the second
// book counts too; the list is sorted and keeps repeats. By catalogue id, the texts come from the
// filings and each appears once, although "Apple" is filed in both books.
TEST_F(RawBookRepairs, RawSongsOfAnArtistByTextAndByCatalogueId) {
  const Int64 b1 = NewBook(), b2 = NewBook();
  Raw(b1, "Rq Songs", "Zebra");
  Raw(b1, "Rq Songs", "Apple");
  Raw(b2, "rq songs", "Apple");
  EXPECT_EQ(Joined(Q->GetRawSongs(u"Rq Nobody At All")), "");
  EXPECT_EQ(Joined(Q->GetRawSongs(u"Rq Songs")), "Apple;Apple;Zebra");
  EXPECT_EQ(Joined(Q->GetRawSongsFiledUnder(u"Rq Songs")), "Apple;Apple;Zebra");
  const Int64 a = Artist("Rq Songs Catalogue");
  const Int64 s = SongOf(a, "Apple");
  FilingAs(b1, s, NewId(), "Rq Songs", "Apple");
  FilingAs(b2, s, NewId(), "Rq Songs", "apple (live)");
  FilingAs(b2, s, NewId(), "Rq Songs", "Apple");
  // The argument type picks the lookup: a text means the artist as written in the raw book, an id
  // the artist in the catalogue.
  EXPECT_EQ(Joined(Q->GetRawSongsFiledUnder(a)), "Apple;apple (live)");
}

TEST_F(RawBookRepairs, TheDiagnosticAndTheFilesToVerify) {
  const Int64 book = NewBook();
  const Int64 s = SongOf(Artist("Rq Diag Artist"), "Diag Song");
  // One row gets a status and a filing, the other neither. The listing must show both, with null
  // in the filing columns of the open one.
  const Int64 filed = Raw(book, "Rq Diag Artist", "Diag Song"),
              open = Raw(book, "Rq Diag Artist", "Open Song");
  Status(filed, 1);
  FilingAs(book, s, filed, "Rq Diag Artist", "Diag Song");
  IPtr<IHolder<TSERowSet>> d = Q->GetRawBookDiagnostic(u"Rq Diag%");
  ASSERT_EQ(d->o()->GetRowCount(), 2);
  EXPECT_EQ(d->o()->GetValuesByFieldName_Int(u"impid", 0), filed);
  EXPECT_EQ(d->o()->GetValuesByFieldName_Str(u"fu_artist", 0), u"Rq Diag Artist");
  EXPECT_EQ(d->o()->GetValuesByFieldName_Int(u"impid", 1), open);
  EXPECT_TRUE(d->o()->GetValuesByFieldName(u"fu_song", 1).IsNull());
  // An empty pattern does not filter. The expected count uses the same left join, because a raw
  // row with several filings is listed once for each of them.
  EXPECT_EQ(Q->GetRawBookDiagnostic(u"")->o()->GetRowCount(),
            std::stoll(Cell(MasterLink,
                            "SELECT COUNT(*) FROM raw_book rb LEFT JOIN filings f ON f.impid=rb.impid")));

  // Human level 1: the matches at 0 or below, lowest certainty first.
  const std::string low = BookFile(book, NewId()), high = BookFile(book, NewId()),
                    human = BookFile(book, NewId());
  Match(low, s, -50, 0);
  Match(high, s, -40, -1);
  // This match has the lowest certainty of the three, -60, and would come first if human level 1
  // were let through.
  Match(human, s, -60, 1);
  IPtr<IHolder<TSERowSet>> v = Q->GetImportsToVerify(1, 2);
  ASSERT_EQ(v->o()->GetRowCount(), 2);
  EXPECT_EQ(v->o()->GetValuesByFieldName_Str(u"filename", 0), UTF8ToString(low));
  EXPECT_EQ(v->o()->GetValuesByFieldName_Str(u"filename", 1), UTF8ToString(high));
  EXPECT_EQ(v->o()->GetValuesByFieldName_Str(u"artname", 0), u"Rq Diag Artist");
}

TEST_F(RawBookRepairs, ADeletedImportRequeuesItsFilesAndDropsItsOrphanedBookSong) {
  const Int64 book = NewBook();
  const Int64 a = Artist("Rq Delete");
  const Int64 gone = SongOf(a, "Gone Song"), kept = SongOf(a, "Kept Song");
  InBook(book, gone);
  InBook(book, kept);
  const Int64 e1 = NewId(), e2 = NewId();
  FilingAs(book, gone, e1, "Rq Delete", "Gone Song");
  FilingAs(book, kept, e2, "Rq Delete", "Kept Song");
  // The kept song has a second filing in the book, so deleting e2 does not orphan its book song.
  // The other song loses its only filing with e1, and its book song goes too.
  FilingAs(book, kept, NewId(), "Rq Delete", "Kept Song (again)");
  Status(e2, 1);
  const std::string f1 = BookFile(book, e1, gone), f2 = BookFile(book, e1);
  Q->DeleteImpID(e1);
  Q->DeleteImpID(e2);
  // Both files of e1 go back to import id -1, whether or not they had a match, which queues them
  // again.
  EXPECT_EQ(Cells("SELECT impid FROM raw_book_file WHERE filename IN ('" + f1 + "','" + f2 + "')"), "-1;-1");
  EXPECT_EQ(Cells("SELECT songid FROM booksong WHERE bookid=" + N(book)), N(kept));
  EXPECT_EQ(Cells("SELECT COUNT(*) FROM filings WHERE impid IN (" + List({e1, e2}) + ")"), "0");
  // The status row and the old match stay.
  EXPECT_EQ(Cells("SELECT (SELECT COUNT(*) FROM impstatus WHERE impid=" + N(e2) +
                  "), (SELECT COUNT(*) FROM raw_file_match2 WHERE filename='" + f1 + "')"),
            "1|1");
  // Filings from before import ids all share the id 0, so deleting by it would take every one of
  // them. The call must raise an error and leave the count as it was.
  const std::string before = Cell(MasterLink, "SELECT COUNT(*) FROM filings WHERE impid=0");
  EXPECT_NE(Raised([&] { Q->DeleteImpID(0); }), "");
  EXPECT_EQ(Cell(MasterLink, "SELECT COUNT(*) FROM filings WHERE impid=0"), before);
}

// A filing with import id 0 gets the id of the raw row in its book with the same texts, also when
// artist and song are exchanged. The filing "Rq Fix Other" / "Rq Fix Swapped" thus finds the raw
// row "Rq Fix Swapped" / "Rq Fix Other".
TEST_F(RawBookRepairs, OldFilingsFindTheirImportIdsTheTextsTakenEitherWay) {
  const Int64 book = NewBook();
  const Int64 s = SongOf(Artist("Rq Fix"), "Fix Song");
  const Int64 straight = Raw(book, "Rq Fix", "Fix Song"),
              swapped = Raw(book, "Rq Fix Swapped", "Rq Fix Other");
  FilingAs(book, s, 0, "Rq Fix", "Fix Song");
  FilingAs(book, s, 0, "Rq Fix Other", "Rq Fix Swapped");
  // An empty artist must not match, even though the song text occurs in a raw row.
  FilingAs(book, s, 0, "", "Rq Fix Other");
  FilingAs(book, s, 0, "Rq Fix Nobody", "Nothing");
  Q->FixMissingImpIDsInBSFU();
  // The change time moves from 46000 to 46000.5 only on the two filings that received an id; the
  // others keep both their 0 and their old time.
  EXPECT_EQ(Cells("SELECT artist, impid, dtf FROM filings WHERE bookid=" + N(book) + " ORDER BY artist"),
            "|0|46000;Rq Fix|" + N(straight) + "|46000.5;Rq Fix Nobody|0|46000;Rq Fix Other|" + N(swapped) +
                "|46000.5");
}

TEST_F(RawBookRepairs, StatusesWithoutFilingsAreResetAndDivergedFilingsReverted) {
  const Int64 book = NewBook();
  const Int64 unfiled = Raw(book, "Rq Reset", "One"), rejected = Raw(book, "Rq Reset", "Two");
  const Int64 pending = Raw(book, "Rq Reset", "Three"), filed = Raw(book, "Rq Reset", "Four");
  Status(unfiled, 1);
  // The large status shows that the reset does not depend on the old value: without a filing, 1
  // and 70000 both become 0. The row without a status gets none, and the filed one keeps its 1.
  Status(rejected, 70000);
  Status(filed, 1);
  const Int64 s = SongOf(Artist("Rq Reset"), "Four");
  FilingAs(book, s, filed, "Rq Reset", "Four");
  Q->ResetRawBookImportsMissingFromBSFU();
  EXPECT_EQ(Cells("SELECT rb.song, IFNULL(i.impstat, 'none') FROM raw_book rb LEFT JOIN impstatus i ON "
                  "i.impid=rb.impid WHERE rb.bookid=" +
                  N(book) + " ORDER BY rb.song"),
            "Four|1;One|0;Three|none;Two|0");
  (void)pending;

  // Filed under a catalogue artist unlike their own: reverted, with the corrections that led there;
  // "&" names and filings from before import ids are kept.
  const Int64 far = Artist("Rq Zzyzx Quartet"), duo = Artist("Rq Pine & Oak");
  const Int64 farSong = SongOf(far, "Far Away"), duoSong = SongOf(duo, "Duo Song");
  // Three filings carry an artist text unlike their catalogue artist, but only d1 may be reverted:
  // d2 is spared by the "&" in the catalogue name, and the third by its import id of 0.
  const Int64 d1 = NewId(), d2 = NewId();
  FilingAs(book, farSong, d1, "Rq Completely Different", "Far Away");
  FilingAs(book, duoSong, d2, "Rq Nothing Alike", "Duo Song");
  FilingAs(book, farSong, 0, "Rq Another Stranger", "Far Away");
  Status(d1, 1);
  Status(d2, 1);
  // The correction leads to the catalogue artist of d1. It has to go with the filing, or it would
  // still map the text to that artist.
  Q->SubmitCorrection(0, u"artist", u"Rq Completely Different", u"Rq Zzyzx Quartet", false, false,
                      static_cast<Byte>(cfApproved));
  Q->RevertDivergedArtists();
  // In order: the filing and status of d1 are gone, the filing of d2 and the one with id 0 remain,
  // and the correction is deleted.
  EXPECT_EQ(Cells("SELECT (SELECT COUNT(*) FROM filings WHERE impid=" + N(d1) +
                  "), (SELECT COUNT(*) FROM impstatus WHERE impid=" + N(d1) +
                  "), (SELECT COUNT(*) FROM filings WHERE impid=" + N(d2) +
                  "), (SELECT COUNT(*) FROM filings WHERE impid=0 AND songid=" + N(farSong) +
                  "), (SELECT COUNT(*) FROM correction WHERE fixout='Rq Zzyzx Quartet')"),
            "0|0|1|1|0");
}

TEST_F(RawBookRepairs, ResolvingLogsWhatTheSearchFindsThenPauses) {
  // The token index (empty here) answers: the column-store search runs on no MariaDB.
  struct TTokenSearch {
    TTokenSearch() { GCHSearchEnabled = false; }
    ~TTokenSearch() { GCHSearchEnabled = true; }
  } tokens;
  Q->ResolveArtists(u"Rq Qwxz Nobody", u"Zzqx Nothing");
  EXPECT_EQ(LoggedCount("resolving Rq Qwxz Nobody"), 1u);
  EXPECT_EQ(LoggedCount("****   not found!!"), 1u);
  // The pause is checked through the recorded sleeps, read under their lock: exactly one, of
  // 20000, even though nothing was found.
  std::lock_guard<std::mutex> g(SleepLock);
  EXPECT_EQ(Sleeps, std::vector<Int64>{20000});
}

}  // namespace
}  // namespace zp::test
