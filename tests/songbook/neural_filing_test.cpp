/*
 * Runs raw book files through the neural filing and checks which song each one ends under, whether
 * a stored match, the network's score or the chat model decided. The tests insert rows with plain
 * SQL, hand a work set to the service object Q and read the tables back. An import id below 0
 * marks a row still to be filed, 0 one that found no match, and a positive id ties the row to its
 * filing. Filings arrive through a write-behind, so checks on them wait. Weights, rows and
 * scripted chat answers must be in place before the call.
 */
#include <gtest/gtest.h>

#include "foundation/base/utf.h"
#include "foundation/commands/parallel_loops.h"
#include "neural_fixture.h"
#include "songbook/matching/neural_filing.h"
#include "songbook/search_updater.h"

namespace zp::test {
namespace {

// Each test gets a book of its own, and the queries for work, import ids and filings are limited
// to it. Match rows are keyed by file name alone, so tests use names that no other test uses.
class NeuralFiling : public NeuralFixture {
 protected:
  void SetUp() override {
    NeuralFixture::SetUp();
    // A pair scores tanh(5 * likeness): identical names give tanh(5), about 0.9999, and the filing
    // bound of 0.97 is reached at a likeness of about 0.42.
    Weights(SimilarityWeights(5, 0));
    BookID = NewBook();
  }
  // A raw book file of the test's book; its params file id.
  Int64 Raw(const std::string& filename, Int64 impid = -1) {
    // The id is the row's handle for the whole test, because the import id changes when the row is
    // filed.
    const Int64 pf = ++NextParams;
    MasterLink.Execute("INSERT INTO raw_book_file (bookid, filename, impid, paramfileid) VALUES (" +
                       N(BookID) + ", " + MasterLink.Literal(filename) + ", " + N(impid) + ", " + N(pf) +
                       ")");
    return pf;
  }
  void Prematch(const std::string& filename, Int64 song, double certainty, int human) {
    MasterLink.Execute("INSERT INTO raw_file_match2 (filename, songid, certainty, human) VALUES (" +
                       MasterLink.Literal(filename) + ", " + N(song) + ", " + std::to_string(certainty) +
                       ", " + std::to_string(human) + ")");
  }
  void Note(const std::string& filename, const std::string& notes) {
    MasterLink.Execute("INSERT INTO importnotes (filename, impid, notes) VALUES (" +
                       MasterLink.Literal(filename) + ", " + N(NewId()) + ", " + MasterLink.Literal(notes) +
                       ")");
  }
  // The book's rows, or only its unfiled ones.
  IPtr<IHolder<TSERowSet>> Work(bool all) {
    // Ordering by params file id keeps the rows in the order Raw made them, which the row numbers
    // expected in the log rely on.
    return Q->NeedRWH(nrBookBuilding, 20)
        ->o()
        ->ReadQueryH(u"select * from raw_book_file where bookid=" + IntToStr(BookID) +
                     (all ? u"" : u" and impid<0") + u" order by paramfileid");
  }
  // One flag chooses both the work set and the mode: refiling also reads rows that already have an
  // import id. A test that wants filed rows without refiling calls the service directly.
  bool File(bool refile = false) { return Q->ProcessRawFilesNeural(Work(refile), refile, Refiled); }
  Int64 Impid(Int64 pf) {
    // The row must exist: with no row the text is empty and stoll throws.
    return std::stoll(
        Cells("SELECT impid FROM raw_book_file WHERE bookid=" + N(BookID) + " AND paramfileid=" + N(pf)));
  }
  // The song and the person-or-model flag of the file's match row.
  std::string Match(const std::string& filename) {
    // Gives "song|flag", such as "12|0", or an empty string when the file has no match row.
    return Cells("SELECT songid, human FROM raw_file_match2 WHERE filename=" + MasterLink.Literal(filename));
  }
  // The filed song of a params file, once the write-behind brought its filing.
  std::string FiledSong(Int64 pf) {
    std::string song;
    // The join yields nothing until both the filing and the row's import id are there, so an empty
    // text means keep waiting. On a timeout the expectation fails and the empty text is returned.
    EXPECT_TRUE(WaitUntil([&] {
      song = Cells(
          "SELECT f.songid FROM filings f JOIN raw_book_file r ON r.impid=f.impid AND r.bookid=f.bookid "
          "WHERE r.bookid=" +
          N(BookID) + " AND r.paramfileid=" + N(pf));
      return !song.empty();
    }));
    return song;
  }
  // The unmatched row's import id 0 comes through the write-behind.
  bool Unmatched(Int64 pf) {
    return WaitUntil([&] { return Impid(pf) == 0; });
  }
  // The artist comes first in the result, as in "Nf Brae|Lantern Rows".
  std::string SongAndArtist(Int64 song) {
    return Cells("SELECT a.name, s.name FROM song s JOIN artist a ON a.artistid=s.artistid WHERE s.songid=" +
                 N(song));
  }
  Int64 BookID = 0;
  Int64 Refiled = 0;
  // Static because gtest builds a new fixture object for each test; a plain member would start
  // again and repeat ids.
  static inline Int64 NextParams = 8800000;
};

TEST_F(NeuralFiling, AnEmptyWorkSetReadsNothingElse) {
  // The call below is given no work set, so waiting rows of any book are removed, not just this
  // test's.
  MasterLink.Execute("DELETE FROM raw_book_file WHERE impid<0");
  EXPECT_FALSE(Q->ProcessRawFilesNeural());
  EXPECT_TRUE(LoggedLine(u"No entries require neural processing at this time.s"));
  EXPECT_FALSE(LoggedLine(u"Fetching master song list"));
}

TEST_F(NeuralFiling, EarlierDecisionsAndTheNetworkFileEachRow) {
  const Int64 lane = Verified("Nf Marlo", "Brightwater Lane");
  const Int64 hymn = Verified("Nf Dorn", "Saltmarsh Hymn");
  const Int64 gone = Verified("Nf Dorn", "Saltmarsh Psalm");
  const Int64 network = Raw("Nf Marlo - Brightwater Lane.cdg");
  const Int64 done = Raw("Nf Marlo - done.cdg");
  // An import id set by hand makes the row look filed although it has no filing, which is why the
  // count at the end is 3 and not 4.
  MasterLink.Execute("UPDATE raw_book_file SET impid=77 WHERE paramfileid=" + N(done));
  const Int64 human = Raw("nf-human-pick.cdg");
  Prematch("nf-human-pick.cdg", hymn, 0.2, 1);
  // A confident match whose song was deleted sends the file through the network.
  const Int64 deleted = Raw("Nf Dorn - Saltmarsh Hymn.cdg");
  Prematch("nf dorn - saltmarsh hymn.cdg", gone, 0.99, 0);
  MasterLink.Execute("DELETE FROM song WHERE songid=" + N(gone));

  Int64 refiled = 0;
  // All rows are passed but refiling is off, so the row with import id 77 reaches the service and
  // has to be skipped there.
  EXPECT_TRUE(Q->ProcessRawFilesNeural(Work(true), false, refiled));
  EXPECT_EQ(FiledSong(network), N(lane));
  EXPECT_EQ(Match("Nf Marlo - Brightwater Lane.cdg"), N(lane) + "|0");
  EXPECT_TRUE(
      LoggedLine(u"sec:Skipping (already done or duplicate file name previously matched): row 1 \"Nf Marlo - "
                 u"done.cdg\""));
  EXPECT_EQ(Impid(done), 77);
  // The person's decision: certainty 1, no network.
  EXPECT_EQ(FiledSong(human), N(hymn));
  EXPECT_EQ(Match("nf-human-pick.cdg"), N(hymn) + "|1");
  // The number is the row's place in the work set, counted from 0: row 2 is the person's pick,
  // which must not reach the network, and row 3 is the file whose matched song was deleted.
  EXPECT_FALSE(LoggedLine(u"sec:Configured from Keras 2"));
  EXPECT_TRUE(LoggedLine(u"sec:Configured from Keras 3"));
  EXPECT_EQ(FiledSong(deleted), N(hymn));
  EXPECT_TRUE(LoggedLine(u"ProcessRawFilesNeural: 4 rows got lock leases out of 4 total"));
  EXPECT_TRUE(WaitUntil([&] {
    return Cells("SELECT COUNT(*) FROM booksong WHERE bookid=" + N(BookID) + " AND songid IN (" + N(lane) +
                 "," + N(hymn) + ")") == "2";
  }));
  // Filed rows are not filed again (their leases are held, or their import ids are set).
  {
    // Emptied so that the count below covers the second call alone; the lock is the one the log
    // callback takes.
    std::lock_guard<std::mutex> g(LogLock);
    Logged.clear();
  }
  Q->ProcessRawFilesNeural(Work(true), false, refiled);
  EXPECT_EQ(LoggedCount(u"sec:Added filing"), 0u);
  EXPECT_EQ(Cells("SELECT COUNT(*) FROM filings WHERE bookid=" + N(BookID)), "3");
}

TEST_F(NeuralFiling, TheFilingBoundIsInclusive) {
  struct Case {
    float Score;
    bool Filed;
  };
  const Case cases[] = {{0.97f, true}, {0.9699f, false}};
  StartChat();
  const Int64 song = Verified("Nf Quill", "Ember Tide");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Score);
    // The score passes through single precision, so this makes sure the bias gives exactly the
    // intended value. A rounding step here would put the case on the wrong side of the bound.
    ASSERT_EQ(NeuralTanh(static_cast<Single>(BiasFor(c.Score))), c.Score);
    Weights(ConstantWeights(BiasFor(c.Score)));
    // The score in the name, "0.970000" or "0.969900", gives each case its own file, so the first
    // case's match row cannot decide the second.
    const std::string name = "Nf Quill - Ember Tide " + std::to_string(c.Score) + ".cdg";
    const Int64 pf = Raw(name);
    // Queued in both cases. The filed case must leave it unused, which the unchanged request count
    // shows.
    Chat.Answer("UNKNOWN");
    const size_t asked = Chat.Bodies().size();
    File();
    if (c.Filed) {
      EXPECT_EQ(FiledSong(pf), N(song));
      EXPECT_EQ(Chat.Bodies().size(), asked);
    } else {
      EXPECT_TRUE(Unmatched(pf));
      EXPECT_EQ(Chat.Bodies().size(), asked + 1);
      EXPECT_TRUE(LoggedLine(u"no AI match: " + UTF8ToString(name)));
    }
  }
}

