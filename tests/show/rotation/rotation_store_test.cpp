// The rotation's back-end store on a private MariaDB through the stand-in: rows written by another
// connection load and sort as the turn order says (NULL columns, quotes and backslashes, a group of three
// under "first waits, others penalty"), the slips' order and the load's log lines, the group read's
// failure and retry, pending picks, paper slips, penalties, the end of a performance as one transaction,
// and the move to the top.
#include "show/rotation/rotation_store_fixture.h"

#include <atomic>

#include "foundation/commands/anon_command.h"

namespace zp::test {
namespace {

TEST_F(RotationStore, RowsOfAnotherConnectionLoadAndSort) {
  // A deleted user's NULL userid and a deleted song's NULL songid; a name with a quote and a backslash.
  Performer(1, "'O\\'Brien \\\\ Sons'", 5, "NULL");
  Slip(101, 1, "'It''s \\\\ Fine'", "'Band'", 0, "NULL");
  // A group of three under policy 3 and a fourth singer; the group's first member waited 50 minutes.
  Performer(20, "'A + B + C'", 60);
  Performer(10, "'A'", 50);
  Performer(11, "'B'", 40);
  Performer(12, "'C'", 30);
  Performer(13, "'D'", 35);
  Slip(5, 20);
  Slip(110, 10);
  Slip(111, 11);
  Slip(112, 12);
  Slip(113, 13);
  Slip(114, 13, "'Old'", "'Sung'", 1);
  MasterLink.Execute(
      "INSERT INTO liveperformerlink (groupperfid,memberperfid,venueid,ord,created) VALUES "
      "(20,10,3,0,NOW()),(20,11,3,1,NOW()),"
      "(20,12,3,2,NOW())");
  MasterLink.Execute("INSERT INTO liverotationpolicy (venueid,grouppolicy) VALUES (3,3)");
  // Not of this rotation: another venue, an inactive row.
  Performer(30, "'Elsewhere'", 90, "NULL", 4);
  Performer(31, "'Gone'", 90, "NULL", StoreVenue, 1);

  Rot->DB_LoadRotation(Session);
  EXPECT_EQ(Rot->FGroupPolicy, gpFirstWaitsOthersPenalized);
  EXPECT_TRUE(Rot->FHasGroupWaitColumn);
  EXPECT_EQ(Names(), (std::vector<UnicodeString>{u"A + B + C", u"D", u"B", u"C", u"O'Brien \\ Sons", u"A"}));
  const auto ps = Rot->PerformersCopy();
  const TPerformer& obrien = ps[4];
  EXPECT_EQ(obrien.UserID, 0);
  ASSERT_EQ(obrien.Songs.size(), 1u);
  EXPECT_EQ(obrien.Songs[0].Song, u"It's \\ Fine");
  EXPECT_EQ(obrien.Songs[0].SongID, 0);
  EXPECT_NEAR(obrien.WaitStart, Now - 5.0 / 1440, 0.5 / 86400);  // written to the second
  EXPECT_EQ(ps[1].TimesSung, 1);
  EXPECT_EQ(ps[1].SungSongs.size(), 1u);
  EXPECT_EQ(ps[0].MemberIDs, (std::vector<Int64>{10, 11, 12}));
}

// The slips come in the load's order, perfid, then sortkey (a NULL first), then slipid, whatever order
// the server sends the rows in: without the slips' index it joins them in slip-id order, the two
// performers' rows interleaved. The log shows each performer's waiting slips before and after the sort.
TEST_F(RotationStore, SlipsLoadInSortKeyOrderAndTheLogShowsThemAroundTheSort) {
  MasterLink.Execute(
      "ALTER TABLE liveperformersong DROP FOREIGN KEY fk_liveperformersong_perf, DROP INDEX "
      "fk_liveperformersong_perf");
  Performer(1, "'Ann'", 10);
  Performer(2, "'Bob'", 50);  // waited longer: first after the sort
  struct {
    Int64 Slip, Perf;
    const char* SortKey;
    int Performed;
  } const slips[] = {{14, 1, "5", 0}, {11, 1, "NULL", 0}, {12, 1, "-1", 0}, {10, 1, "5", 0}, {9, 1, "7", 0},
                     {20, 1, "2", 1}, {21, 1, "1", 1},    {13, 2, "0", 0},  {8, 2, "3", 0}};
  for (const auto& s : slips)
    MasterLink.Execute(
        "INSERT INTO liveperformersong (slipid,perfid,slipsong,slipartist,songid,sortkey,performed) VALUES "
        "(" +
        std::to_string(s.Slip) + "," + std::to_string(s.Perf) + ",'S" + std::to_string(s.Slip) +
        "','A',NULL," + s.SortKey + "," + std::to_string(s.Performed) + ")");
  Rot->DB_LoadRotation(Session);

  auto ids = [](const std::vector<TPerformerSong>& songs) {
    std::vector<Int64> r;
    for (const auto& s : songs) r.push_back(s.SlipID);
    return r;
  };
  const auto ps = Rot->PerformersCopy();
  ASSERT_EQ(Names(), (std::vector<UnicodeString>{u"Bob", u"Ann"}));
  EXPECT_EQ(ids(ps[0].Songs), (std::vector<Int64>{13, 8}));
  EXPECT_EQ(ids(ps[1].Songs), (std::vector<Int64>{11, 12, 10, 14, 9}));
  EXPECT_EQ(ids(ps[1].SungSongs), (std::vector<Int64>{21, 20}));
  EXPECT_EQ(ps[1].TimesSung, 2);

  std::vector<UnicodeString> logged;
  {
    std::lock_guard<std::mutex> g(LogLock);
    for (const auto& l : Lines)
      if (l.starts_with(u"DB_LOAD(")) logged.push_back(l);
  }
  const UnicodeString ann = u"1 -> 11:A - S11 | 12:A - S12 | 10:A - S10 | 14:A - S14 | 9:A - S9 | ";
  const UnicodeString bob = u"2 -> 13:A - S13 | 8:A - S8 | ";
  EXPECT_EQ(logged, (std::vector<UnicodeString>{u"DB_LOAD(post-iterate,pre-sort) perfid=" + ann,
                                                u"DB_LOAD(post-iterate,pre-sort) perfid=" + bob,
                                                u"DB_LOAD(post-SortPerformers) perfid=" + bob,
                                                u"DB_LOAD(post-SortPerformers) perfid=" + ann}));
}

TEST_F(RotationStore, GroupReadFailureIsLoggedOnceAndRetriedAfterFiveMinutes) {
  Performer(1, "'Ann'", 5);
  MasterLink.Execute("INSERT INTO liverotationpolicy (venueid,grouppolicy,manualorder) VALUES (3,7,1)");
  Rot->DB_LoadRotation(Session);
  EXPECT_EQ(Rot->FGroupPolicy, gpNone);  // 7 is no policy
  EXPECT_TRUE(Rot->FManualOrder);

  MasterLink.Execute("DROP TABLE liveperformerlink");
  Rot->FGroupPolicy = gpEveryoneWaits;  // kept from memory while the read fails
  Rot->DB_LoadRotation(Session);
  Rot->DB_LoadRotation(Session);
  EXPECT_EQ(LinesWith(u"[GROUP] could not read the rotation groups: "), 1u);
  EXPECT_EQ(Rot->FGroupPolicy, gpEveryoneWaits);
  EXPECT_EQ(Names(), (std::vector<UnicodeString>{u"Ann"}));
  Now += 6.0 / 1440;
  Rot->DB_LoadRotation(Session);
  EXPECT_EQ(LinesWith(u"[GROUP] could not read the rotation groups: "), 2u);
}

TEST_F(RotationStore, AReadThatFailsBesideTheGroupReadsIsReadAgainWithThem) {
  // The performers, the links, the order and the policy go out together; the performers' read fails
  // once (at once with a transient error, or after some of its rows with an error or a closed
  // connection), is read again, and the groups are read after it, not given up on.
  struct {
    const char* Name;
    Int64 ErrorAfterRows, BreakAfterRows;
  } const cases[] = {{"at once", -1, -1}, {"after two rows", 2, -1}, {"closed after two rows", -1, 2}};
  Performer(1, "'Ann'", 5);
  MasterLink.Execute("INSERT INTO liverotationpolicy (venueid,grouppolicy) VALUES (3,3)");
  Server.RulesBeforeMariaDB = true;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    Rot->FGroupPolicy = gpNone;
    standin::TScriptRule once;
    once.Pattern = "from liveperformer lp left join liveperformersong";
    once.Error = u"TOO_MANY_PARTS";
    once.Fields = {{u"perfid", ftLargeint}, {u"displayname", ftString}};
    once.GeneratedRows = 5;
    once.ErrorAfterRows = c.ErrorAfterRows;
    once.BreakAfterRows = c.BreakAfterRows;
    once.Delay = [this] { Server.ClearRules(); };
    Server.AddRule(once);
    Rot->DB_LoadRotation(Session);
    EXPECT_EQ(Names(), (std::vector<UnicodeString>{u"Ann"}));
    EXPECT_EQ(Rot->FGroupPolicy, gpFirstWaitsOthersPenalized);
    EXPECT_EQ(LinesWith(u"[GROUP] could not read the rotation groups: "), 0u);
  }
}

TEST_F(RotationStore, PaperSlipsRoundTripAndANormalEndIsOneTransaction) {
  const TPerfAndSlip a =
      Rot->AddToRotationPaper(Session, true, u"  O'Brien \\ Sons ", u"Art'ist", u"Song", 0, 1.5);
  Rot->DB_LoadRotation(Session);
  const TPerfAndSlip b = Rot->AddToRotationPaper(Session, true, u"o'brien \\ sons", u"X", u"Y", 0, 0);
  EXPECT_EQ(a.PerfID, b.PerfID);  // the existing singer, found ignoring case
  EXPECT_NE(a.SlipID, b.SlipID);
  EXPECT_EQ(
      Cell(MasterLink,
           "SELECT CONCAT(IFNULL(songid,'NULL'),'/',paramfileid,'/',sortkey=slipid,'/',customdisplayname,'/',"
           "pitchsemitones) FROM liveperformersong WHERE slipid=" +
               std::to_string(a.SlipID)),
      "NULL/0/1/O'Brien \\ Sons/1.5");
  Rot->DB_LoadRotation(Session);
  auto ps = Rot->PerformersCopy();
  ASSERT_EQ(ps.size(), 1u);
  EXPECT_EQ(ps[0].Name, u"O'Brien \\ Sons");
  EXPECT_EQ(ps[0].Songs[0].Artist, u"Art'ist");
  // A walk-in singer has no user and a paper slip no song: NULL in the table, 0 in the rotation.
  EXPECT_EQ(Cell(MasterLink,
                 "SELECT IFNULL(userid,'NULL') FROM liveperformer WHERE perfid=" + std::to_string(a.PerfID)),
            "NULL");
  EXPECT_EQ(ps[0].UserID, 0);
  EXPECT_EQ(ps[0].Songs[0].SongID, 0);

  // A failing second write rolls back the first: the slip is not left sung with the old wait.
  MasterLink.Execute("UPDATE liveperformer SET unspenttips=2");
  MasterLink.Execute(
      "CREATE TRIGGER no_reset BEFORE UPDATE ON liveperformer FOR EACH ROW SIGNAL SQLSTATE '45000' SET "
      "MESSAGE_TEXT='refused'");
  EXPECT_ANY_THROW(Rot->DB_PerformanceFinished(Session, a.PerfID, a.SlipID, pfNormal));
  EXPECT_EQ(
      Cell(MasterLink, "SELECT performed FROM liveperformersong WHERE slipid=" + std::to_string(a.SlipID)),
      "0");
  MasterLink.Execute("DROP TRIGGER no_reset");
  Rot->DB_PerformanceFinished(Session, a.PerfID, a.SlipID, pfNormal);
  const std::string now = StringToUTF8(DatetoMYSQLDate(Now));
  EXPECT_EQ(
      Cell(MasterLink, "SELECT CONCAT(performed,'/',timeperformed) FROM liveperformersong WHERE slipid=" +
                           std::to_string(a.SlipID)),
      "1/" + now);
  EXPECT_EQ(Cell(MasterLink, "SELECT CONCAT(unspenttips,'/',waitstarttime) FROM liveperformer WHERE perfid=" +
                                 std::to_string(a.PerfID)),
            "0/" + now);
  EXPECT_THROW(Rot->DB_PerformanceFinished(Session, a.PerfID, a.SlipID, static_cast<TPerformanceFinish>(9)),
               ECritical);
}

TEST_F(RotationStore, PenaltiesAreDurationsThatNeverGoBelowZero) {
  Performer(1, "'Ann'", 5);
  auto penalty = [&] { return Cell(MasterLink, "SELECT timepenalties FROM liveperformer WHERE perfid=1"); };
  EXPECT_TRUE(Rot->DB_PenalizePerformerIfUnpenalized(Session, 1, 5.0 / 1440));
  EXPECT_EQ(penalty(), "1899-12-30 00:05:00");
  EXPECT_FALSE(Rot->DB_PenalizePerformerIfUnpenalized(Session, 1, 5.0 / 1440));
  Rot->DB_PerformanceFinished(Session, 1, 0, pfMissedCall);
  EXPECT_EQ(penalty(), "1899-12-30 00:09:00");
  Rot->DB_PenalizePerformer(Session, 1, -10.0 / 1440, false);
  EXPECT_EQ(penalty(), "1899-12-30 00:00:00");
  Rot->DB_PenalizePerformer(Session, 1, 4.0 / 1440, true);
  EXPECT_EQ(penalty(), "1899-12-30 00:04:00");
  Rot->DB_LoadRotation(Session);
  EXPECT_NEAR(Rot->PerformersCopy()[0].TimePenalties * 86400, 240, 1e-6);
  Rot->DB_PerformanceFinished(Session, 1, 0, pfFixSong);
  EXPECT_EQ(penalty(), "1899-12-30 00:04:00");
}

TEST_F(RotationStore, MoveToTopRenumbersInPlace) {
  Performer(1, "'Ann'", 5);
  Slip(11, 1);
  Slip(12, 1);
  Slip(13, 1);
  Rot->DB_MoveSongToTop(1, 13);
  EXPECT_EQ(
      Cell(MasterLink, "SELECT GROUP_CONCAT(slipid,'=',sortkey ORDER BY slipid) FROM liveperformersong"),
      "11=1,12=2,13=0");
}

// Two hosts at once: penalties given from two threads (two connections) all count, and slips that
// another connection inserts while moves to the top run all survive them.
TEST_F(RotationStore, ConcurrentPenaltiesAndInsertsDuringMovesLoseNothing) {
  Performer(1, "'Ann'", 5);
  std::atomic<int> done{0};
  for (int t = 0; t < 2; ++t)
    TAnonymousFunctionCommand::CreateInline(TProc([&] {
                                              for (int i = 0; i < 10; ++i)
                                                Rot->DB_PenalizePerformer(Session, 1, 1.0 / 1440, false);
                                              ++done;
                                            }),
                                            false, true);
  ASSERT_TRUE(WaitUntil([&] { return done.load() == 2; }));
  EXPECT_EQ(Cell(MasterLink, "SELECT timepenalties FROM liveperformer WHERE perfid=1"),
            "1899-12-30 00:20:00");

  Slip(11, 1);
  Slip(12, 1);
  Slip(13, 1);
  std::atomic<bool> moved{false};
  TAnonymousFunctionCommand::CreateInline(TProc([&] {
                                            for (int i = 0; i < 30; ++i)
                                              Rot->DB_MoveSongToTop(1, i % 2 ? 11 : 13);
                                            moved = true;
                                          }),
                                          false, true);
  for (int i = 0; i < 30; ++i) Slip(100 + i, 1);
  ASSERT_TRUE(WaitUntil([&] { return moved.load(); }));
  EXPECT_EQ(Cell(MasterLink, "SELECT COUNT(*) FROM liveperformersong WHERE perfid=1"), "33");
}

TEST_F(RotationStore, PendingPicksSurviveReloadsUntilTheyExpire) {
  Performer(1, "'Ann'", 5);
  Slip(11, 1);
  Rot->PendingLink_Begin(11, 777, 55, 2.0);
  Rot->DB_LoadRotation(Session);
  auto slip = Rot->PerformersCopy()[0].Songs[0];
  EXPECT_EQ(slip.ParamFileID, 777);  // not acknowledged: applied over the back end's 0
  EXPECT_EQ(slip.PitchSemitones, 2.0);
  EXPECT_EQ(slip.SongID, 55);
  Rot->PendingLink_Saved(11, 777, 55, u"T", u"A");
  Now += 0.5 / 1440;  // 30 s after the save: still kept
  Rot->DB_LoadRotation(Session);
  EXPECT_EQ(Rot->PerformersCopy()[0].Songs[0].ParamFileID, 777);
  Now += 2.0 / 1440;
  Rot->DB_LoadRotation(Session);
  EXPECT_EQ(Rot->PerformersCopy()[0].Songs[0].ParamFileID, 0);
  EXPECT_EQ(LinesWith(u"[SLIP] pending pick expired: slip=11 paramfileid=777 (DB still has 0)"), 1u);
  EXPECT_TRUE(Rot->PendingLinksCopy().empty());
  Rot->PendingLink_Begin(0, 1, 1, 0);  // no slip id: ignored
  EXPECT_TRUE(Rot->PendingLinksCopy().empty());
}

TEST_F(RotationStore, AReloadKeepsTheStageOrSaysItLostIt) {
  Performer(1, "'Ann'", 5);
  Performer(2, "'Bob'", 30);
  Slip(11, 1);
  Slip(12, 1);
  Slip(21, 2);
  Rot->DB_LoadRotation(Session);
  {
    auto l = Rot->LockI();
    const NativeInt i = Rot->IndexOfPerfID(1);
    Rot->FPerformers[static_cast<size_t>(i)].Songs[1].Performing = true;  // Ann sings her second slip
  }
  Rot->DB_LoadRotation(Session);
  auto ps = Rot->PerformersCopy();
  EXPECT_EQ(ps[0].Name, u"Ann");
  EXPECT_TRUE(ps[0].OnStage);
  EXPECT_EQ(ps[0].Songs[0].SlipID, 12);
  EXPECT_TRUE(ps[0].Songs[0].Performing);

  MasterLink.Execute("UPDATE liveperformer SET inactive=1 WHERE perfid=1");
  Rot->DB_LoadRotation(Session);
  EXPECT_EQ(LinesWith(u"!!!DB_LOAD LOST ONSTAGE PERFORMER perfid=1 -- row absent from reload"), 1u);
  ps = Rot->PerformersCopy();
  ASSERT_EQ(ps.size(), 1u);
  EXPECT_FALSE(ps[0].OnStage);

  // The performance lock with the karaoke deck playing puts the first performer on stage.
  bool playing = true;
  Rot->KaraokeDeckPlaying = [&] { return playing; };
  Rot->PerformanceLock = true;
  Rot->DB_LoadRotation(Session);
  EXPECT_TRUE(Rot->PerformersCopy()[0].OnStage);
}

}  // namespace
}  // namespace zp::test
