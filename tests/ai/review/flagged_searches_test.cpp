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

}  // namespace
}  // namespace zp