TEST_F(NeuralFiling, TheModelsAnswerIsFiledUnderTheCorrectedNames) {
  StartChat();
  Verified("Nf Pike", "Hollow Quay");
  struct Case {
    std::string Reply;
    bool Filed;
  };
  // A code fence around the reply is accepted and "featuring" may be absent. A blank song or
  // artist, spaces included, counts as no answer, and so does a fence with nothing in it.
  const Case cases[] = {
      {"```json\n{ \"song\": \"Lantern Rows\", \"artist\": \"Nf Brae\", \"featuring\": [] }\n```", true},
      {"{\"song\": \"Lantern Rows\", \"artist\": \"Nf Brae\"}", true},
      {"UNKNOWN", false},
      {"{\"song\": \"\", \"artist\": \"Nf Brae\"}", false},
      {"{\"song\": \"Lantern Rows\", \"artist\": \"  \"}", false},
      {"```json", false},
      {"```", false},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Reply);
    // A new name for each reply, nf-pike-1 to nf-pike-7, keeps an accepted answer's match row from
    // settling the later cases.
    const std::string name = "nf-pike-" + std::to_string(++n) + ".cdg";
    const Int64 pf = Raw(name);
    Chat.Answer(c.Reply);
    File();
    if (c.Filed) {
      const std::string song = FiledSong(pf);
      EXPECT_EQ(SongAndArtist(std::stoll(song)), "Nf Brae|Lantern Rows");
      // The model's answer is stored with flag 1, the same as a person's decision; a match by the
      // network gets 0.
      EXPECT_EQ(Match(name), song + "|1");
    } else {
      EXPECT_TRUE(Unmatched(pf));
      EXPECT_EQ(Match(name), "");
    }
  }
  const std::string question = Chat.Bodies().front();
  // The request body is searched as raw JSON, so the line breaks appear as backslash sequences.
  EXPECT_NE(question.find("Show should I file this troublesome file?: \\r\\nnf-pike-1.cdg\\r\\n"),
            std::string::npos);
}

