// The filing review on the upgraded schema (its grouped list read through MariaDB, which knows no
// any_value), the rejection of filings with its notes, skipped references and file references, and the
// two rebuilds of booksong, of which a failing one leaves the table as it was.
#include <gtest/gtest.h>

#include "songbook/ingest/book_upkeep.h"
#include "upkeep_fixture.h"

namespace zp::test {
namespace {

class FilingReview : public UpkeepFixture {
 protected:
  std::string ReviewRows(Int64 limit, const UnicodeString& search, const std::string& columns) {
    IPtr<IHolder<TSERowSet>> h = Q->GetFilingsForReview(limit, search);
    std::string out;
    std::vector<UnicodeString> names;
    size_t at = 0;
    while (at <= columns.size()) {
      size_t end = columns.find(',', at);
      if (end == std::string::npos) end = columns.size();
      names.push_back(UTF8ToString(columns.substr(at, end - at)));
      at = end + 1;
    }
    for (Int64 y = 0; y < h->o()->GetRowCount(); ++y) {
      if (y) out += ";";
      for (size_t i = 0; i < names.size(); ++i) {
        const Variant v = h->o()->GetValuesByFieldName(names[i], y);
        out += (i ? "|" : "") + (v.IsNull() ? std::string("NULL") : StringToUTF8(v.AsString()));
      }
    }
    return out;
  }
  std::string Pairs(const std::string& where = "") {
    return Cells("SELECT bookid, songid, human FROM booksong" + where + " ORDER BY bookid, songid");
  }
};

TEST_F(FilingReview, TheListGroupsTheLatestFilingsWithTheirCatalogueNames) {
  const Int64 book = NewBook();
  const Int64 a = Artist("Rv O'Brien Band");
  const Int64 song = SongOf(a, "Harbour Wall", 1), other = SongOf(a, "Quay Side");
  // Three copies of one entry form a group; a filing whose song is unknown stays out.
  const Int64 e1 = NewId(), e2 = NewId(), e3 = NewId(), e4 = NewId();
  FilingAs(book, song, e1, "rv o'brien band", "harbour wall", 47000.25);
  FilingAs(book, song, e3, "rv o'brien band", "harbour wall", 47000.5);
  FilingAs(book, song, e2, "rv o'brien band", "harbour wall", 47000.75);
  FilingAs(book, other, e4, "rv o'brien band", "quay side", 47001);
  FilingAs(book, 0, NewId(), "rv o'brien band", "lost song", 47002);
  BookFile(book, e4, other, "rv-quay-" + N(book) + ".cdg");
  EXPECT_EQ(ReviewRows(10, u"O'Brien",
                       "filed,book,raw_artist,raw_song,matched_artist,matched_song,verified,"
                       "copies,impid,filename"),
            "2028-09-05 00:00|Book " + N(book) + "|rv o'brien band|quay side|Rv O'Brien Band|Quay Side|0|1|" +
                N(e4) + "|rv-quay-" + N(book) + ".cdg;2028-09-04 18:00|Book " + N(book) +
                "|rv o'brien band|harbour wall|Rv O'Brien Band|Harbour Wall|1|3|" +
                N(std::max({e1, e2, e3})) + "|NULL");
  // Limit 1: one group, read from the ten latest matching filings.
  EXPECT_EQ(ReviewRows(1, u"o'brien", "raw_song,copies"), "quay side|1");
}

TEST_F(FilingReview, WithoutALimitTwoHundredGroupsComeFromTheTwoThousandLatestFilings) {
  const Int64 book = NewBook();
  const Int64 song = SongOf(Artist("Rv Many"), "Many Times");
  std::string values;
  for (int i = 0; i < 2100; ++i)
    values += std::string(i ? "," : "") + "(NOW(), " + std::to_string(90000 + i) + ", " + N(book) + ", " +
              N(book) + ", " + N(song) + ", 'Rv Many', 'take " + std::to_string(i) + "', 1, " + N(NewId()) +
              ")";
  MasterLink.Execute(
      "INSERT INTO filings (chdate, dtf, shard, bookid, songid, artist, song, importstatus, impid) "
      "VALUES " +
      values);
  IPtr<IHolder<TSERowSet>> h = Q->GetFilingsForReview(0, u"");
  ASSERT_EQ(h->o()->GetRowCount(), 200);
  EXPECT_EQ(h->o()->GetValuesByFieldName_Str(u"raw_song", 0), u"take 2099");
  EXPECT_EQ(h->o()->GetValuesByFieldName_Str(u"raw_song", 199), u"take 1900");
  MasterLink.Execute("DELETE FROM filings WHERE bookid=" + N(book));
}

TEST_F(FilingReview, RejectionsNoteSkipAndRequeueAsTheirReferencesSay) {
  const Int64 book = NewBook();
  const Int64 song = SongOf(Artist("Rv Reject"), "Blue Door");
  InBook(book, song);
  const Int64 e1 = Raw(book, "Rv Reject", "Blue Door");
  FilingAs(book, song, e1, "Rv Reject", "Blue Door");
  Status(e1, 1);
  const TFilingReviewRef raw{book, song, e1, u"Rv Reject", u"Blue Door", u"", u"Rv Reject", u"Blue Door"};
  UnicodeString skipped;
  EXPECT_EQ(Q->InvalidateFilings({raw}, u"", skipped), 1);
  // The note's lines are joined by CR LF; the literal routine writes each line break as \n.
  const std::string first =
      "A supervisor previously rejected filing: \nRv Reject - Blue Door\n under:\nPrimary Artist/Production: "
      "Rv Reject\nSong: Blue Door\nWith the following note:\n(no note given)";
  EXPECT_EQ(Cells("SELECT filename, notes FROM importnotes WHERE impid=" + N(e1)),
            "Rv Reject - Blue Door|" + first);
  EXPECT_EQ(Cells("SELECT (SELECT COUNT(*) FROM filings WHERE impid=" + N(e1) +
                  "), (SELECT COUNT(*) FROM impstatus WHERE impid=" + N(e1) +
                  "), (SELECT COUNT(*) FROM booksong WHERE bookid=" + N(book) + ")"),
            "0|0|0");
  // A second rejection appends its note after two line breaks.
  EXPECT_EQ(Q->InvalidateFilings({raw}, u"still wrong", skipped), 1);
  EXPECT_EQ(Cell(MasterLink, "SELECT notes FROM importnotes WHERE impid=" + N(e1)),
            first + "\r\n\r\n" + first.substr(0, first.size() - 15) + "still wrong");

  // References whose raw entries are gone are skipped and not counted.
  const TFilingReviewRef gone1{book, song, NewId(), u"Rv Gone", u"One", u"", u"Rv Reject", u"Blue Door"};
  const TFilingReviewRef gone2{book, song, NewId(), u"Rv Gone", u"Two", u"", u"Rv Reject", u"Blue Door"};
  EXPECT_EQ(Q->InvalidateFilings({gone1, raw, gone2}, u"x", skipped), 1);
  EXPECT_EQ(skipped,
            u"Rv Gone - One (no raw_book record to refile from), Rv Gone - Two (no raw_book record to refile "
            u"from)");
  EXPECT_EQ(Cell(MasterLink, "SELECT COUNT(*) FROM importnotes WHERE impid=" + N(gone1.ImpID)), "0");

  // A file without a filing: the note under the reference's import id, its match gone, the file queued.
  const Int64 fileImp = NewId();
  const std::string file = BookFile(book, fileImp, song);
  EXPECT_EQ(
      Q->InvalidateFilings({{book, song, fileImp, u"", u"", UTF8ToString(file), u"Rv Reject", u"Blue Door"}},
                           u"not this song", skipped),
      1);
  EXPECT_EQ(Cells("SELECT filename FROM importnotes WHERE impid=" + N(fileImp)), file);
  EXPECT_EQ(Cells("SELECT (SELECT COUNT(*) FROM raw_file_match2 WHERE filename='" + file +
                  "'), (SELECT impid FROM raw_book_file WHERE filename='" + file + "')"),
            "0|-1");
  EXPECT_EQ(LoggedCount("InvalidateFilings: " + file + " (was Rv Reject - Blue Door), 0 record(s) reset"),
            1u);
}

TEST_F(FilingReview, ARebuildFromTheFilingsWritesEachPairOnceOrLeavesTheTableAsItWas) {
  const Int64 book = NewBook();
  const Int64 a = Artist("Rv Rebuild");
  const Int64 s1 = SongOf(a, "First Call"), s2 = SongOf(a, "Last Call"), lost = SongOf(a, "No Call");
  for (int i = 0; i < 3; ++i) FilingAs(book, s1, NewId(), "Rv Rebuild", "First Call " + std::to_string(i));
  FilingAs(book, s2, NewId(), "Rv Rebuild", "Last Call");
  InBook(book, lost);
  const std::string before = Pairs();
  {
    Injected fail(MasterLink, "booksong", "BEFORE DELETE", "OLD.songid = " + N(lost));
    EXPECT_NE(Raised([&] { Q->RebuildBookSongFromBSFU(); }), "");
  }
  EXPECT_EQ(Pairs(), before);

  Q->RebuildBookSongFromBSFU();
  EXPECT_EQ(Pairs(" WHERE bookid=" + N(book)), N(book) + "|" + N(s1) + "|0;" + N(book) + "|" + N(s2) + "|0");
  EXPECT_EQ(Cell(MasterLink,
                 "SELECT COUNT(*) FROM booksong bs LEFT JOIN filings f ON f.bookid=bs.bookid AND "
                 "f.songid=bs.songid WHERE f.bookid IS NULL"),
            "0");
}

TEST_F(FilingReview, ARebuildInPlaceKeepsThePairsAndRenewsThem) {
  const Int64 book = NewBook();
  const Int64 song = SongOf(Artist("Rv Renew"), "Again");
  InBook(book, song);
  MasterLink.Execute("UPDATE booksong SET discovered='2001-01-01', human=1 WHERE bookid=" + N(book));
  const std::string pairs = Cells("SELECT bookid, songid FROM booksong ORDER BY bookid, songid");
  Server.ClearRequests();
  Q->RebuildBookSong();
  EXPECT_EQ(Cells("SELECT bookid, songid FROM booksong ORDER BY bookid, songid"), pairs);
  EXPECT_EQ(Cells("SELECT human, discovered > '2020-01-01', shard FROM booksong WHERE bookid=" + N(book)),
            "0|1|" + N(book));
  EXPECT_TRUE(Statements(u"delete").empty());
}

}  // namespace
}  // namespace zp::test
