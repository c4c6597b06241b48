// The classification of unclassified artists on the upgraded schema with a scripted model: the class and
// genre questions and writes, the selection, ids beyond 32 bits, chat-service failures, and the hook the
// search updater's ingest chain calls.
#include <gtest/gtest.h>

#include "ai/review/artist_classes.h"
#include "artist_review_fixture.h"
#include "songbook/search_updater.h"

namespace zp {
namespace {

class ArtistClasses : public test::ArtistReviewFixture {
 protected:
  void SetUp() override {
    ArtistReviewFixture::SetUp();
    // Only the artists a test makes lack a classification or a genre.
    MasterLink.Execute(
        "UPDATE artist SET classification='Other' WHERE classification IS NULL OR classification=''");
    MasterLink.Execute("UPDATE artist SET genre='Pop' WHERE genre IS NULL OR genre=''");
  }
  Int64 Unclassified(Int64 id, const std::string& name, const std::string& genre) {
    MasterLink.Execute("INSERT INTO artist (artistid, name, verified, genre) VALUES (" + std::to_string(id) +
                       ", " + MasterLink.Literal(name) + ", 0, " + MasterLink.Literal(genre) + ")");
    return id;
  }
  std::string ClassAndGenre(Int64 id) {
    return Cell(
        "SELECT concat(ifnull(classification,'NULL'),'|',ifnull(genre,'NULL')) FROM artist WHERE artistid=" +
        std::to_string(id));
  }
};

TEST_F(ArtistClasses, AsksAndWritesClassAndGenre) {
  struct Case {
    Int64 Id;
    std::string Genre;
    std::vector<std::string> Answers;
    std::string Stored;
    std::string LastQuestion;  // a piece of the last question asked
  };
  const Case cases[] = {
      // A song: "Invalid" without the class menu; the genre question follows.
      {8200001, "", {"2", "Pop Rock"}, "Invalid|Pop Rock", "We don't have a genre for this entry"},
      // A stored genre is never asked for.
      {8200002, "Rock", {"1", "3"}, "Band|Rock", "14) Children"},
      // An id beyond 32 bits is written in full by both statements.
      {3000000001LL, "", {"1", "12", "Television"}, "TV|Television", "specify a primary genre"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Id);
    Chat.ClearRequests();
    Lines.clear();
    Unclassified(c.Id, "Classy Entry " + std::to_string(c.Id), c.Genre);
    for (const std::string& a : c.Answers) Chat.Answer(a);
    AIAssistUnclassifiedArtists(*Q, Status());
    EXPECT_EQ(ClassAndGenre(c.Id), c.Stored);
    EXPECT_EQ(ChatRequests(), c.Answers.size());
    EXPECT_NE(LastChatBody().find(c.LastQuestion), std::string::npos);
    EXPECT_EQ(AllLines(), "Working on record 0\n");
  }
  // The first question carries the web data between its markers and the entry's name.
  Chat.ClearRequests();
  Unclassified(8200004, "Greta Holloway", "Folk");
  Chat.Answer("2");
  AIAssistUnclassifiedArtists(*Q, nullptr);
  EXPECT_NE(LastChatBody().find("WEB SEARCH DATA for ENTRY: (Greta Holloway)\\n"), std::string::npos);
  EXPECT_NE(LastChatBody().find("has no classification:\\nGreta Holloway\\nFirst of all"), std::string::npos);
  EXPECT_EQ(ClassAndGenre(8200004), "Invalid|Folk");
}

TEST_F(ArtistClasses, NothingToClassifyAsksNothing) {
  AIAssistUnclassifiedArtists(*Q, Status());
  EXPECT_EQ(ChatRequests(), 0u);
  EXPECT_TRUE(AllLines().empty());
}

TEST_F(ArtistClasses, ChatServiceFailuresWriteNothingAndStopTheRun) {
  for (Int64 id = 8200101; id <= 8200112; ++id) Unclassified(id, "Outage " + std::to_string(id), "");
  Chat.SetFallback({503, "{\"error\":\"stand-in outage\"}", 0});
  AIAssistUnclassifiedArtists(*Q, nullptr);
  EXPECT_EQ(
      Cell("SELECT count(*) FROM artist WHERE artistid BETWEEN 8200101 AND 8200112 AND classification<>''"),
      "0");
  EXPECT_LT(ChatRequests(), 12u);
}

TEST_F(ArtistClasses, TheUpdaterHookRunsTheClassification) {
  TKSearchUpdater* u = New<TKSearchUpdater>();
  EXPECT_FALSE(u->AIAssistUnclassifiedArtists);
  InstallArtistClassificationHook(*u);
  ASSERT_TRUE(u->AIAssistUnclassifiedArtists);
  Unclassified(8200201, "Hooked Entry", "Blues");
  Chat.Answer("1");
  Chat.Answer("7");
  u->AIAssistUnclassifiedArtists(Q);
  EXPECT_EQ(ClassAndGenre(8200201), "Duo|Blues");
  u->Free();
}

}  // namespace
}  // namespace zp