TEST_F(NeuralFiling, ARejectedMatchWithNotesGoesToTheModelWithItsNotes) {
  StartChat();
  const Int64 wrong = Verified("Nf Holt", "Rain Ledger");
  const std::string name = "Nf Holt - Rain Ledger.cdg";
  const Int64 pf = Raw(name);
  // Stored in lower case while the file has capitals: the log line checked at the end shows the
  // match is found all the same.
  Prematch("nf holt - rain ledger.cdg", wrong, 0.99, 0);
  Note(name, "Not by Nf Holt: the cover by Nf Wren");
  // The file name alone leads back to the wrong song, so only the note can bring about this other
  // artist.
  Chat.Answer("{\"song\": \"Rain Ledger\", \"artist\": \"Nf Wren\"}");
  File();
  const std::string song = FiledSong(pf);
  EXPECT_NE(song, N(wrong));
  EXPECT_EQ(SongAndArtist(std::stoll(song)), "Nf Wren|Rain Ledger");
  ASSERT_EQ(Chat.Bodies().size(), 1u);
  EXPECT_NE(Chat.Bodies()[0].find(
                "READ THE FOLLOWING NOTES FROM PREVIOUS IMPORTS!***\\r\\nSupervisor note:\\r\\nNot "
                "by Nf Holt: the cover by Nf Wren"),
            std::string::npos);
  EXPECT_TRUE(LoggedLine(u"supervisor note(s): AI decides instead of the match at "));
}

