// The reconciliation of completed artist rows on the upgraded schema: one group across files with a
// vanished artist, a confirmed name that only grades and verifies, the ordinal grouping, and a group
// that fails midway (counted failed as a whole, its first rename kept).
#include <gtest/gtest.h>

#include "ai/review/artist_reconcile.h"
#include "artist_review_fixture.h"
#include "foundation/console/console.h"

namespace zp {
namespace {

// Sends hand-made rows of completed artist files through the reconciliation queue and compares the
// artist, song, correction and quality tables with what the rows ask for. Apply queues the rows as
// a single job, waits for its commands and hands back the applied and failed counts. Meanwhile the
// console sink gathers the output, which Printed searches under the same LinesLock. The ordinal
// name comparison is tested on its own, without the database.
class ArtistReconcile : public test::ArtistReviewFixture {
 protected:
  void SetUp() override {
    ArtistReviewFixture::SetUp();
    Con()->OutputSink = [this](const std::string& bytes) {
      std::lock_guard<std::mutex> g(LinesLock);
      Console += bytes;
    };
  }
  void TearDown() override {
    // The sink captures this fixture, so it has to be gone before the fixture is.
    Con()->OutputSink = nullptr;
    // Undoes the marker set by the midway failure test, which makes merges refuse to run.
    Q->MasterHostMarker.clear();
    ArtistReviewFixture::TearDown();
  }
  static TArtistCSVApplyRow Row(Int64 id, const char16_t* source, const char16_t* verified,
                                const char16_t* file, LongInt n) {
    return {id, source, verified, file, n};
  }
  // The run is a local that the queued commands work for, so they are awaited and destroyed before
  // the result is copied out. However many files the rows name, one job is expected; with none, an
  // empty result is returned instead of indexing an empty list.
  TArtistCSVApplyJobResult Apply(const TArtistCSVApplyRows& rows) {
    TArtistCSVReconcileRun run;
    run.Z = Q;
    QueueArtistCSVReconciliation(run, u"/x/all completed artist CSV files", rows);
    EXPECT_EQ(run.Result.Queued, static_cast<LongInt>(rows.size()));
    run.Commands->WaitForAll();
    run.Commands->ClearAndDestroyCommands();
    EXPECT_EQ(run.Jobs.size(), 1u);
    return run.Jobs.empty() ? TArtistCSVApplyJobResult{} : *run.Jobs[0];
  }
  bool Printed(const std::string& s) {
    std::lock_guard<std::mutex> g(LinesLock);
    return Console.find(s) != std::string::npos;
  }
  std::string Console;
};

TEST(ArtistNamesOrdinal, ComparesByCodeUnitsWithPrefixesFirst) {
  EXPECT_LT(CompareArtistNamesOrdinal(u"Abc", u"Abcd"), 0);
  // B is 0x42 and a is 0x61; ignoring case would put a first.
  EXPECT_LT(CompareArtistNamesOrdinal(u"B", u"a"), 0);                // no case folding
  // U+1F600 is stored as D83D DE00, and FFFD is above D83D, although as a code point it is the
  // smaller one.
  EXPECT_GT(CompareArtistNamesOrdinal(u"\uFFFD", u"\U0001F600"), 0);  // UTF-16 units, not code points
  EXPECT_EQ(CompareArtistNamesOrdinal(u"x", u"x"), 0);
}

TEST_F(ArtistReconcile, GroupsAcrossFilesSkipVanishedArtistsAndConfirmNames) {
  const Int64 a1 = Artist("Src Alpha", 0, {"One"}), a2 = Artist("Src Alpha", 0, {"Two"});
  const Int64 b = Artist("Beta Same", 0, {"Three"});
  // The rows come out of file and line order, and one target has blanks around it, yet all three
  // Src Alpha rows must end up in one group.
  const TArtistCSVApplyJobResult job = Apply({
      Row(a2, u"Src Alpha", u" Alpha Verified ", u"/e/artists_000002.csv", 4),
      Row(b, u"Beta Same", u"Beta Same", u"/e/artists_000001.csv", 2),
      Row(99999999, u"Src Alpha", u"Alpha Verified", u"/e/artists_000002.csv", 5),
      Row(a1, u"Src Alpha", u"Alpha Verified", u"/e/artists_000001.csv", 1),
  });
  // The row of the missing artist 99999999 counts as applied, not as failed.
  EXPECT_EQ(job.Applied, 4);
  EXPECT_EQ(job.Failed, 0);
  // One of the two artists takes the trimmed name and the other is merged into it, so a single
  // verified row remains.
  EXPECT_EQ(Cell("SELECT concat(count(*),'|',min(name),'|',min(verified)) FROM artist WHERE name LIKE 'Alpha "
                 "Verified' OR name='Src Alpha'"),
            "1|Alpha Verified|1");
  EXPECT_EQ(
      Cell(
          "SELECT count(*) FROM song s JOIN artist a ON a.artistid=s.artistid WHERE a.name='Alpha Verified'"),
      "2");
  // Two artists were changed, but their shared source name gives one correction.
  EXPECT_EQ(
      Cell("SELECT concat(count(*),'|',min(approved),'|',min(fixout)) FROM correction WHERE tbl='artist' AND "
           "fixin='Src Alpha'"),
      "1|1|Alpha Verified");
  // Source and target are equal here, so the artist is verified and graded without a correction.
  EXPECT_EQ(Cell("SELECT count(*) FROM correction WHERE fixin='Beta Same'"), "0");
  EXPECT_EQ(Cell("SELECT verified FROM artist WHERE artistid=" + std::to_string(b)), "1");
  EXPECT_EQ(
      Cell("SELECT group_concat(concat(name,'=',quality) ORDER BY name) FROM quality WHERE nametyp='artist' "
           "AND name IN ('Alpha Verified','Beta Same')"),
      "Alpha Verified=8,Beta Same=8");
  EXPECT_TRUE(
      Printed("[ClaudeArtistCSV] queued database reconciliation for all completed artist CSV files (4 "
              "artists)\n"));
  EXPECT_TRUE(
      Printed("[ClaudeArtistCSV] database reconciliation complete for all completed artist CSV files: "
              "applied=4 failed=0\n"));
}

TEST_F(ArtistReconcile, AGroupFailingMidwayCountsWholeAndKeepsItsFirstRename) {
  const Int64 c1 = Artist("Src Gamma", 0, {"Four"}), c2 = Artist("Src Gamma", 0, {"Five"});
  // Merges refuse to run on this master; renames still do.
  Q->MasterHostMarker = u"no-such-master-marker";
  // The first row only renames. The second then meets an artist already called Gamma Target and
  // would need a merge, which is refused.
  const TArtistCSVApplyJobResult job = Apply({
      Row(c1, u"Src Gamma", u"Gamma Target", u"/e/artists_000001.csv", 1),
      Row(c2, u"Src Gamma", u"Gamma Target", u"/e/artists_000001.csv", 2),
  });
  EXPECT_EQ(job.Applied, 0);
  // The group fails as a unit: c1 counts as failed too, though its new name stays in the table.
  EXPECT_EQ(job.Failed, 2);
  EXPECT_EQ(Cell("SELECT group_concat(name ORDER BY artistid) FROM artist WHERE artistid IN (" +
                 std::to_string(c1) + "," + std::to_string(c2) + ")"),
            "Gamma Target,Src Gamma");
  EXPECT_TRUE(
      Printed("[ClaudeArtistCSV] apply FAILED all completed artist CSV files source=\"Src Gamma\" "
              "target=\"Gamma Target\" rows=2: "));
  EXPECT_TRUE(Printed("applied=0 failed=2\n"));
}

}  // namespace
}  // namespace zp
