/*
 * Checks how candidates for a file name are narrowed and picked through a language model, how an
 * artist's unverified songs are merged by network score, and when streaks are loaded. The chat
 * tests queue replies in Chat before calling Q, in the order of the expected requests, and read
 * the requests back from Chat.Bodies(). The scrub tests store weights that give one fixed score,
 * then compare database rows and log lines. The streak tests replace the clock, so no real time
 * has to pass.
 */
#include <gtest/gtest.h>

#include "foundation/base/utf.h"
#include "neural_fixture.h"
#include "songbook/matching/matcher_llm.h"
#include "songbook/matching/streak_context.h"

namespace zp::test {
namespace {

std::vector<TQuickMatch> Candidates(const std::vector<Int64>& ids) {
  std::vector<TQuickMatch> out;
  for (Int64 id : ids) out.push_back(TQuickMatch{id, u"artist - song " + IntToStr(id), 1, 0});
  return out;
}

std::vector<Int64> Ids(const std::vector<TQuickMatch>& m) {
  std::vector<Int64> out;
  for (const TQuickMatch& q : m) out.push_back(q.SongID);
  return out;
}

TEST(MatcherLLM, UnderscoreToSpaceKeepsEveryUnderscore) {
  EXPECT_EQ(UnderscoreToSpace(u"a__b_c"), u"a  b c");
}

class MatcherLLMQuestions : public NeuralFixture {
 protected:
  void SetUp() override {
    NeuralFixture::SetUp();
    StartChat();
  }
};

TEST_F(MatcherLLMQuestions, ThePickIsOneOfTheCandidates) {
  struct Case {
    const char* Answer;
    bool Result;
    Int64 SongID;
  };
  // The number in the reply is handed back even when the pick is refused: 456 is no candidate, so
  // the result is false with id 456. A reply that is not a plain number, such as "song 123", gives
  // -1.
  const Case cases[] = {{"123", true, 123}, {"456", false, 456}, {"-1", false, -1}, {"song 123", false, -1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Answer);
    Chat.Answer(c.Answer);
    Int64 id = 0;
    EXPECT_EQ(Q->ResolveThroughLLM(Candidates({5, 123}), u"f_name.cdg", id, 0.5), c.Result);
    EXPECT_EQ(id, c.SongID);
  }
  const std::string body = Chat.Bodies().front();
  EXPECT_NE(
      body.find("Choose the songid best matches the following file name: f_name.cdg\\nIf no songs match"),
      std::string::npos);
  EXPECT_NE(
      body.find("Songid,Artist + Song\\n----------------------\\n5,artist - song 5\\n123,artist - song 123"),
      std::string::npos);
  EXPECT_NE(body.find("'You are sitting at a computer terminal."), std::string::npos);
  // No candidates: no question, and a failing gateway is no pick either.
  Int64 id = 0;
  const size_t asked = Chat.Bodies().size();
  EXPECT_FALSE(Q->ResolveThroughLLM({}, u"f.cdg", id, 0.5));
  EXPECT_EQ(Chat.Bodies().size(), asked);
  // The loop queued one reply for each of its questions, so none is left for this one.
  EXPECT_FALSE(Q->ResolveThroughLLM(Candidates({5}), u"f.cdg", id, 0.5));
  EXPECT_EQ(id, -1);
}

TEST_F(MatcherLLMQuestions, NarrowingKeepsTheRepeatedIds) {
  // Only a line whose text before the comma is a whole number counts, so 123 and 88 are kept and
  // 77abc is not. The result replaces the old content of kept and follows the order of the
  // candidates, not that of the reply.
  Chat.Answer("123,x\n77abc\nsome text\n88");
  std::vector<TQuickMatch> kept = Candidates({1});
  Q->WittleMatchesPartLLM(kept, 0, Candidates({99, 88, 77, 123}), u"f.cdg", 0);
  EXPECT_EQ(Ids(kept), (std::vector<Int64>{88, 123}));
  // No candidates: nothing asked, nothing changed.
  Q->WittleMatchesPartLLM(kept, 0, {}, u"f.cdg", 0);
  EXPECT_EQ(Ids(kept), (std::vector<Int64>{88, 123}));
  EXPECT_EQ(Chat.Bodies().size(), 1u);
}

// The 250 candidates go out in batches of 100, 100 and 50, so a full first pass costs three
// requests.
TEST_F(MatcherLLMQuestions, NarrowingRunsInBatchesUntilAPassRemovesNothingOrTheListIsShort) {
  std::vector<Int64> all;
  for (Int64 i = 1; i <= 250; ++i) all.push_back(i);
  const auto repeat = [](Int64 from, Int64 to) {
    std::string r;
    for (Int64 i = from; i <= to; ++i) r += std::to_string(i) + "\n";
    return r;
  };
  struct Case {
    std::vector<std::string> Answers;
    Int64 Target;
    size_t Kept;
    size_t Requests;
  };
  const Case cases[] = {
      // Everything repeated: one pass of three batches, then a pass that removed nothing ends it.
      {{repeat(1, 100), repeat(101, 200), repeat(201, 250)}, 10, 250, 3},
      // Ten of each batch kept: 30 is below the target after one pass.
      {{repeat(1, 10), repeat(101, 110), repeat(201, 210)}, 50, 30, 3},
      // Two passes: 30 kept, then 5 of them.
      {{repeat(1, 10), repeat(101, 110), repeat(201, 210), repeat(1, 5)}, 10, 5, 4},
  };
  for (const Case& c : cases) {
    // The recorded requests pile up over the cases, so each case counts only its own.
    const size_t before = Chat.Bodies().size();
    for (const std::string& a : c.Answers) Chat.Answer(a);
    std::vector<TQuickMatch> kept;
    Q->WittleMatchesLLM(kept, c.Target, Candidates(all), u"w.cdg", 0);
    EXPECT_EQ(kept.size(), c.Kept);
    EXPECT_EQ(Chat.Bodies().size() - before, c.Requests);
  }
  EXPECT_TRUE(LoggedLine(u"w.cdg wittle 100 of 250"));
  EXPECT_TRUE(LoggedLine(u"w.cdg wittle 250 of 250"));
  EXPECT_TRUE(LoggedLine(u"w.cdg wittled down 250 to 30"));
}

class NeuralScrub : public NeuralFixture {};

// Both verified songs get the same score, so the merge has to take the first. It moves the filing
// to that song and deletes the unverified row; at a score of 0.98 both stay as they were.
TEST_F(NeuralScrub, AnUnverifiedSongMergesIntoTheFirstVerifiedSongAboveTheBound) {
  struct Case {
    float Score;
    bool Merged;
  };
  const Case cases[] = {{0.98f, false}, {0.99f, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Score);
    // The bias is rounded to Single on its way to the score. This makes sure the network yields
    // exactly 0.98 or 0.99, as a drift would blur which side of the bound is tested.
    ASSERT_EQ(NeuralTanh(static_cast<Single>(BiasFor(c.Score))), c.Score);
    Weights(ConstantWeights(BiasFor(c.Score)));
    const Int64 artist = Artist("Ns Fable");
    const Int64 first = SongOf(artist, "Quiet Harbour", 1);
    SongOf(artist, "Quiet Harbor", 1);
    const Int64 loose = SongOf(artist, "Quiet Harbour (live)", 0);
    const Int64 book = NewBook();
    const Int64 impid = Filing(book, loose);
    EXPECT_FALSE(Q->ScrubSongsForArtistNeural(artist));
    EXPECT_EQ(Cells("SELECT songid FROM filings WHERE impid=" + N(impid)), N(c.Merged ? first : loose));
    EXPECT_EQ(Cells("SELECT COUNT(*) FROM song WHERE songid=" + N(loose)), c.Merged ? "0" : "1");
    EXPECT_TRUE(LoggedLine(AIStringScrub(u"Ns Fable - Quiet Harbour (live)") +
                           u" has finished checking neural scrubbing"));
  }
}

TEST_F(NeuralScrub, AnArtistWithOnlyVerifiedSongsIsLeftAlone) {
  // A score of 0.99 would merge an unverified song, so the two rows stay only because both are
  // verified.
  Weights(ConstantWeights(BiasFor(0.99f)));
  const Int64 artist = Artist("Ns Verity");
  SongOf(artist, "One", 1);
  SongOf(artist, "One Again", 1);
  Q->ScrubSongsForArtistNeural(artist);
  EXPECT_FALSE(LoggedLine(u"has finished checking neural scrubbing"));
  EXPECT_EQ(Cells("SELECT COUNT(*) FROM song WHERE artistid=" + N(artist)), "2");
}

TEST_F(NeuralScrub, TheDeferredDeletesRunAfterAFailureToo) {
  // No weights document: the first unverified song fails the scrub.
  const Int64 artist = Artist("Ns Broken");
  SongOf(artist, "Kept", 1);
  const Int64 loose = SongOf(artist, "Kept (demo)", 0);
  const Int64 queued = SongOf(Artist("Ns Other"), "Queued Earlier", 0);
  Q->DeleteSongLater(queued);
  EXPECT_FALSE(Q->ScrubSongsForArtistNeural(artist));
  EXPECT_TRUE(LoggedLine(u"are missing"));
  // One of the two rows is left: the queued song is deleted although the scrub failed, and the
  // unverified one stays unmerged.
  EXPECT_EQ(Cells("SELECT COUNT(*) FROM song WHERE songid IN (" + N(queued) + "," + N(loose) + ")"), "1");
}

class StreakContext : public NeuralFixture {};

TEST_F(StreakContext, AReloadIsDueAfterTwentyTimesTheLastLoad) {
  auto* ctx = New<TStreakContext>();
  const TDateTime second = 1.0 / 86400;
  TDateTime now = 45000;
  ctx->Clock = [&] {
    const TDateTime t = now;
    now += 2 * second;  // each look at the clock is two seconds later: the load takes two
    return t;
  };
  EXPECT_TRUE(ctx->IsTimeToLoad());
  // The first look moved the time on, so it is set back. Load then sees 45000 at its start and two
  // seconds more at its end, which makes the next load due 20 * 2 = 40 seconds after LastLoad.
  now = 45000;
  ctx->Load(Q->NeedRWH(nrBookBuilding, 20));
  const TDateTime ended = ctx->LastLoad;
  EXPECT_NEAR(ctx->LoadDuration, 2 * second, 1e-9);
  // From here a look no longer moves the time, so the checks fall exactly 0.1 seconds before and
  // after the 40.
  ctx->Clock = [&] { return now; };
  now = ended + 39.9 * second;
  EXPECT_FALSE(ctx->IsTimeToLoad());
  now = ended + 40.1 * second;
  EXPECT_TRUE(ctx->IsTimeToLoad());
  ctx->Free();
}

TEST_F(StreakContext, StreaksGoToTheBucketOfTheirFirstCharacterOnce) {
  // The bytes c4 80 are UTF-8 for U+0100, code 256. The buckets cover codes 0 to 255, so this
  // streak must land in none of them.
  MasterLink.Execute("INSERT IGNORE INTO analstreak (streak, cnt) VALUES ('qzkx', 3), ('qzky', 1), (" +
                     MasterLink.Literal("\xc4\x80wide") + ", 1)");
  auto* ctx = New<TStreakContext>();
  ASSERT_EQ(ctx->Buckets.size(), 256u);
  // The second load meets the same rows again and must not list a streak twice.
  for (int round = 0; round < 2; ++round) ctx->Load(Q->NeedRWH(nrBookBuilding, 20));
  const TStringList* q = ctx->Buckets[u'q'];
  EXPECT_EQ(q->IndexOf(u"qzkx") >= 0, true);
  NativeInt n = 0;
  for (NativeInt i = 0; i < q->GetCount(); ++i) n += q->GetStrings(i) == u"qzkx";
  EXPECT_EQ(n, 1);
  for (TStringList* b : ctx->Buckets)
    for (NativeInt i = 0; i < b->GetCount(); ++i) EXPECT_NE(b->GetStrings(i), u"\u0100wide");
  EXPECT_THROW(ctx->LoadFrom(ctx), ENotImplemented);
  EXPECT_THROW(ctx->SaveTo(ctx), ENotImplemented);
  EXPECT_THROW(ctx->LoadFromMaster(ctx), ENotImplemented);
  ctx->Free();
}

}  // namespace
}  // namespace zp::test