TEST_F(NeuralFiling, RefilingMovesTheFileAndReportsTheFailures) {
  const Int64 old = Verified("Nf Ardent", "Old Harbour");
  const Int64 right = Verified("Nf Ardent", "Glass Harbour");
  const std::string name = "Nf Ardent - Glass Harbour.cdg";
  // The import id matches the filing inserted next, so the file starts out filed under the old
  // song.
  const Int64 pf = Raw(name, 4400001);
  MasterLink.Execute("INSERT INTO filings VALUES (now(), 1, 4400001, " + N(BookID) + ", " + N(old) +
                     ", '', " + MasterLink.Literal(name) + ", 1, 4400001, '')");
  Prematch(name, old, 0.99, 0);
  InBook(BookID, old);
  // No candidate at all, and no model answer: the file keeps its filing.
  StartChat();
  // No answer is scripted, so a chat request gets status 500 and this file cannot be resolved.
  const Int64 lost = Raw("zz.cdg", 4400002);
  try {
    // The failure is thrown as a summary after the other file was refiled, and the count comes
    // back through the reference argument despite the exception.
    File(true);
    ADD_FAILURE() << "no summary";
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(),
              u"1 files refiled; 1 files could not be refiled. See the log for the filenames and errors");
  }
  EXPECT_EQ(Refiled, 1);
  EXPECT_TRUE(LoggedLine(u"Could not resolve filename zz.cdg; previous filing retained"));
  EXPECT_EQ(Impid(lost), 4400002);
  EXPECT_EQ(Match(name), N(right) + "|0");
  // Impid is read afresh because refiling gives the row a new import id; the filing under 4400001
  // must be gone.
  EXPECT_EQ(Cells("SELECT songid FROM filings WHERE bookid=" + N(BookID) + " AND impid=" + N(Impid(pf))),
            N(right));
  EXPECT_EQ(Cells("SELECT COUNT(*) FROM filings WHERE impid=4400001"), "0");
  // The old song left the book: nothing ties it to the book any more.
  EXPECT_EQ(Cells("SELECT songid FROM booksong WHERE bookid=" + N(BookID) + " ORDER BY songid"), N(right));
}

