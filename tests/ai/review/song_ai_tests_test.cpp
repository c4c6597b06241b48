// The AI-test bits of song.aitested, the cached release year and version kind, and the redundant-filings
// test of an artist, on the upgraded schema with a scripted model.
#include <gtest/gtest.h>

#include "ai/review/song_ai_tests.h"
#include "data/rowset/row_set.h"
#include "review_chat_fixture.h"

namespace zp {
namespace {

// Checks the AI-test functions against the database and a scripted chat. Each test creates artists
// and songs, scripts the replies with On, calls the function, then compares the stored columns
// with what it returned. The request count of Chat is the second witness: it shows whether an
// answer came from the database or was asked for again.
class SongAITests : public test::ReviewChatFixture {
 protected:
  // Nulls are folded to 0 and an empty text, so a song without stored answers reads "0|"; a filled
  // one reads like "1987|cover".
  std::string Row(Int64 song) {
    return Cells("SELECT coalesce(year,0), coalesce(coverType,'') FROM song WHERE songid=" + N(song));
  }
};

TEST_F(SongAITests, BitsAreSetAndClearedOnOneSongOrOnEverySong) {
  const Int64 a = Artist("Bit Artist");
  const Int64 s1 = SongOf(a, "Bit One"), s2 = SongOf(a, "Bit Two");
  // Song id 0 addresses every song. Bits are given by number, so bit 3 is the value 8 in the
  // queries and bit 2 is 4.
  SetAITestBit(*Q, 3, 0);
  EXPECT_EQ(Cells("SELECT count(*) FROM song WHERE coalesce(aitested,0) & 8 = 0"), "0");
  ClearAITestBit(*Q, 3, s1);
  EXPECT_EQ(Bits(s1) & 8, 0);
  EXPECT_EQ(Bits(s2) & 8, 8);
  SetAITestBit(*Q, 2, s1);
  ClearAITestBit(*Q, 2, 0);
  EXPECT_EQ(Cells("SELECT count(*) FROM song WHERE coalesce(aitested,0) & 4 <> 0"), "0");
  // An exact comparison: clearing bit 2 on every song must leave bit 3 of the other songs alone.
  EXPECT_EQ(Bits(s2), 8);
  // By now s1 has bits 2 and 3 clear while s2 keeps bit 3; one such song is enough for the artist
  // to be listed.
  auto untested = GetArtistsWithUntestedSongs(*Q);
  EXPECT_GE(untested->o()->FindValue(u"artistid", Variant(a)), 0);
  EXPECT_THROW(SetAITestBit(*Q, 32, s1), ERangeError);
}

TEST_F(SongAITests, YearAndVersionKindAreAskedOnceAndCached) {
  const Int64 a = Artist("Year Artist");
  const struct {
    const char* song;
    const char* yearAnswer;
    const char* kindAnswer;
    Int64 year;
    const char* kind;
    const char* row;
  } cases[] = {
      {"Known Year Song", "{ \"known\": true, \"year\": \"1987\" }", "sure <coverType>cover</coverType> ok",
       1987, "cover", "1987|cover"},
      {"Unknown Year Song", "{ \"known\": false, \"year\": \"\" }", "no tags here", 0, "unknown",
       "0|unknown"},
      {"Chatty Year Song", "about 1990 I think", "<coverType>live</coverType>", 0, "live", "0|live"},
  };
  for (const auto& c : cases) {
    const Int64 s = SongOf(a, c.song);
    // The song's name is part of both patterns, so each case gets its own replies.
    On(std::string("What year was the track ") + c.song, c.yearAnswer);
    On(std::string("Is the track ") + c.song, c.kindAnswer);
    EXPECT_EQ(AITestArtistSongs_Year(*Q, s), c.year) << c.song;
    // A reply without tags is stored as "unknown", which counts as an answer and is not asked for
    // again.
    EXPECT_EQ(StringToUTF8(AITestArtistSongs_CoverType(*Q, s)), c.kind) << c.song;
    EXPECT_EQ(Row(s), c.row) << c.song;
    const size_t before = Chat.ChatCount();
    AITestArtistSongs_CoverType(*Q, s);
    // Year 0 is left out because it is not a cached answer; asking for it here would raise the
    // request count.
    if (c.year > 0) {
      EXPECT_EQ(AITestArtistSongs_Year(*Q, s), c.year);
    }
    EXPECT_EQ(Chat.ChatCount(), before) << c.song << ": a stored answer is asked again";
  }
  // "known": false stores nothing: the next call asks again.
  const Int64 s = SongOf(a, "Unknown Year Song");
  const size_t before = Chat.ChatCount();
  EXPECT_EQ(AITestArtistSongs_Year(*Q, s), 0);
  EXPECT_GT(Chat.ChatCount(), before);
}

TEST_F(SongAITests, RedundantFilingsAreMergedOrMarked) {
  // No two songs of one name: nothing is asked, nothing marked.
  const Int64 lone = Artist("Lone Artist");
  const Int64 l1 = SongOf(lone, "Only Once"), l2 = SongOf(lone, "Only Twice");
  EXPECT_FALSE(AITestArtistSongs_RedundantFeats(*Q, lone));
  EXPECT_EQ(Chat.ChatCount(), 0u);
  EXPECT_EQ(Bits(l1) | Bits(l2), 0);

  // Declining every merge marks the whole group; accepting merges into the chosen filing.
  for (const bool accept : {false, true}) {
    const Int64 a = Artist(accept ? "Merge Artist" : "Decline Artist");
    // The names differ only in letter case and must still form one group.
    const Int64 s1 = SongOf(a, "Same Name Song"), s2 = SongOf(a, "same name song");
    for (Int64 s : {s1, s2})
      MasterLink.Execute("UPDATE song SET year=2001, coverType='original' WHERE songid=" + N(s));
    // Drops the requests of the previous round, so the Asked count below covers this round alone.
    Chat.ClearRequests();
    On("choose ONE of the following filings", "0");
    // Filing 0 was chosen above, so number 1 is the one offered for merging. The artist's name in
    // the pattern keeps the two rounds' replies apart.
    On(std::string("Merge 1\\) .*") + (accept ? "Merge Artist" : "Decline Artist"), accept ? "Y" : "N");
    EXPECT_EQ(AITestArtistSongs_RedundantFeats(*Q, a), accept);
    EXPECT_EQ(Asked("WARNING*"), 0u) << "same year and kind: no warning";
    if (accept) {
      // Only the number of survivors is checked, not which of the two songs remains.
      EXPECT_EQ(Cells("SELECT count(*) FROM song WHERE songid IN (" + N(s1) + "," + N(s2) + ")"), "1");
    } else {
      EXPECT_EQ(Bits(s1) & 8, 8);
      EXPECT_EQ(Bits(s2) & 8, 8);
    }
  }
}

}  // namespace
}  // namespace zp
