// The model review of unverified artists on the upgraded schema with a scripted model: the four outcomes
// with their database effects, the judging of answers (quotes, letter case, weak evidence, a second line),
// dry runs, leases held elsewhere, and chat-service failures that must not be recorded as reviews.
#include <gtest/gtest.h>

#include <atomic>

#include "ai/review/artist_review.h"
#include "artist_review_fixture.h"

namespace zp {
namespace {

// Scripts the model's answers, runs the review over the unverified artists a test made, and
// compares the artistaitest records, the changed tables, the tallies, the status lines and the
// number of chat requests. Run feeds the status lines to the list that HasLine searches. The
// sleeper is replaced by a counter, so an idle run returns at once and the test can still tell
// that it wanted to sleep. Answers are either tied to a filed name or queued in order.
class ArtistReview : public test::ArtistReviewFixture {
 protected:
  void SetUp() override {
    ArtistReviewFixture::SetUp();
    ArtistReviewSleeper = [this](Int64 ms) {
      EXPECT_EQ(ms, ArtistReviewIdleSleepMs);
      ++Sleeps;
    };
  }
  void TearDown() override {
    // The replacement sleeper captures this fixture and must not outlive it.
    ArtistReviewSleeper = nullptr;
    ArtistReviewFixture::TearDown();
  }
  // In these tests the result is true after a real batch, even one whose artists were all leased
  // elsewhere, and false for a dry run or when no artist is left to review.
  bool Run(bool dryRun = false, Int64 limit = 0) {
    return AIAssistUnverifiedArtists(*Q, Status(), dryRun, limit, 0);
  }
  // The recorded review: outcome|proposed|note.
  std::string Record(Int64 id) {
    return Cell("SELECT concat(outcome,'|',proposed,'|',note) FROM artistaitest WHERE artistid=" +
                std::to_string(id));
  }
  // Answers every prompt of the artist filed as name.
  void AnswerFor(const std::string& name, const std::string& answer) {
    // Tied to the filed name because several artists are reviewed at once, so a plain queue of
    // answers could reach the wrong one.
    Chat.AddRule("Artist name as filed: " + name, standin::ChatAnswer(answer));
  }
  std::atomic<int> Sleeps{0};
};

TEST_F(ArtistReview, VerifiesRenamesMergesAndLeavesEachOnce) {
  const Int64 same = Artist("Greta Holloway", 0, {"Low Tide", "High Noon"});
  const Int64 typo = Artist("Kid Lumenn", 0, {"Glow"});
  const Int64 twin = Artist("Tides Ray Dune", 0, {"Surf", "Sand"});
  const Int64 target = Artist("Ray Dune & The Tides", 1, {"Sand"});
  const Int64 unsure = Artist("Various Karaoke", 0, {"Song A"});
  AnswerFor("Greta Holloway", "Greta Holloway");
  AnswerFor("Kid Lumenn", "Kid Lumen");
  AnswerFor("Tides Ray Dune", "Ray Dune & The Tides");
  AnswerFor("Various Karaoke", "?");
  // The tallies are shared by the whole process and keep counting across tests, so only their
  // differences are compared.
  const Int64 v0 = ArtistStageTallyVerified, r0 = ArtistStageTallyRenamed, m0 = ArtistStageTallyMerged,
              l0 = ArtistStageTallyLeft;

  EXPECT_TRUE(Run());
  EXPECT_EQ(Record(same), "verified|Greta Holloway|name already correct");
  // One letter dropped from the ten characters of "kid lumenn" gives 1 - 1/10 = 0.90.
  EXPECT_EQ(Record(typo), "renamed|Kid Lumen|similarity=0.90");
  // Without "&" and "The", and with the words sorted, both names have the key "dune ray tides",
  // hence 1.00. The record says shared-titles=0 although both artists have "Sand": at this
  // similarity the titles do not decide.
  EXPECT_EQ(Record(twin), "merged|Ray Dune & The Tides|into artistid " + std::to_string(target) +
                              " similarity=1.00 shared-titles=0");
  EXPECT_EQ(Record(unsure), "left|?|model could not name one single act");
  EXPECT_EQ(Cell("SELECT concat(name,'/',verified) FROM artist WHERE artistid IN (" + std::to_string(same) +
                 "," + std::to_string(typo) + "," + std::to_string(unsure) + ") ORDER BY artistid"),
            "Greta Holloway/1;Kid Lumen/1;Various Karaoke/0");
  // The twin's songs moved onto the verified artist (its own "Sand" kept once), a correction recorded.
  EXPECT_EQ(Cell("SELECT count(*) FROM artist WHERE artistid=" + std::to_string(twin)), "0");
  EXPECT_EQ(
      Cell("SELECT group_concat(name ORDER BY name) FROM song WHERE artistid=" + std::to_string(target)),
      "Sand,Surf");
  EXPECT_EQ(Cell("SELECT concat(fixin,'>',fixout) FROM correction WHERE tbl='ai-artist' AND artistid=" +
                 std::to_string(target)),
            "Tides Ray Dune>Ray Dune & The Tides");
  EXPECT_EQ(ArtistStageTallyVerified - v0, 1);
  EXPECT_EQ(ArtistStageTallyRenamed - r0, 1);
  EXPECT_EQ(ArtistStageTallyMerged - m0, 1);
  EXPECT_EQ(ArtistStageTallyLeft - l0, 1);
  EXPECT_TRUE(HasLine("\"Kid Lumenn\" 1 songs] RENAMED -> \"Kid Lumen\"  (similarity=0.90)  [search "));
  EXPECT_EQ(Sleeps, 0);
  // One request per artist: even the "?" is accepted as an answer and not asked again.
  EXPECT_EQ(ChatRequests(), 4u);

  // Every artist has its record now: nothing is asked again, and the idle run sleeps.
  Chat.ClearRequests();
  EXPECT_FALSE(Run());
  EXPECT_EQ(ChatRequests(), 0u);
  EXPECT_TRUE(HasLine("artist stage 2: no untested unverified artists left"));
  EXPECT_EQ(Sleeps, 1);
}

TEST_F(ArtistReview, JudgesAnswers) {
  struct Case {
    std::string Filed;
    std::vector<std::string> Answers;  // in order
    std::string Record;                // with X for the existing artist's id
    size_t Requests;
  };
  // A matching pair of quotes is stripped, but a lone one stays in the name; the key ignores it,
  // so that is a rename at 1.00. A difference in letter case is also a rename, not a confirmation.
  // An answer of two lines is refused and asked again, while one with a bar is left at once. For
  // "Zed Quorum" the keys "mara vell" and "quorum zed" are 8 edits apart over 10 characters: 1 -
  // 8/10 = 0.20.
  const Case cases[] = {
      {"Mara Vell", {"\"Mara Vell\""}, "verified|Mara Vell|name already correct", 1},
      {"Mara Vell", {"'Mara Vell'"}, "verified|Mara Vell|name already correct", 1},
      {"Mara Vell", {"\"Mara Vell"}, "renamed|\"Mara Vell|similarity=1.00", 1},
      {"mara vell", {"Mara Vell"}, "renamed|Mara Vell|similarity=1.00", 1},
      {"Mara Vell",
       {"Mara Vell\nx", "Mara Vell\ny"},
       "left|Mara Vell\ny|model could not name one single act",
       2},
      {"Mara Vell", {"Mara\nx", "Mara Vell"}, "verified|Mara Vell|name already correct", 2},
      {"Mara Vell", {"A | B"}, "left|A | B|model could not name one single act", 1},
      {"Mara Vell",
       {"Zed Quorum"},
       "left|Zed Quorum|model said \"Zed Quorum\" (new) but it is too unlike the filed "
       "name: similarity=0.20",
       1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Filed + " -> " + c.Answers[0]);
    // The cases reuse one name. A verified Mara Vell from an earlier case would turn the next one
    // into a merge; the wildcards also catch the name with the stray quote.
    MasterLink.Execute("DELETE FROM artist WHERE verified=0 OR name LIKE '%Mara Vell%'");
    Chat.ClearRequests();
    const Int64 id = Artist(c.Filed, 0, {"One"});
    // Queued answers are enough here, since each case has a single artist to review.
    for (const std::string& a : c.Answers) Chat.Answer(a);
    EXPECT_TRUE(Run());
    EXPECT_EQ(Record(id), c.Record);
    EXPECT_EQ(ChatRequests(), c.Requests);
    // The second request must carry the refusal that tells the model why its first answer was not
    // taken.
    if (c.Requests == 2)
      EXPECT_NE(LastChatBody().find("*ERR This is a terminal. ONE line only: the artist name, or ?"),
                std::string::npos);
  }
}

TEST_F(ArtistReview, WeakEvidenceNeedsTwoSharedTitles) {
  // "Zorbax" against "Zorbay": similarity 1 - 1/6 = 0.83, so the shared titles decide.
  for (int shared = 1; shared <= 2; ++shared) {
    SCOPED_TRACE(shared);
    MasterLink.Execute("DELETE FROM artist WHERE verified=0");
    // Zorbay is verified, so the delete above does not remove it between the rounds.
    MasterLink.Execute("DELETE FROM artist WHERE name='Zorbay'");
    std::vector<std::string> songs = {"Alpha", "Beta", "Gamma"};
    // Zorbay gets only Alpha in the first round, and Alpha and Beta in the second, which are the
    // titles Zorbax has as well.
    const Int64 existing =
        Artist("Zorbay", 1, std::vector<std::string>(songs.begin(), songs.begin() + shared));
    const Int64 id = Artist("Zorbax", 0, {"Alpha", "Beta", "Omega"});
    Chat.Answer("Zorbay");
    EXPECT_TRUE(Run());
    const std::string tail = "similarity=0.83 shared-titles=" + std::to_string(shared);
    if (shared == 1) {
      EXPECT_EQ(Record(id), "left|Zorbay|model said \"Zorbay\" (exists) but evidence is weak: " + tail);
    } else {
      EXPECT_EQ(Record(id), "merged|Zorbay|into artistid " + std::to_string(existing) + " " + tail);
      // Alpha and Beta are kept once and Omega moves over, which makes three.
      EXPECT_EQ(Cell("SELECT count(*) FROM song WHERE artistid=" + std::to_string(existing)), "3");
    }
  }
}

TEST_F(ArtistReview, DryRunWritesNothing) {
  const Int64 typo = Artist("Nova Quintel", 0, {"Glow"});
  const Int64 keep = Artist("Ida Brisk", 0, {"Low Tide"});
  AnswerFor("Nova Quintel", "Nova Quintell");
  AnswerFor("Ida Brisk", "Ida Brisk");
  // With the table gone beforehand, the check below also shows that a dry run does not create it.
  MasterLink.Execute("DROP TABLE IF EXISTS artistaitest");
  const std::string leases = Cell("SELECT count(*) FROM locklease");
  EXPECT_FALSE(Run(true));
  EXPECT_EQ(Cell("SELECT count(*) FROM information_schema.tables WHERE table_schema=database() AND "
                 "table_name='artistaitest'"),
            "0");
  EXPECT_EQ(Cell("SELECT concat(name,'/',verified) FROM artist WHERE artistid IN (" + std::to_string(typo) +
                 "," + std::to_string(keep) + ") ORDER BY artistid"),
            "Nova Quintel/0;Ida Brisk/0");
  EXPECT_EQ(Cell("SELECT count(*) FROM locklease"), leases);
  // The model is still asked and the verdict reported; only the writes are left out.
  EXPECT_TRUE(HasLine("DRY RUN [artist " + std::to_string(typo) +
                      " \"Nova Quintel\" 1 songs] RENAMED -> \"Nova Quintell\""));
  // Run passed a limit of 0, which the query turns into a batch of 25.
  EXPECT_TRUE(HasLine("order by songs desc, a.artistid limit 25")) << AllLines();
  EXPECT_EQ(Sleeps, 0);
}

TEST_F(ArtistReview, LeasesHeldElsewhereChangeNothingAndTheRunSleeps) {
  const Int64 a = Artist("Greta Holloway", 0, {"Low Tide"});
  const Int64 b = Artist("Kid Lumen", 0, {"Glow"});
  // The lease name is built from the artist's id, and the holder is another computer, so this run
  // cannot take either artist.
  for (Int64 id : {a, b})
    MasterLink.Execute("INSERT INTO locklease VALUES ('artiststage:" + std::to_string(id) +
                       "', 'another-computer:1', 999999)");
  EXPECT_TRUE(Run());
  EXPECT_EQ(ChatRequests(), 0u);
  // Without a record the artists remain open for a later run.
  EXPECT_EQ(Cell("SELECT count(*) FROM artistaitest WHERE artistid IN (" + std::to_string(a) + "," +
                 std::to_string(b) + ")"),
            "0");
  EXPECT_EQ(Sleeps, 1);
}

TEST_F(ArtistReview, ChatServiceFailuresAreNotRecordedAndEndTheBatch) {
  std::vector<Int64> ids;
  // Twelve is more than the eight reviews that run at once, so a batch that ends early leaves some
  // artists unasked.
  for (int i = 0; i < 12; ++i) ids.push_back(Artist("Outage Artist " + std::to_string(i), 0, {"Song"}));
  // No rule or queued answer is set, so every chat request gets the 503.
  Chat.SetFallback({503, "{\"error\":\"stand-in outage\"}", 0});
  const Int64 left = ArtistStageTallyLeft;
  Run();
  EXPECT_EQ(
      Cell("SELECT count(*) FROM artistaitest t JOIN artist a ON a.artistid=t.artistid WHERE a.name LIKE "
           "'Outage Artist %'"),
      "0");
  // An outage is no verdict: it must not count as "left", the outcome for a model that answered
  // without settling the name.
  EXPECT_EQ(ArtistStageTallyLeft - left, 0);
  EXPECT_TRUE(HasLine("NOT REVIEWED  (error: "));
  EXPECT_TRUE(HasLine("chat service failures in a row; ending this batch"));
  // The batch ended early: not every artist was put to the model (eight run at once at most).
  EXPECT_LT(ChatRequests(), ids.size());
}

}  // namespace
}  // namespace zp
