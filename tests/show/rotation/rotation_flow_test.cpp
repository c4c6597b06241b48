// The performance flow on a private MariaDB: a normal end, fixing the song, an empty stage, rotating
// during a performance, pushing back, striking out, reinstating and moving a slip to the top.
#include "show/rotation/rotation_store_fixture.h"

namespace zp::test {
namespace {

// Drives the rotation object and the MariaDB rows behind it through the same steps, then compares
// the two. TwoSingers writes the performers and slips and loads them, so tests that call it start
// with Ann ahead of Bob. From there a test locks the rotation and ends the performance, or changes
// the list directly. Results are read from PerformersCopy for the memory side and from SQL for the
// stored side, and the statement count shows when nothing was written.
class RotationFlow : public RotationStore {
 protected:
  // Ann has waited 30 minutes and Bob 10. The load comes last because it copies the rows into the
  // rotation, the two tips included.
  void TwoSingers() {
    Performer(1, "'Ann'", 30);
    Performer(2, "'Bob'", 10);
    Slip(11, 1);
    Slip(12, 1);
    Slip(21, 2);
    MasterLink.Execute("UPDATE liveperformer SET unspenttips=2 WHERE perfid=1");
    Rot->DB_LoadRotation(Session);
  }
  std::string Banned(Int64 perfid) {
    return Cell(MasterLink, "SELECT banneduntil FROM liveperformer WHERE perfid=" + std::to_string(perfid));
  }
};

TEST_F(RotationFlow, ANormalEndRotatesTheSingerAndRecordsTheSlip) {
  TwoSingers();
  Rot->FManualOrder = true;
  Rot->FOrder = {1, 2};
  MasterLink.Execute("INSERT INTO liveperformerorder (perfid,venueid,sortkey) VALUES (1,3,0),(2,3,1)");
  Rot->LockForPerformance();
  // EXPECT_THROW checks only the type, so the inner catch compares the message and rethrows for
  // the outer macro.
  EXPECT_THROW(
      {
        try {
          Rot->Rotate();
        } catch (const ECritical& e) {
          EXPECT_EQ(e.Message(), u"cannot rotate during performance lock");
          throw;
        }
      },
      ECritical);
  Rot->PerformanceFinished(pfNormal, Session);
  auto ps = Rot->PerformersCopy();
  ASSERT_EQ(ps.size(), 2u);
  EXPECT_EQ(ps[0].Name, u"Bob");  // Ann's wait starts now: she goes last
  const TPerformer& ann = ps[1];
  ASSERT_EQ(ann.Songs.size(), 1u);
  EXPECT_EQ(ann.Songs[0].SlipID, 12);
  EXPECT_EQ(ann.WaitStart, Now);
  EXPECT_EQ(ann.UnspentTips, 0);
  EXPECT_FALSE(ann.OnStage);
  EXPECT_FALSE(Rot->PerformanceLock);
  // Still two slips: the kept copy shows Ann as she stood before slip 11 left her list.
  EXPECT_EQ(Rot->LastPerformance().Songs.size(), 2u);
  EXPECT_EQ(Rot->FOrder, (std::vector<Int64>{2}));
  EXPECT_EQ(Cell(MasterLink, "SELECT GROUP_CONCAT(perfid) FROM liveperformerorder"), "2");
  EXPECT_EQ(Cell(MasterLink, "SELECT performed FROM liveperformersong WHERE slipid=11"), "1");
  EXPECT_EQ(Cell(MasterLink, "SELECT unspenttips FROM liveperformer WHERE perfid=1"), "0");
}

TEST_F(RotationFlow, FixingTheSongWritesNothingAndAnEmptyStageOnlyClearsTheLock) {
  TwoSingers();
  Rot->LockForPerformance();
  const size_t before = Statements().size();
  Rot->PerformanceFinished(pfFixSong, Session);
  EXPECT_EQ(Statements().size(), before);
  auto ps = Rot->PerformersCopy();
  EXPECT_EQ(ps[0].Name, u"Ann");
  EXPECT_EQ(ps[0].Songs.size(), 2u);
  // The row was given 2 tips, yet memory holds 0 although PerformanceFinished sent no statement.
  EXPECT_EQ(ps[0].UnspentTips, 0);
  EXPECT_FALSE(ps[0].OnStage);
  EXPECT_FALSE(ps[0].Songs[0].Performing);

  TOwned<TzpRotation> empty(New<TzpRotation>());
  empty->PerformanceLock = true;
  empty->PerformanceFinished(pfNormal, Session);
  EXPECT_FALSE(empty->PerformanceLock);
}

TEST_F(RotationFlow, PushBackStrikeOutReinstateAndMoveToTop) {
  TwoSingers();  // Ann first (index 0), Bob next
  const TDateTime bobEstimate = Rot->PerformersCopy()[1].EstStageTime;
  Rot->PushBack(0, Session);
  // Ann may return just before Bob's estimated time plus one slot; 0.000001 day is about 0.09
  // seconds.
  EXPECT_EQ(Banned(1), StringToUTF8(DatetoMYSQLDate(bobEstimate + RotationSlot - 0.000001)));
  Rot->PushBack(1, Session);  // the last: now + one slot
  EXPECT_EQ(Banned(2), StringToUTF8(DatetoMYSQLDate(Now + RotationSlot)));
  // Day zero of TDateTime is 1899-12-30, so a penalty reads as a time after it: 0.009375 day is 13
  // minutes 30 seconds.
  EXPECT_EQ(Cell(MasterLink, "SELECT timepenalties FROM liveperformer WHERE perfid=2"),
            "1899-12-30 00:13:30");

  // Indexes -1 and 2 lie outside the two-entry list, so Ann keeps just her push-back penalty.
  Rot->NoShowStrikeOut(-1, Session);
  Rot->NoShowStrikeOut(2, Session);
  EXPECT_EQ(Cell(MasterLink, "SELECT timepenalties FROM liveperformer WHERE perfid=1"),
            "1899-12-30 00:13:30");
  // A strike-out adds one whole day to the 13:30 Bob already has, which moves the date to 12-31.
  Rot->NoShowStrikeOut(1, Session);
  EXPECT_EQ(Cell(MasterLink, "SELECT timepenalties FROM liveperformer WHERE perfid=2"),
            "1899-12-31 00:13:30");
  Rot->NoShowStrikeOutByID(99, Session);
  EXPECT_EQ(LinesWith(u"[SLIP] strike out: perfid 99 is no longer in the rotation"), 1u);
  Rot->ReinstateByID(2, Session);
  EXPECT_EQ(
      Cell(MasterLink, "SELECT CONCAT(timepenalties,'/',banneduntil) FROM liveperformer WHERE perfid=2"),
      "1899-12-30 00:00:00/" + StringToUTF8(DatetoMYSQLDate(Now)));

  // The first argument is a list position, not an id, so it is looked up afresh after the
  // penalties.
  Rot->MoveSongToTop(Rot->IndexOfPerfID(1), 1);
  EXPECT_EQ(Rot->PerformersCopy()[static_cast<size_t>(Rot->IndexOfPerfID(1))].FirstSlipID(), 12);
  EXPECT_EQ(
      Cell(MasterLink, "SELECT GROUP_CONCAT(slipid ORDER BY sortkey) FROM liveperformersong WHERE perfid=1"),
      "12,11");

  // A performer the back end does not know yet (id 0) is reordered in memory only.
  TPerformer walkIn;
  walkIn.Name = u"Walk-in";
  walkIn.AddSong(TPerformerSong{});
  walkIn.AddSong(TPerformerSong{});
  walkIn.Songs[1].Song = u"second";
  Rot->AddPerformer(walkIn);
  const size_t before = Statements().size();
  Rot->MoveSongToTop(Rot->IndexOfPerfID(0), 1);
  EXPECT_EQ(Statements().size(), before);
  EXPECT_EQ(Rot->PerformersCopy()[static_cast<size_t>(Rot->IndexOfPerfID(0))].Songs[0].Song, u"second");
}

TEST_F(RotationFlow, SongFlagsWithoutASlipStay) {
  TOwned<TzpRotation> empty(New<TzpRotation>());
  empty->FLastSongFlags.corrupt = 1;
  empty->SubmitThisSongFlags();
  EXPECT_EQ(empty->FLastSongFlags.corrupt, 1);
}

}  // namespace
}  // namespace zp::test
