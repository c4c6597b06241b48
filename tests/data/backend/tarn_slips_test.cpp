// A singer's queue of request slips, its order, the song flags of files and the performer object's
// paper users and slips, on the song book's schema as zelto-songbook-upgrade makes it (without its sample
// rows), on real MariaDB through the stand-in.
#include <sodium.h>

#include "data/backend/tarn_login.h"
#include "data/backend/tarn_slips.h"
#include "tarn_fixture.h"

namespace zp::test {
namespace {

// Fixture for the queue, song flag and paper user tests. Catalogue rows are seeded through CHLink,
// the singer's queue through MasterLink. Queue() reads the order through the code under test,
// while SortKeys() reads the stored numbers straight from the table, so a test can check both the
// order shown and the keys written.
class TarnSlips : public TarnFixture {
 protected:
  void SetUp() override {
    TarnFixture::SetUp();
    Upgraded = true;
    Start<TzpPerformer>();
    EmptyUpgradedMaster();
    LenientSceneRows();
    CHLink.Execute("DELETE FROM song");
    CHLink.Execute("DELETE FROM artist");
    // Song 100 is the one song left behind CHLink. Slips 12 and 13 name songs 999 and 998, which
    // have no row there, and so depend on their typed texts.
    CHLink.Execute("INSERT INTO song (songid, artistid, name) VALUES (100, 5, 'Jolene')");
    CHLink.Execute("INSERT INTO artist (artistid, name) VALUES (5, 'Dolly Parton')");
    // Singer 7 at venue 3: three open slips, one performed; an inactive row of the same singer.
    MasterLink.Execute(
        "INSERT INTO liveperformer (perfid, userid, venueid, inactive) VALUES (1, 7, 3, 0), (2, 7, 3, 1)");
    // The open slips have keys 5, 10 and 20, so renumbering to 1, 2, 3 shows. Slip 14 (performed,
    // key 1) and slip 15 (inactive perfid 2, key 2) would come first if either filter were lost.
    MasterLink.Execute(
        "INSERT INTO liveperformersong (perfid, slipid, songid, sortkey, performed, slipsong, slipartist) "
        "VALUES (1, 11, 100, 5, 0, NULL, NULL), "
        "(1, 12, 999, 10, 0, ' My Song\\t', 'Band'), (1, 13, 998, 20, 0, 'UnVerified', ' Artist X '), "
        "(1, 14, 100, 1, 1, NULL, NULL), (2, 15, 100, 2, 0, NULL, NULL)");
  }
  // The cast holds because SetUp started the fixture with TzpPerformer.
  TzpPerformer* P() { return static_cast<TzpPerformer*>(Tarn.get()); }
  std::vector<Int64> Queue() {
    IPtr<IHolder<TSERowSet>> rows = Tarn->GetSlipsForUser(3, 7);
    std::vector<Int64> ids;
    for (Int64 y = 0; y < rows->o()->GetRowCount(); ++y)
      ids.push_back(rows->o()->GetValuesByFieldName_Int(u"slipid", y));
    return ids;
  }
  // Lists the open slips of perfid 1 by slip id, not by key, so each slip keeps its place in the
  // string and only the numbers change. The seeded rows give "11=5 12=10 13=20 ", with a space at
  // the end.
  std::string SortKeys() {
    std::string r;
    for (auto& row :
         MasterLink
             .Query("SELECT slipid, sortkey FROM liveperformersong WHERE perfid=1 AND performed=0 "
                    "ORDER BY slipid")
             .Rows)
      r += *row[0] + "=" + *row[1] + " ";
    return r;
  }
};

TEST_F(TarnSlips, TheQueueShowsCatalogueNamesOrTheTypedTexts) {
  IPtr<IHolder<TSERowSet>> rows = Tarn->GetSlipsForUser(3, 7);
  TSERowSet* rs = rows->o();
  ASSERT_EQ(rs->GetRowCount(), 3);
  // Slip 11 takes both names from the catalogue. Slip 12 has its typed texts trimmed of the space
  // and the tab. Slip 13 has 'UnVerified' as its song, so its artist text moves into the song name
  // and the artist stays blank.
  const std::vector<std::array<const char16_t*, 2>> expected = {
      {u"Jolene", u"Dolly Parton"}, {u"My Song", u"Band"}, {u"Artist X", u""}};
  for (Int64 y = 0; y < 3; ++y) {
    EXPECT_EQ(rs->GetValuesByFieldName_Int(u"slipid", y), 11 + y);
    EXPECT_EQ(rs->GetValuesByFieldName_Str(u"songname", y), expected[static_cast<size_t>(y)][0]) << y;
    EXPECT_EQ(rs->GetValuesByFieldName_Str(u"artistname", y), expected[static_cast<size_t>(y)][1]) << y;
  }
  // Three slips cost one catalogue query, not one for each slip.
  EXPECT_EQ(Statements(u"from song s join artist a").size(), 1u);
  // A singer without open slips: an empty set, and the catalogue is not asked.
  Server.ClearRequests();
  EXPECT_EQ(Tarn->GetSlipsForUser(3, 8)->o()->GetRowCount(), 0);
  EXPECT_TRUE(Statements(u"from song s join artist a").empty());
}

TEST_F(TarnSlips, ResortingNumbersTheQueueFromOneAndMovesASlipToTheTop) {
  // A slip id of 0 moves nothing and only closes the gaps: 5, 10, 20 become 1, 2, 3.
  Tarn->ResortUserSlips(3, 7, 0);
  EXPECT_EQ(SortKeys(), "11=1 12=2 13=3 ");
  Tarn->ResortUserSlips(3, 7, 13);
  EXPECT_EQ(Queue(), (std::vector<Int64>{13, 11, 12}));
  // A slip that is not in the queue raises and writes nothing.
  EXPECT_THROW(Tarn->ResortUserSlips(3, 7, 999), ECritical);
  // These are the keys the move of slip 13 left behind: 13 took 1, and 11 and 12 kept their
  // relative order behind it.
  EXPECT_EQ(SortKeys(), "11=2 12=3 13=1 ");
}

TEST_F(TarnSlips, AnOrderIsSetOnlyWhenItIsAPermutationOfTheQueue) {
  const std::string before = SortKeys();
  // In turn: a slip left out, an unknown id, a repeated id, an added performed slip, and nothing
  // at all. The second and third lists have the right length of three, so comparing counts would
  // not be enough to refuse them.
  const std::vector<std::vector<Int64>> refused = {
      {11, 12}, {11, 12, 99}, {11, 12, 12}, {11, 12, 13, 14}, {}};
  for (const auto& ids : refused) {
    EXPECT_FALSE(Tarn->SetUserSlipOrder(3, 7, ids)) << ids.size();
    EXPECT_EQ(SortKeys(), before);
  }
  // Singer 8 has no queue, and an empty order for an empty queue is still answered with false.
  EXPECT_FALSE(Tarn->SetUserSlipOrder(3, 8, {}));
  // A slip's place in the list becomes its key: 12 gets 1, 13 gets 2 and 11 gets 3.
  EXPECT_TRUE(Tarn->SetUserSlipOrder(3, 7, {12, 13, 11}));
  EXPECT_EQ(Queue(), (std::vector<Int64>{12, 13, 11}));
  EXPECT_EQ(SortKeys(), "11=3 12=1 13=2 ");
}

TEST_F(TarnSlips, SongFlagsStoreBadAsCorruptOrMisfiledAndReadBack) {
  struct TCase {
    Int64 Corrupt, Misfiled;
    const char* Bad;
  };
  // No argument carries the bad column; the calls pass corrupt and misfiled in their four
  // combinations, and only 0 with 0 may store 0.
  for (const TCase& c : {TCase{0, 1, "1"}, TCase{0, 0, "0"}, TCase{1, 0, "1"}, TCase{1, 1, "1"}})
    Tarn->SubmitSongFlags(u"/music/Disc 1/SC8001-05.cdg.zip", u"ab'c", u"d", c.Corrupt, c.Misfiled, 1, 0, 0,
                          0, 1, 0, 0);
  auto rows =
      MasterLink
          .Query(
              "SELECT bad, corrupt, misfiled, filename, checksum, toolong, preferred, shard = reportid "
              "FROM file_report ORDER BY reportid")
          .Rows;
  ASSERT_EQ(rows.size(), 4u);
  const char* bads[] = {"1", "0", "1", "1"};
  // The stored name has lost the folder and both endings, .cdg and .zip. The last check joins
  // toolong, preferred and the comparison of shard with reportid, so "111" also says that each
  // row's shard is its own id.
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(*rows[i][0], bads[i]) << i;
    EXPECT_EQ(*rows[i][3], "SC8001-05");
    EXPECT_EQ(*rows[i][4], "ab'c");
    EXPECT_EQ(*rows[i][5] + *rows[i][6] + *rows[i][7], "111");
  }
  // The record read back from an aggregated row; a row below 0 clears it; a missing column raises.
  IPtr<IHolder<TSERowSet>> agg = Tarn->GetFileReports(std::vector<UnicodeString>{u"SC8001-05"}, {u"ab'c"});
  ASSERT_EQ(agg->o()->GetRowCount(), 1);
  TLastSongFlags f;
  f.FromRowSet(agg->o(), 0);
  // Corrupt and misfiled are each set in two of the four reports and preferred in all four, yet
  // each reads back as 1: the aggregated row holds flags, not counts.
  EXPECT_EQ(std::vector<Int64>({f.preferred, f.corrupt, f.toolong, f.abridged, f.poorlyrics, f.poormusic,
                                f.solo, f.duet, f.misfiled}),
            std::vector<Int64>({1, 1, 1, 0, 0, 0, 0, 0, 1}));
  f.FromRowSet(agg->o(), -1);
  EXPECT_EQ(f.preferred + f.corrupt + f.toolong + f.misfiled, 0);
  // The set has a row 0, so the raise comes from the columns it lacks and not from the row number.
  TOwned<TSERowSet> partial(New<TSERowSet>());
  partial->AddField()->Name = u"preferred";
  partial->AddRow();
  EXPECT_THROW(f.FromRowSet(partial.get(), 0), Exception);
}

TEST_F(TarnSlips, PaperUsersCannotSignInAndTheVenueSeesOpenRequests) {
  MasterLink.Execute("INSERT INTO venue (venueid, name) VALUES (3, 'Pub'), (4, 'Bar')");
  // Song 101 points at artist 6, for which no row is added.
  MasterLink.Execute(
      "INSERT INTO song (songid, artistid, name) VALUES (100, 5, 'Jolene'), (101, 6, 'Orphan')");
  MasterLink.Execute("INSERT INTO artist (artistid, name) VALUES (5, 'Dolly Parton')");
  P()->CreatePaperUser(u"Sam O'Neil", u"sam@example.test");
  auto user = MasterLink.Query("SELECT userid, email, password, role, nickname FROM user").Rows;
  ASSERT_EQ(user.size(), 1u);
  EXPECT_EQ(*user[0][1], "sam@example.test");
  EXPECT_TRUE(IsPasswordHash(UTF8ToString(*user[0][2])));
  bool upgrade = false;
  for (int n : {0, 99999}) EXPECT_FALSE(VerifyPassword(IntToStr(n), UTF8ToString(*user[0][2]), upgrade));
  EXPECT_EQ(*user[0][3] + "|" + *user[0][4], "0|Sam O'Neil");
  const Int64 userid = std::stoll(*user[0][0]);
  // CreateSlip takes no venue argument; the slips below are expected at venue 3, the one set here.
  P()->VenueID = 3;
  P()->CreateSlip(u"not stored", 100, userid, u"SC8001-05.zip");
  P()->CreateSlip(u"", 101, userid, u"orphan.zip");  // its artist row is missing
  P()->CreateSlip(u"", 100, userid, u"done.zip");
  MasterLink.Execute("UPDATE slip SET received=1 WHERE filename='done.zip'");
  EXPECT_EQ(Cell(MasterLink, "SELECT COUNT(*) FROM slip WHERE venueid=3 AND dt IS NOT NULL"), "3");
  IPtr<IHolder<TSERowSet>> open = P()->GetSlips(3);
  // Of the three stored slips, done.zip is left out as received and orphan.zip for its missing
  // artist.
  ASSERT_EQ(open->o()->GetRowCount(), 1);
  EXPECT_EQ(open->o()->GetValuesByFieldName_Str(u"Song", 0), u"Jolene");
  EXPECT_EQ(open->o()->GetValuesByFieldName_Str(u"Artist", 0), u"Dolly Parton");
  EXPECT_EQ(open->o()->GetValuesByFieldName_Str(u"email", 0), u"sam@example.test");
  EXPECT_EQ(P()->GetSlips(4)->o()->GetRowCount(), 0);
}

}  // namespace
}  // namespace zp::test
