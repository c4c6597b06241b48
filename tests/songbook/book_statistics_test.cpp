// The book statistics on the upgraded schema: raw entries folded by their import status ranges and
// params files by match state, per book (book 0 for entries of no known book, a join that multiplies
// entries of import id 0), the totals' overflow, and the visible books.
#include <gtest/gtest.h>

#include <limits>

#include "songbook/ingest/book_upkeep.h"
#include "upkeep_fixture.h"

namespace zp::test {
namespace {

class BookStatistics : public UpkeepFixture {
 protected:
  // The counters of the book's record (all zero when it has none), in field order.
  static std::string Counters(const std::vector<TBookStat>& stats, Int64 book) {
    for (const TBookStat& s : stats)
      if (s.BookID == book)
        return StringToUTF8(s.Name) + "|" + N(s.StatusOne) + "|" + N(s.StatusLow) + "|" + N(s.StatusHigh) +
               "|" + N(s.StatusNone) + "|" + N(s.FilesGood) + "|" + N(s.FilesFailed) + "|" +
               N(s.FilesPending) + "|" + N(s.FilesBroken);
    return "none";
  }
};

TEST_F(BookStatistics, EntriesAndFilesAreCountedPerBookByTheirRanges) {
  const Int64 both = NewBook(), rawOnly = NewBook(), filesOnly = NewBook();
  const Int64 song = SongOf(Artist("Rt Stats"), "Counted");
  const struct {
    Int64 Status;  // -1: no status row
  } entries[] = {{1}, {1}, {2}, {65535}, {65536}, {549755813887}, {0}, {-1}, {549755813888}};
  for (const auto& e : entries) {
    const Int64 impid = Raw(both, "Rt Stats", "Entry " + N(NewId()));
    if (e.Status >= 0) Status(impid, e.Status);
  }
  Status(Raw(rawOnly, "Rt Stats", "Only Raw"), 7);
  for (Int64 impid : {Int64(5), Int64(6)}) BookFile(both, impid, song);
  BookFile(both, 7, 0);
  BookFile(both, 8, NewId() + 9000000);
  BookFile(both, 0);
  BookFile(both, -1);
  BookFile(filesOnly, -1);
  const std::vector<TBookStat> stats = Q->BookImportStats();
  // 549755813888 lies above every range.
  EXPECT_EQ(Counters(stats, both), "Book " + N(both) + "|2|2|2|2|2|1|1|2");
  EXPECT_EQ(Counters(stats, rawOnly), "Book " + N(rawOnly) + "|0|1|0|0|0|0|0|0");
  EXPECT_EQ(Counters(stats, filesOnly), "Book " + N(filesOnly) + "|0|0|0|0|0|0|1|0");
  for (size_t i = 1; i < stats.size(); ++i) EXPECT_LE(stats[i - 1].Total(), stats[i].Total());
}

TEST_F(BookStatistics, EntriesOfNoKnownBookGoUnderBookZeroAndJoinsMultiply) {
  const auto zeroNone = [&] {
    for (const TBookStat& s : Q->BookImportStats())
      if (s.BookID == 0) return s.StatusNone;
    return Int64(0);
  };
  const Int64 before = zeroNone();
  const Int64 missing = NewId() + 8000000;
  Raw(missing, "Rt Nobook", "One");
  Raw(missing, "Rt Nobook", "Two");
  EXPECT_EQ(zeroNone(), before + 2);
  // An entry of import id 0 is counted once per filing of import id 0.
  const Int64 book = NewBook();
  FilingAs(book, SongOf(Artist("Rt Multiply"), "Twice"), 0, "Rt Multiply", "Twice");
  Raw(book, "Rt Multiply", "Twice", 0);
  const Int64 zeroFilings = std::stoll(Cell(MasterLink, "SELECT COUNT(*) FROM filings WHERE impid=0"));
  EXPECT_EQ(Counters(Q->BookImportStats(), book),
            "Book " + N(book) + "|0|0|0|" + N(zeroFilings) + "|0|0|0|0");
}

TEST(BookStat, TheTotalSumsTheEightCountersAndRaisesOnOverflow) {
  TBookStat s;
  s.StatusOne = 1;
  s.StatusLow = 2;
  s.StatusHigh = 4;
  s.StatusNone = 8;
  s.FilesGood = 16;
  s.FilesFailed = 32;
  s.FilesPending = 64;
  s.FilesBroken = 128;
  EXPECT_EQ(s.Total(), 255);
  s.FilesBroken = std::numeric_limits<Int64>::max();
  EXPECT_THROW(s.Total(), Exception);
}

TEST_F(BookStatistics, TheIdealBooksAreTheVisibleOnesByName) {
  const Int64 b = NewId() + 7400000, c = NewId() + 7400000, hidden = NewId() + 7400000;
  MasterLink.Execute("INSERT INTO book (bookid, name, hidden) VALUES (" + N(b) + ", 'Rt Zulu Book', 0), (" +
                     N(c) + ", 'Rt Alpha Book', 0), (" + N(hidden) + ", 'Rt Hidden Book', 1)");
  const std::vector<Int64> ids = Q->GetIdealBooks(b, 1, 2, 0.5, 0.25);
  const auto at = [&](Int64 id) { return std::find(ids.begin(), ids.end(), id) - ids.begin(); };
  EXPECT_LT(at(c), at(b));
  EXPECT_LT(at(b), static_cast<std::ptrdiff_t>(ids.size()));
  EXPECT_EQ(at(hidden), static_cast<std::ptrdiff_t>(ids.size()));
}

}  // namespace
}  // namespace zp::test