TEST_F(NeuralFiling, BulkFilingTakesItsIdsFromTheSequence) {
  const Int64 song = Verified("Nf Bulk", "Iron Meadow");
  const Int64 a = Raw("nf-bulk-a.cdg"), b = Raw("nf-bulk-b.cdg");
  Raw("nf-bulk-c.cdg");
  Prematch("nf-bulk-a.cdg", song, 0.98, 0);
  Prematch("nf-bulk-b.cdg", song, 0.1, 1);
  // Certainty 0.5 without a person's decision is too weak for the bulk filing, while 0.1 with one
  // is enough. This row stays unfiled, and the second call still finds nothing to resolve.
  Prematch("nf-bulk-c.cdg", song, 0.5, 0);
  const Int64 before = Q->NeedRWH(nrBookBuilding, 20)->o()->GetNextID(u"rawbook", 1);
  Int64 groups = 0, rows = 0;
  EXPECT_TRUE(Q->ResolvePrematchedBulk(BookID, groups, rows));
  // Both files name the same song yet count as two groups; the book still gets a single row for
  // that song.
  EXPECT_EQ(groups, 2);
  EXPECT_EQ(rows, 2);
  EXPECT_GT(Impid(a), before);
  EXPECT_EQ(Impid(b), Impid(a) + 1);
  // The next id of the sequence lies beyond the block the bulk filing took.
  EXPECT_GT(Q->NeedRWH(nrBookBuilding, 20)->o()->GetNextID(u"rawbook", 1), Impid(b));
  EXPECT_EQ(Cells("SELECT COUNT(*) FROM booksong WHERE bookid=" + N(BookID) + " AND songid=" + N(song)), "1");
  EXPECT_FALSE(Q->ResolvePrematchedBulk(BookID, groups, rows));
  EXPECT_TRUE(LoggedLine(u"ResolvePrematchedBulk: nothing prematched to resolve"));
}

TEST_F(NeuralFiling, TwoServiceObjectsFileABookOnce) {
  constexpr int kSongs = 1500, kFiles = 150;
  const Int64 artist = Artist("Nf Many");
  std::vector<Int64> songs;
  // The closing "z" keeps one number from being the start of another: "Kw15z" is not part of
  // "Kw150z".
  for (int i = 0; i < kSongs; ++i) songs.push_back(SongOf(artist, "Tune Kw" + std::to_string(i) + "z", 1));
  // Every song shares two tokens with every file; the third picks the file's own song first.
  std::vector<Int64> pfs;
  // File i names song i * 10, so file 7 belongs to songs[70] and the last, file 149, to
  // songs[1490].
  for (int i = 0; i < kFiles; ++i) pfs.push_back(Raw("Nf Many - Tune Kw" + std::to_string(i * 10) + "z"));
  TzpQuandrel* other = New<TzpQuandrel>();
  Configure(other);
  other->ComputerName = [] { return UnicodeString(u"other-computer"); };
  other->WeightsFolder = PathText(Folder);
  // Each side reads the work set itself, so both can hold the same rows at once.
  Concur({[&] { File(); },
          [&] {
            Int64 n = 0;
            other->ProcessRawFilesNeural(Work(false), false, n);
          }});
  other->Free();
  for (int i = 0; i < kFiles; ++i) EXPECT_EQ(FiledSong(pfs[i]), N(songs[i * 10])) << i;
  // By now every file's filing has been waited for, so a file filed twice would show as a count
  // above 150.
  EXPECT_EQ(Cells("SELECT COUNT(*) FROM filings WHERE bookid=" + N(BookID)), N(kFiles));
  EXPECT_EQ(Cells("SELECT COUNT(DISTINCT impid) FROM raw_book_file WHERE bookid=" + N(BookID)), N(kFiles));
}

