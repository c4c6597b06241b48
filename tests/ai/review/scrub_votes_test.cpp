// The AI scrubber's votes and tally on the upgraded schema with a scripted model.
#include <gtest/gtest.h>

#include "ai/review/scrub_votes.h"
#include "data/rowset/row_set.h"
#include "review_chat_fixture.h"

namespace zp {
namespace {

class ScrubVotes : public test::ReviewChatFixture {
 protected:
  std::string Votes(Int64 song) {
    return Cells("SELECT act, target FROM songsuggest WHERE songid=" + N(song) + " ORDER BY actid");
  }
};

TEST_F(ScrubVotes, AnswerLinesBecomeVotesAndForeignSongsAreRefused) {
  const Int64 a = Artist("Scrub Artist");
  const Int64 renamed = SongOf(a, "Old", 1), deleted = SongOf(a, "Not A Song"),
              moved = SongOf(a, "Elsewhere"), silent = SongOf(a, "Fine Title");
  const Int64 foreign = SongOf(Artist("Other Scrub Artist"), "Theirs");
  On("Artist:Scrub Artist\n", N(renamed) + ":Old>>>>New // reason\n" + N(deleted) + ":Not A Song>>xx\n" +
                                  N(moved) + ":Elsewhere>AA> Right Artist \n" + N(foreign) +
                                  ":Theirs>>>>Hijacked\n");
  SuggestAIScrubbingToDB(*Q, a);
  EXPECT_EQ(Votes(renamed), "rename|New");
  EXPECT_EQ(Votes(deleted), "delete|");
  EXPECT_EQ(Votes(moved), "change_artist|Right Artist");
  EXPECT_EQ(Votes(silent), "rename|Fine Title");
  EXPECT_EQ(Votes(foreign), "");
  // Verified songs come first in the prompt.
  const std::string body = Chat.Requests().back().Body;
  EXPECT_NE(body.find("Verified Songs:\\n" + N(renamed) + ":Old\\n\\nUnverified Songs:\\n"),
            std::string::npos);
}

TEST_F(ScrubVotes, TheTallyCountsAllFiveRuns) {
  const Int64 a = Artist("Tally Artist");
  const Int64 s1 = SongOf(a, "Tally One"), s2 = SongOf(a, "Tally Two");
  On("Artist:Tally Artist\n", "");
  auto tally = GetAIScrubberFromDB(*Q, a);
  TSERowSet& t = *tally->o();
  ASSERT_EQ(t.GetRowCount(), 2);
  for (Int64 y = 0; y < 2; ++y) {
    EXPECT_EQ(t.GetValuesByFieldName_Int(u"cnt", y), 5);
    EXPECT_DOUBLE_EQ(t.GetValuesByFieldName_Float(u"ratio", y), 1.0);
    EXPECT_EQ(t.GetValuesByFieldName_Str(u"target", y), t.GetValuesByFieldName_Str(u"name", y));
  }
  EXPECT_EQ(t.GetValuesByFieldName_Int(u"songid", 0), std::min(s1, s2));
}

TEST_F(ScrubVotes, TheTallyKeepsTheTopProposalWithItsShare) {
  const Int64 a = Artist("Share Artist");
  const Int64 s = SongOf(a, "Shared");
  const std::vector<Int64> allowed{s};
  for (const char* line : {":Shared>>>>Shard", ":Shared>>>>Shard", ":Shared>>>>Shared!", ":Shared>>xx"})
    StoreAIScrubbingVotes(*Q, UTF8ToString(N(s) + line + "\n"), allowed);
  On("Artist:Share Artist\n", N(s) + ":Shared>>>>Shard\n");
  auto tally = GetAIScrubberFromDB(*Q, a);
  ASSERT_EQ(tally->o()->GetRowCount(), 1);
  EXPECT_EQ(tally->o()->GetValuesByFieldName_Str(u"target", 0), u"Shard");
  EXPECT_EQ(tally->o()->GetValuesByFieldName_Int(u"cnt", 0), 7);
  EXPECT_DOUBLE_EQ(tally->o()->GetValuesByFieldName_Float(u"ratio", 0), 7.0 / 9.0);
}

TEST_F(ScrubVotes, AFailedRequestEndsTheRunWithAConversionError) {
  const Int64 a = Artist("Failing Artist");
  SongOf(a, "Failing Song");
  Chat.SetFallback({503, "{\"error\":\"stand-in outage\"}", 0});
  const UnicodeString text = GetAIScrubbingInstructions(*Q, a);
  EXPECT_NE(text.find(u"****ERROR INPUT****\r\n"), UnicodeString::npos);
  EXPECT_THROW(SuggestAIScrubbingToDB(*Q, a), EConvertError);
}

}  // namespace
}  // namespace zp
