// The review of flagged searches on the upgraded schema, searched on the token index built for real from
// the test's book (its cache files under the test's data folder), with a scripted model: an empty queue;
// a song moved to its right artist shows there at once in the running search while the old artist keeps
// its other songs; a declined move adds no artist; an outage leaves the row for the next run.
#include <gtest/gtest.h>

#include "ai/review/flagged_searches.h"
#include "foundation/files/folder_operations.h"
#include "foundation/platform/paths.h"
#include "review_chat_fixture.h"
#include "songbook/token_search.h"

namespace zp {
namespace {

class FlaggedSearches : public test::ReviewChatFixture {
 protected:
  void SetUp() override {
    ReviewChatFixture::SetUp();
    MasterLink.Execute("UPDATE flaggedsearch SET aiexamined=1");
    GCHSearchEnabled = false;
    DeleteFolder(TokenFolder(), true);
  }
  void TearDown() override {
    GCHSearchEnabled = true;
    ReviewChatFixture::TearDown();
  }
  std::vector<UnicodeString> Run() {
    std::vector<UnicodeString> lines;
    AIAssistReexamineFlaggedSearches(*Q, [&](const UnicodeString& s) { lines.push_back(s); });
    return lines;
  }
  std::string Row(const std::string& phrase) {
    return Cells("SELECT aiexamined, coalesce(ainotes,'') FROM flaggedsearch WHERE searchphrase=" +
                 MasterLink.Literal(phrase));
  }
  // A verified song of the artist in the book, credited to it as the token index reads credits.
  Int64 BookSong(Int64 book, Int64 artist, const std::string& name) {
    const Int64 s = SongOf(artist, name, 1);
    MasterLink.Execute("UPDATE feat SET ranking=-1 WHERE songid=" + N(s));
    InBook(book, s);
    return s;
  }
  // The artist the running search shows for the phrase's hit of the song (0: no hit).
  Int64 ShownArtist(const std::string& phrase, Int64 song) {
    for (const TBookSearchResult& e : Q->Search(UTF8ToString(phrase), false).Entries)
      if (e.SongID == song) return e.ArtistID;
    return 0;
  }
  // Builds the book's index as the search front would and checks the cache was written.
  void Index(Int64 book) {
    Q->TokenLists.clear();
    DeleteFolder(TokenFolder(), true);
    Q->SearchBookID = book;
    Q->NeedTokenLists(nullptr, false, book, false);
    ASSERT_TRUE(FileExistsEx(TokenFolder() + u"checksum.txt"));
  }
};

TEST_F(FlaggedSearches, AnEmptyQueueAsksNothing) {
  EXPECT_EQ(Run(), std::vector<UnicodeString>{u"No flagged searches to process"});
  EXPECT_EQ(Chat.ChatCount(), 0u);
}

TEST_F(FlaggedSearches, ASongMovedToItsRightArtistShowsThereAtOnce) {
  const Int64 book = NewBook();
  const Int64 right = Artist("Doctor Quill");
  BookSong(book, right, "Morning Rise");
  const Int64 wrong = Artist("Doctor Quill Tribute");
  const Int64 moved = BookSong(book, wrong, "Night Fall");
  const Int64 stays = BookSong(book, wrong, "Tribute Anthem");
  Filing(book, moved);
  Index(book);
  ASSERT_EQ(ShownArtist("doctor quill night fall", moved), wrong);
  Q->FlagSearchForReview(book, u"doctor quill night fall");

  On("PREVIOUS ACTIONS THIS SESSION: MOVED[\\s\\S]*Enter choice \\[1-7\\]>", "6");
  On("Enter choice \\[1-7\\]>", "5");
  On("Which song is filed under the wrong artist\\?", "1");
  On("What is the CORRECT artist name for this song\\?", "Doctor Quill");
  On("Does this song already exist under this artist\\?", "0");
  On("Confirm: MOVE", "Y");
  On("Enter choice \\[1-4\\]>", "3");
  Run();

  EXPECT_EQ(Cells("SELECT artistid FROM song WHERE songid=" + N(moved)), N(right));
  const std::string row = Row("doctor quill night fall");
  EXPECT_EQ(row.substr(0, 2), "1|");
  EXPECT_NE(row.find("MOVED SONG: ARTIST=\"Doctor Quill Tribute\" SONG=\"Night Fall\" (#" + N(moved) +
                     ") to ARTIST=\"Doctor Quill\""),
            std::string::npos)
      << row;
  EXPECT_NE(row.find("Phase 2: AI found no misfiled tracks or mismatched raw files"), std::string::npos)
      << row;
  EXPECT_EQ(ShownArtist("doctor quill night fall", moved), right);
  EXPECT_EQ(ShownArtist("tribute anthem", stays), wrong);
  EXPECT_FALSE(FileExistsEx(TokenFolder() + u"checksum.txt"));
}

TEST_F(FlaggedSearches, ADeclinedMoveAddsNoArtistAndAnOutageLeavesTheRow) {
  const Int64 book = NewBook();
  const Int64 wrong = Artist("Lonely Lantern Crew");
  const Int64 song = BookSong(book, wrong, "Paper Lantern Waltz");
  Index(book);
  Q->FlagSearchForReview(book, u"paper lantern waltz");
  On("PREVIOUS ACTIONS THIS SESSION: Song move cancelled[\\s\\S]*Enter choice \\[1-7\\]>", "7");
  On("Enter choice \\[1-7\\]>", "5");
  On("Which song is filed under the wrong artist\\?", "1");
  On("What is the CORRECT artist name for this song\\?", "Nobody Ever Named This");
  On("Confirm: MOVE", "N");
  const auto lines = Run();
  EXPECT_EQ(Cells("SELECT count(*) FROM artist WHERE name='Nobody Ever Named This'"), "0");
  EXPECT_EQ(Cells("SELECT artistid FROM song WHERE songid=" + N(song)), N(wrong));
  EXPECT_EQ(Row("paper lantern waltz"), "1|Song move cancelled; Phase 1: NEEDS HUMAN REVIEW");
  EXPECT_NE(std::find(lines.begin(), lines.end(), u"No tracks or paramfiles to examine"), lines.end());
  EXPECT_TRUE(FileExistsEx(TokenFolder() + u"checksum.txt")) << "nothing remapped, the cache stays";

  Q->FlagSearchForReview(book, u"paper lantern");
  Chat.Reply({503, "{\"error\":\"stand-in outage\"}", 0});
  Run();
  EXPECT_EQ(Row("paper lantern"), "0|");
}

// Phase 2 on a book with 25 filings of one song and a raw file name of another song that is mapped to
// the wrong song: the listing, the remap that removes the stale booksong row, the refile of a track
// numbered after the first song's tracks.
TEST_F(FlaggedSearches, TracksAreRefiledAndRawFilesRemappedInTheFlaggedBook) {
  const Int64 book = NewBook();
  const Int64 a = Artist("Zorbly Quint");
  const Int64 alpha = BookSong(book, a, "Alpha Song"), beta = BookSong(book, a, "Beta Song");
  std::vector<Int64> alphaTracks;
  for (int i = 0; i < 25; ++i) alphaTracks.push_back(Filing(book, alpha));
  const Int64 betaTrack = Filing(book, beta);
  auto rawFile = [&](const std::string& name, Int64 song, Int64 paramfileid) {
    MasterLink.Execute("INSERT INTO raw_file_match2 (filename, songid) VALUES (" + MasterLink.Literal(name) +
                       ", " + N(song) + ")");
    MasterLink.Execute("INSERT INTO raw_book_file (bookid, filename, impid, paramfileid) VALUES (" + N(book) +
                       ", " + MasterLink.Literal(name) + ", 5, " + N(paramfileid) + ")");
  };
  rawFile("ALPHA SONG (karaoke) zq.cdg", alpha, 5000000001);  // the song's name in other letters: no mismatch
  rawFile("Delta Tune zq.cdg", beta, 5000000002);
  Index(book);
  Q->FlagSearchForReview(book, u"zorbly quint");
  // The unique songs in the order the review will list them.
  std::vector<Int64> order;
  for (const TBookSearchResult& e : Q->Search(u"zorbly quint", false).Entries)
    if (e.SongID >= 1 && std::find(order.begin(), order.end(), e.SongID) == order.end())
      order.push_back(e.SongID);
  ASSERT_EQ(order.size(), 2u);
  const bool alphaFirst = order[0] == alpha;
  const Int64 betaNumber = alphaFirst ? 26 : 1;

  for (const char* answer : std::initializer_list<const char*>{
           "6",                                            // phase 1
           "2", "1", "Delta Tune", "same", "0", "Y", "0",  // remap RawFile 1
           "1", nullptr, "Gamma Song", "SAME", "0", "0",   // refile Beta's track
           "3"})
    Chat.Answer(answer ? answer : std::to_string(betaNumber));
  Run();

  const std::string delta =
      Cells("SELECT songid FROM song WHERE artistid=" + N(a) + " AND name='Delta Tune'");
  const std::string gamma =
      Cells("SELECT songid FROM song WHERE artistid=" + N(a) + " AND name='Gamma Song'");
  ASSERT_FALSE(delta.empty());
  ASSERT_FALSE(gamma.empty());
  EXPECT_EQ(Cells("SELECT songid, certainty, human FROM raw_file_match2 WHERE filename='Delta Tune zq.cdg'"),
            delta + "|1|1");
  EXPECT_EQ(Cells("SELECT count(*) FROM booksong WHERE bookid=" + N(book) + " AND songid=" + N(beta)), "0")
      << "the last raw file of the old song left the book";
  EXPECT_EQ(Cells("SELECT count(*) FROM booksong WHERE bookid=" + N(book) + " AND songid IN (" + delta + "," +
                  gamma + ")"),
            "2");
  EXPECT_EQ(Cells("SELECT songid FROM filings WHERE impid=" + N(betaTrack)), gamma);
  EXPECT_EQ(Cells("SELECT count(*) FROM filings WHERE songid=" + N(alpha)), "25");
  EXPECT_EQ(Cells("SELECT aiexamined FROM flaggedsearch WHERE searchphrase='zorbly quint'"), "1");

  // The first phase-2 screen as the model saw it (JSON-escaped in the request).
  std::string screen;
  for (const auto& r : Chat.Requests())
    if (r.Body.find("PHASE 2: TRACK EXAMINATION") != std::string::npos) {
      screen = r.Body;
      break;
    }
  const std::string a1 = alphaFirst ? "1" : "2";
  EXPECT_NE(screen.find("(25 filings, 1 raw files)"), std::string::npos);
  EXPECT_NE(screen.find("(1 filings, 1 raw files, 1 RAW FILE MISMATCHES)"), std::string::npos);
  EXPECT_NE(screen.find("   RawFile 1: \\\"Delta Tune zq.cdg\\\" [ParamFileID:5000000002]"),
            std::string::npos);
  EXPECT_EQ(screen.find("ALPHA SONG (karaoke)"), std::string::npos);
  EXPECT_NE(screen.find("   ... and 5 more tracks"), std::string::npos);
  EXPECT_NE(screen.find("   Track " + std::to_string(alphaFirst ? 20 : 21) + ": a - entry"),
            std::string::npos);
  EXPECT_EQ(screen.find("   Track " + std::to_string(alphaFirst ? 21 : 22) + ": "), std::string::npos);
  EXPECT_NE(screen.find("   Track " + std::to_string(betaNumber) + ": a - entry"), std::string::npos);
}

// A model that keeps choosing an action gets ten phase-1 passes; keeping and deleting one number is refused.
TEST_F(FlaggedSearches, PhaseOneEndsAfterTenPasses) {
  const Int64 book = NewBook();
  const Int64 a = Artist("Tenfold Tessaly");
  BookSong(book, a, "Loop Song One");
  BookSong(book, a, "Loop Song Two");
  Index(book);
  Q->FlagSearchForReview(book, u"tenfold tessaly");
  On("Enter choice \\[1-7\\]>", "2");
  On("Enter the NUMBER of the song to KEEP:", "1");
  On("Enter the NUMBER of the song to DELETE", "1");
  Run();
  std::string notes = "1|Invalid selection for song merge";
  for (int i = 1; i < 10; ++i) notes += "; Invalid selection for song merge";
  EXPECT_EQ(Row("tenfold tessaly"), notes);
  EXPECT_EQ(Asked("PHASE 1: ARTISTS"), 30u)
      << "each pass asks the menu, the song to keep and the one to delete";
}

// A model that keeps refusing the menu ends the review with the error in the notes; the row is closed.
TEST_F(FlaggedSearches, AnErrorClosesTheRowWithTheErrorInTheNotes) {
  const Int64 book = NewBook();
  BookSong(book, Artist("Stubborn Stellan"), "Refusal Reel");
  Index(book);
  Q->FlagSearchForReview(book, u"stubborn stellan");
  On("Enter choice \\[1-7\\]>", "banana");
  Run();
  EXPECT_EQ(Row("stubborn stellan"), "1|ERROR: ECritical: GPT is hallucinating, abort.");
}

// A corrected name that differs only by blanks at its ends changes nothing; the second pass says "no
// problem".
TEST_F(FlaggedSearches, ARenameOfBlanksOnlyChangesNothing) {
  const struct {
    const char* phrase;
    std::vector<std::pair<std::string, std::string>> rules;
    const char* note;
  } cases[] = {
      {"blankly renamed",
       {{"Enter choice \\[1-7\\]>", "4"},
        {"Which song name needs correction\\?", "1"},
        {"Enter the CORRECTED song name:", "  Renamed  "}},
       "No change to song name"},
  };
  for (const auto& c : cases) {
    const std::string phrase = c.phrase;
    const std::string first = phrase.substr(0, phrase.find(' ')),
                      second = phrase.substr(phrase.find(' ') + 1);
    const Int64 book = NewBook();
    const Int64 a = Artist(std::string(1, static_cast<char>(std::toupper(first[0]))) + first.substr(1));
    BookSong(book, a, std::string(1, static_cast<char>(std::toupper(second[0]))) + second.substr(1));
    Index(book);
    Q->FlagSearchForReview(book, UTF8ToString(phrase));
    On("PREVIOUS ACTIONS THIS SESSION: " + std::string(c.note) + "[\\s\\S]*Enter choice \\[1-7\\]>", "6");
    for (const auto& [pattern, answer] : c.rules) On(pattern, answer);
    Run();
    EXPECT_EQ(Row(phrase), "1|" + std::string(c.note) + "; Phase 1: AI found no artist/song problems")
        << phrase;
    EXPECT_EQ(Cells("SELECT count(*) FROM song WHERE artistid=" + N(a) + " AND name=" +
                    MasterLink.Literal(std::string(1, static_cast<char>(std::toupper(second[0]))) +
                                       second.substr(1))),
              "1");
  }
}

}  // namespace
}  // namespace zp