TEST_F(NeuralFiling, AGeneratedBookIsFiledByOneCall) {
  constexpr int kSongs = 20000, kFiles = 2000, kArtists = 100;
  // Artists take base to base + 99 and songs base + 20000 to base + 39999.
  const Int64 base = NewId() + 100;
  for (Int64 i = 0; i < 3 * kSongs + 10; ++i) NewId();  // the ids below are the test's own
  for (int from = 0; from < kSongs; from += 1000) {
    std::string artists, songs, feats;
    for (int i = from; i < from + 1000; ++i) {
      const Int64 a = base + i % kArtists, s = base + kSongs + i;
      if (i < kArtists)
        artists += (artists.empty() ? "" : ",") + ("(" + N(a) + ", 'Gn" + std::to_string(i) + "', 1)");
      songs +=
          (i > from ? "," : "") + ("(" + N(s) + ", 'Tune Kw" + std::to_string(i) + "z', " + N(a) + ", 1)");
      feats += (i > from ? "," : "") + ("(now(), 1, " + N(s) + ", " + N(s) + ", " + N(a) + ", 0, 0, '')");
    }
    // The 100 artists all fall in the first batch of 1000; later batches have none, and an INSERT
    // without values would be a syntax error.
    if (!artists.empty())
      MasterLink.Execute("INSERT INTO artist (artistid, name, verified) VALUES " + artists);
    MasterLink.Execute("INSERT INTO song (songid, name, artistid, verified) VALUES " + songs);
    MasterLink.Execute("INSERT INTO feat VALUES " + feats);
  }
  std::string rows;
  for (int f = 0; f < kFiles; ++f) {
    // Every tenth song from the fourth on gets a file: file 12 gives i = 123 and the name "Gn23 -
    // Tune Kw123z".
    const int i = f * (kSongs / kFiles) + 3;
    rows += (f ? "," : "") + ("(" + N(BookID) + ", 'Gn" + std::to_string(i % kArtists) + " - Tune Kw" +
                              std::to_string(i) + "z', -1, " + N(BookID * 10000 + f) + ")");
  }
  MasterLink.Execute("INSERT INTO raw_book_file (bookid, filename, impid, paramfileid) VALUES " + rows);
  EXPECT_TRUE(File());
  // Read without waiting: filed rows must carry their import ids when the call returns, with none
  // left at -1 or 0.
  EXPECT_EQ(Cells("SELECT COUNT(*) FROM raw_book_file WHERE bookid=" + N(BookID) + " AND impid<=0"), "0");
  // Each file's match names the song its name was made from.
  EXPECT_EQ(
      Cells("SELECT COUNT(*) FROM raw_book_file r JOIN raw_file_match2 m ON m.filename=r.filename JOIN song "
            "s ON s.songid=m.songid WHERE r.bookid=" +
            N(BookID) +
            " AND r.filename=CONCAT((SELECT name FROM artist WHERE artistid=s.artistid), ' - ', "
            "s.name)"),
      N(kFiles));
  EXPECT_TRUE(WaitUntil([&] {
    return Cells(
               "SELECT COUNT(*) FROM filings f JOIN raw_book_file r ON r.impid=f.impid AND r.bookid=f.bookid "
               "WHERE r.bookid=" +
               N(BookID)) == N(kFiles);
  }));
  // Each file has a song of its own, so the book must hold as many songs as files.
  EXPECT_TRUE(WaitUntil(
      [&] { return Cells("SELECT COUNT(*) FROM booksong WHERE bookid=" + N(BookID)) == N(kFiles); }));
  // A second call finds nothing left to file.
  EXPECT_FALSE(File());
  EXPECT_EQ(Cells("SELECT COUNT(*) FROM filings WHERE bookid=" + N(BookID)), N(kFiles));
}

TEST_F(NeuralFiling, TheInstalledHookFilesTheUpdatersModel) {
  MasterLink.Execute("DELETE FROM raw_book_file WHERE impid<0");
  TKSearchUpdater* u = New<TKSearchUpdater>();
  EXPECT_FALSE(u->ProcessRawFilesNeural);
  InstallNeuralFilingHook(u);
  ASSERT_TRUE(u->ProcessRawFilesNeural);
  // False because no work is left; the log line below shows that the hook did reach the service.
  EXPECT_FALSE(u->ProcessRawFilesNeural(Q));
  EXPECT_TRUE(LoggedLine(u"No entries require neural processing at this time.s"));
  u->Free();
}

}  // namespace
}  // namespace zp::test
