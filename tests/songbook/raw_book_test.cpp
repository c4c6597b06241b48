// Raw book records on a database the schema upgrade built: which entries of a list are recorded again,
// the transcribed-list reader, the multi-row inserts, a failed insert reported to the caller, import ids
// for keyless rows, the filed-under names, and the keys of raw_book and filings.
#include <gtest/gtest.h>

#include <map>
#include <mutex>
#include <set>
#include <thread>

#include "foundation/strings/conversions.h"
#include "foundation/strings/string_list.h"
#include "service_fixture.h"
#include "songbook/ingest/raw_book.h"

namespace zp::test {
namespace {

class RawBook : public LoggedServiceFixture {
 protected:
  // A stored raw row (and its status when status >= 0).
  void Raw(Int64 book, const std::string& artist, const std::string& song, Int64 impid, Int64 status = -1) {
    MasterLink.Execute("INSERT INTO raw_book VALUES (NOW(), 46000, " + std::to_string(book) + ", " +
                       std::to_string(book) + ", " + MasterLink.Literal(artist) + ", " +
                       MasterLink.Literal(song) + ", '', '', " + std::to_string(impid) + ")");
    if (status >= 0)
      MasterLink.Execute("INSERT INTO impstatus VALUES (NOW(), 46000, " + std::to_string(impid) + ", " +
                         std::to_string(impid) + ", " + std::to_string(status) + ")");
  }
  Int64 Rows(Int64 book, const std::string& where = "1") {
    return std::stoll(Cell(
        MasterLink, "SELECT COUNT(*) FROM raw_book WHERE bookid=" + std::to_string(book) + " AND " + where));
  }
  static std::vector<TArtAndSong> Entries(
      std::initializer_list<std::pair<const char16_t*, const char16_t*>> l) {
    std::vector<TArtAndSong> out;
    for (const auto& [a, s] : l) {
      TArtAndSong e;
      e.Artist = a;
      e.Song = s;
      out.push_back(e);
    }
    return out;
  }
};

// Which entries of a list are known: a raw row of the same book, artist and song with a status row, the
// texts compared exactly. A row without a status, another letter case or surrounding blanks is recorded
// again; so is an entry listed twice.
TEST_F(RawBook, AnEntryIsKnownOnlyByAnExactRawRowWithAStatus) {
  const Int64 book = NewBook();
  Raw(book, "Rb Vela", "Night Fall", 8100001, 0);
  Raw(book, "Rb Vela", "Morning", 8100002, 1);
  Raw(book, "Rb Vela", "No Status", 8100003);
  Raw(book, "Rb Vela", "Rejected", 8100004, 0x40000);
  Raw(book, "Rb Vela", "Spaced", 8100005, 1);
  struct Case {
    const char16_t *Artist, *Song;
    Int64 Status;  // what ResolveImpStats finds
    Int64 RowsAfter;
    const char* Where;
  } cases[] = {
      {u"Rb Vela", u"Night Fall", 0, 1, "song='Night Fall'"},
      {u"Rb Vela", u"Morning", 1, 1, "BINARY artist='Rb Vela' AND song='Morning'"},
      {u"Rb Vela", u"Rejected", 0x40000, 1, "song='Rejected'"},
      {u"Rb Vela", u"No Status", -1, 2, "song='No Status'"},
      {u"RB VELA", u"Morning", -1, 1, "BINARY artist='RB VELA' AND song='Morning'"},
      {u"Rb Vela", u" Spaced ", -1, 2, "song='Spaced'"},
      {u"Rb Vela", u"Twice", -1, 2, "song='Twice'"},
      {u"Rb Vela", u"Twice", -1, 2, "song='Twice'"},
  };
  std::vector<TArtAndSong> list;
  for (const Case& c : cases) list.push_back(Entries({{c.Artist, c.Song}})[0]);
  std::vector<Int64> statuses;
  Q->ResolveImpStats(book, statuses, list);
  ASSERT_EQ(statuses.size(), list.size());
  for (size_t i = 0; i < list.size(); ++i) EXPECT_EQ(statuses[i], cases[i].Status) << i;
  EXPECT_TRUE(Q->RecordRawBooks(book, list));
  for (const Case& c : cases) EXPECT_EQ(Rows(book, c.Where), c.RowsAfter) << c.Where;
  // Every new row has an import id of its own and empty filed-under names; stored texts are trimmed.
  EXPECT_EQ(
      Cell(MasterLink, "SELECT COUNT(DISTINCT impid) FROM raw_book WHERE bookid=" + std::to_string(book)),
      "10");
  EXPECT_EQ(
      Rows(book, "filed_under_artist='' AND filed_under_song='' AND impid NOT BETWEEN 8100001 AND 8100005"),
      5);
  EXPECT_TRUE(LoggedLine(u"Pushing Raw Book " + Commaize(book) + u": Rb Vela-Twice"));
  // The single-entry form leaves the comparison to the database: another letter case of a row with a
  // status is known there.
  Q->RecordRawBook(book, u"rb vela", u"night fall");
  Q->RecordRawBook(book, u"   ", u"Blank Artist");
  Q->RecordRawBook(book, u"rb vela", u"ROUGH NIGHT FALL");
  // The insert is written behind, on whichever pooled connection the call took: wait for its row.
  while (Rows(book, "song='ROUGH NIGHT FALL'") == 0) std::this_thread::yield();
  EXPECT_EQ(Rows(book), 11);
  EXPECT_EQ(Rows(book, "song='Night Fall'"), 1);
  EXPECT_TRUE(LoggedLine(u"will not add song with blank artist:Blank Artist"));
}

TEST_F(RawBook, TranscribedListsTakeEachSongLineForTheArtistLineBeforeIt) {
  struct Case {
    std::vector<const char16_t*> Lines;
    std::vector<std::pair<UnicodeString, UnicodeString>> Entries;
  } cases[] = {
      {{u"Artist A", u"  Song 1", u"  Song 2 ", u" Artist B", u"  Song 3"},
       {{u"Artist A", u"Song 1"}, {u"Artist A", u"Song 2"}, {u"Artist B", u"Song 3"}}},
      // Songs before any artist line, and after an empty line, have a blank artist.
      {{u"  Early", u"Artist C", u"", u"  Orphan", u"X", u"  Song 4"},
       {{u"", u"Early"}, {u"", u"Orphan"}, {u"X", u"Song 4"}}},
      // Lines of one character (a single space included) are artist lines.
      {{u" ", u"  Song 5", u"\tTabbed", u"  Song 6"}, {{u"", u"Song 5"}, {u"Tabbed", u"Song 6"}}},
      {{}, {}},
  };
  for (const Case& c : cases) {
    TStringList lines;
    for (const char16_t* l : c.Lines) lines.Add(l);
    const std::vector<TArtAndSong> got = ReadTranscribedSongList(&lines);
    std::vector<std::pair<UnicodeString, UnicodeString>> pairs;
    for (const TArtAndSong& e : got) pairs.emplace_back(e.Artist, e.Song);
    EXPECT_EQ(pairs, c.Entries) << (c.Lines.empty() ? "empty" : StringToUTF8(c.Lines[0]));
  }
  // Through the database: the songs of a blank artist are logged and skipped, the others recorded; an
  // empty list sends no query.
  const Int64 book = NewBook();
  TStringList lines;
  for (const char16_t* l :
       {u"  Early", u"Rb Lister", u"  Song 1", u"", u"  Orphan", u"Rb Lister 2", u"  Song 2"})
    lines.Add(l);
  EXPECT_TRUE(Q->PushTransFileToRawBook(&lines, book));
  EXPECT_EQ(
      Cells("SELECT artist, song FROM raw_book WHERE bookid=" + std::to_string(book) + " ORDER BY song"),
      "Rb Lister|Song 1;Rb Lister 2|Song 2");
  EXPECT_TRUE(LoggedLine(u"will not add song with blank artist:Early"));
  EXPECT_TRUE(LoggedLine(u"will not add song with blank artist:Orphan"));
  Server.ClearRequests();
  Logged.clear();
  EXPECT_TRUE(Q->RecordRawBooks(book, {}));
  EXPECT_TRUE(Statements().empty());
  EXPECT_TRUE(
      LoggedLine(u"checking impstats (do we have this song already?) for 0 Artist/Song Pairs in book"));
}

// 2500 new entries: inserts of 1001 rows as soon as more than 1000 wait, then one with the rest; each
// entry once. A second recording of the same list adds nothing and costs one query per 1024 entries.
TEST_F(RawBook, ALongListIsWrittenOnceInMultiRowInserts) {
  const Int64 book = NewBook();
  std::vector<TArtAndSong> list(2500);
  for (size_t i = 0; i < list.size(); ++i) {
    list[i].Artist = u"Rb Bulk " + IntToStr(static_cast<Int64>(i % 37));
    list[i].Song = u"Bulk Song " + IntToStr(static_cast<Int64>(i));
  }
  Server.ClearRequests();
  EXPECT_TRUE(Q->RecordRawBooks(book, list));
  std::vector<size_t> sizes;
  for (const UnicodeString& q : Statements(u"insert into raw_book values ")) {
    size_t tuples = 0;
    for (size_t at = q.find(u"(now(),"); at != UnicodeString::npos; at = q.find(u"(now(),", at + 1)) ++tuples;
    sizes.push_back(tuples);
  }
  EXPECT_EQ(sizes, (std::vector<size_t>{1001, 1001, 498}));
  EXPECT_EQ(Cells("SELECT COUNT(*), COUNT(DISTINCT song), COUNT(DISTINCT impid) FROM raw_book WHERE bookid=" +
                  std::to_string(book)),
            "2500|2500|2500");
  EXPECT_EQ(Statements(u"join impstatus").size(), 3u);
  // Filed (a status for each row), the same list records nothing more.
  MasterLink.Execute(
      "INSERT INTO impstatus SELECT NOW(), 46000, impid, impid, 1 FROM raw_book WHERE bookid=" +
      std::to_string(book));
  Server.ClearRequests();
  EXPECT_TRUE(Q->RecordRawBooks(book, list));
  EXPECT_TRUE(Statements(u"insert into raw_book").empty());
  EXPECT_EQ(Rows(book), 2500);
}

// An insert that the database refuses: the call answers false, says so, sends those tuples never again
// and stops; no row is written twice.
TEST_F(RawBook, AFailedInsertIsReportedAndItsTuplesAreNotSentAgain) {
  const Int64 book = NewBook();
  std::vector<TArtAndSong> list(2500);
  for (size_t i = 0; i < list.size(); ++i) {
    list[i].Artist = u"Rb Failing";
    list[i].Song = u"Failing Song " + IntToStr(static_cast<Int64>(i));
  }
  // Longer than the column: the strict server refuses the whole insert that carries it.
  list[1700].Song = UnicodeString(300, u'x');
  Server.ClearRequests();
  EXPECT_FALSE(Q->RecordRawBooks(book, list));
  EXPECT_TRUE(LoggedLine(u"could not record raw book record:"));
  std::map<UnicodeString, int> sent;
  for (const UnicodeString& q : Statements(u"insert into raw_book values ")) {
    for (size_t at = q.find(u"Failing Song "); at != UnicodeString::npos;
         at = q.find(u"Failing Song ", at + 1))
      ++sent[q.substr(at, q.find(u'\'', at) - at)];
  }
  for (const auto& [song, n] : sent) EXPECT_EQ(n, 1) << StringToUTF8(song);
  EXPECT_EQ(Rows(book, "LENGTH(song)>255"), 0);
  const Int64 stored = Rows(book);
  EXPECT_LT(stored, 2500);
  EXPECT_EQ(std::stoll(Cell(MasterLink, "SELECT COUNT(DISTINCT song) FROM raw_book WHERE bookid=" +
                                            std::to_string(book))),
            stored);
}

TEST_F(RawBook, KeylessRowsOfImportIdZeroGetOneIdEach) {
  const Int64 book = NewBook();
  Raw(book, "Rb Old", "Same", 0);
  Raw(book, "Rb Old", "Same", 0);
  Raw(book, "Rb Old", "Other", 0);
  Raw(book, "Rb Old", "Kept", 8200001);
  Q->GiveImpIDsToRawBook();
  EXPECT_EQ(
      Cells("SELECT COUNT(*), COUNT(DISTINCT impid), SUM(impid=0), SUM(impid=8200001) FROM raw_book WHERE "
            "bookid=" +
            std::to_string(book)),
      "4|4|0|1");
  // Nothing left: one read, no write.
  Server.ClearRequests();
  Q->GiveImpIDsToRawBook();
  EXPECT_EQ(Statements(u"raw_book").size(), 1u);
}

TEST_F(RawBook, FiledUnderNamesAreSetInEveryBook) {
  const Int64 a = NewBook(), b = NewBook();
  Raw(a, "Rb Filed", "Tune", 8300001);
  Raw(b, "Rb Filed", "Tune", 8300002);
  Raw(b, "Rb Filed", "Other Tune", 8300003);
  Q->UpdateRawBookRecord(u"Rb Filed", u"Tune", u"Rb Filed Act", u"Tune (Live)");
  EXPECT_EQ(
      Cells("SELECT bookid=" + std::to_string(a) +
            ", filed_under_artist, filed_under_song FROM raw_book WHERE artist='Rb Filed' ORDER BY impid"),
      "1|Rb Filed Act|Tune (Live);0|Rb Filed Act|Tune (Live);0||");
}

// The keys: an entry may stand in raw_book twice; filings hold one filing per import id, and any number
// of filings from before import ids.
TEST_F(RawBook, RawRowsHaveNoKeyAndFilingsOneFilingPerImportId) {
  const Int64 book = NewBook();
  Raw(book, "Rb Key", "Dup", 8400001);
  EXPECT_NO_THROW(Raw(book, "Rb Key", "Dup", 8400002));
  const auto filing = [&](Int64 impid, const std::string& song) {
    MasterLink.Execute("INSERT INTO filings VALUES (NOW(), 46000, " + std::to_string(impid) + ", " +
                       std::to_string(book) + ", NULL, 'Rb Key', " + MasterLink.Literal(song) + ", 1, " +
                       std::to_string(impid) + ", '')");
  };
  filing(8400001, "Dup");
  EXPECT_NO_THROW(filing(8400002, "Dup"));
  EXPECT_THROW(filing(8400001, "Another"), standin::EMariaDBError);
  filing(0, "Old");
  EXPECT_NO_THROW(filing(0, "Old"));
  EXPECT_EQ(Cell(MasterLink, "SELECT COUNT(*) FROM filings WHERE bookid=" + std::to_string(book)), "4");
}

}  // namespace
}  // namespace zp::test
