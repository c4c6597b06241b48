// The rotation store's writes on a private MariaDB: group links, singers found by name, the group and
// slip policies moving the singers' waits, the saved policy and manual order, and the stage-time
// estimates of the waiting slips.
#include <filesystem>

#include "data/rowset/row_set.h"
#include "library/catalogue/catalogue_ids.h"
#include "show/rotation/rotation_store_fixture.h"

namespace zp::test {
namespace {

class RotationWrites : public RotationStore {
 protected:
  std::string Wait(Int64 perfid) {
    return Cell(MasterLink, "SELECT waitstarttime FROM liveperformer WHERE perfid=" + std::to_string(perfid));
  }
  std::string At(double minutesFromNow) { return StringToUTF8(DatetoMYSQLDate(Now + minutesFromNow / 1440)); }
};

TEST_F(RotationWrites, LinksKeepTheirFirstPlaceAndNamedSingersAreFoundBeforeGroups) {
  Rot->DB_LinkPerformers(Session, 20, 1, -1);
  Rot->DB_LinkPerformers(Session, 20, 2, -1);
  Rot->DB_LinkPerformers(Session, 20, 1, 7);  // already linked: keeps #0
  Rot->DB_LinkPerformers(Session, 20, 20, 0);
  Rot->DB_LinkPerformers(Session, 0, 3, 0);
  EXPECT_EQ(Cell(MasterLink,
                 "SELECT GROUP_CONCAT(memberperfid,'#',ord ORDER BY memberperfid) FROM "
                 "liveperformerlink"),
            "1#0,2#1");

  // A group called "Ann" stands before the singer Ann: the singer is linked, nobody is added.
  Performer(40, "'Ann'", 60);
  Performer(41, "'Ann'", 10);
  Performer(42, "'Bob'", 10);
  Slip(400, 40);
  MasterLink.Execute(
      "INSERT INTO liveperformerlink (groupperfid,memberperfid,venueid,ord,created) VALUES "
      "(40,42,3,0,NOW())");
  Rot->DB_LoadRotation(Session);
  ASSERT_TRUE(Rot->PerformersCopy()[0].IsGroup());
  Rot->DB_LinkNamedSingers(Session, 50, {u"ann", u"Zed"});
  EXPECT_EQ(Cell(MasterLink,
                 "SELECT GROUP_CONCAT(memberperfid,'#',ord ORDER BY ord) FROM liveperformerlink "
                 "WHERE groupperfid=50"),
            "41#0," + Cell(MasterLink, "SELECT perfid FROM liveperformer WHERE displayname='Zed'") + "#1");
  EXPECT_EQ(Cell(MasterLink, "SELECT COUNT(*) FROM liveperformer WHERE displayname='Ann'"), "2");
}

TEST_F(RotationWrites, GroupPolicyThreeDelaysTheOthersByHalvingPenalties) {
  for (Int64 id : {1, 2, 3, 4}) Performer(id, "'M" + std::to_string(id) + "'", 30);
  Performer(20, "'M1 + M2 + M3 + M4'", 60);
  Slip(200, 20);
  MasterLink.Execute(
      "INSERT INTO liveperformerlink (groupperfid,memberperfid,venueid,ord,created) VALUES "
      "(20,1,3,0,NOW()),(20,2,3,1,NOW()),"
      "(20,3,3,2,NOW()),(20,4,3,3,NOW())");
  MasterLink.Execute("INSERT INTO liverotationpolicy (venueid,grouppolicy,grouppenaltymin) VALUES (3,3,0)");
  Rot->DB_LoadRotation(Session);
  const TPerformer group = Rot->PerformersCopy()[0];
  ASSERT_EQ(group.PerfID, 20);
  Rot->DB_ApplyGroupPolicy(Session, group);
  EXPECT_EQ(Wait(1), At(0));
  EXPECT_EQ(Wait(2), At(-30 + 10));
  EXPECT_EQ(Wait(3), At(-30 + 5));
  EXPECT_EQ(Wait(4), At(-30 + 2.5));
  EXPECT_EQ(LinesWith(u"[GROUP] M1 + M2 + M3 + M4 sang (First waits, others penalty): M1 + M2 + M3 + M4"),
            1u);
}

TEST_F(RotationWrites, SlipPolicyTurnsOfTheOtherNamedSingers) {
  struct Case {
    TGroupPolicy policy;
    Int64 singer;  // who sang the slip "Ann and Bob"
    std::string annWait, bobWait;
  };
  const Case cases[] = {
      {gpFirstSingersTurn, 1, "ann", "old"},  // Bob is #2: unchanged
      {gpFirstSingersTurn, 3, "now", "old"},  // Carl is not named: Ann is #1
      {gpEveryoneWaits, 3, "now", "now"},
      {gpFirstWaitsOthersPenalized, 3, "now", "+10"},
      {gpNone, 3, "old", "old"},
  };
  for (const auto& c : cases) {
    MasterLink.Execute("DELETE FROM liveperformer");
    Performer(1, "'Ann'", 20);
    Performer(2, "'Bob'", 20);
    Performer(3, "'Carl'", 20);
    Rot->DB_LoadRotation(Session);
    Rot->FGroupPolicy = c.policy;
    const TPerformer singer = Rot->PerformersCopy()[static_cast<size_t>(Rot->IndexOfPerfID(c.singer))];
    Rot->DB_ApplySlipPolicy(Session, singer, u"Ann and Bob");
    auto expect = [&](const std::string& what) {
      return what == "now" ? At(0) : what == "+10" ? At(-20 + 10) : At(-20);
    };
    EXPECT_EQ(Wait(1), expect(c.annWait == "ann" ? "old" : c.annWait)) << c.policy << "/" << c.singer;
    EXPECT_EQ(Wait(2), expect(c.bobWait)) << c.policy << "/" << c.singer;
  }
}

TEST_F(RotationWrites, PolicyAndManualOrderAreSaved) {
  Rot->FGroupPolicy = gpFirstSingersTurn;
  Rot->FManualOrder = true;
  Rot->FGroupPenaltyMin = 0;
  Rot->FGroupWaitMin = 4;
  Rot->DB_SaveRotationPolicy(Session);  // the table has no groupwaitmin column: it is left out
  Rot->FGroupPolicy = gpEveryoneWaits;
  Rot->DB_SaveRotationPolicy(Session);
  EXPECT_EQ(Cell(MasterLink,
                 "SELECT CONCAT(grouppolicy,'/',manualorder,'/',grouppenaltymin) FROM "
                 "liverotationpolicy WHERE venueid=3"),
            "1/1/10");
  EXPECT_EQ(Rot->FPolicyChangedAt, Now);

  Rot->FOrder = {7, 5, 6};
  Rot->DB_SaveManualOrder(Session);
  Rot->FOrder = {5, 7};
  Rot->DB_SaveManualOrder(Session);
  EXPECT_EQ(Cell(MasterLink, "SELECT GROUP_CONCAT(perfid ORDER BY sortkey) FROM liveperformerorder"), "5,7");

  // A policy changed in memory 30 s ago survives a reload; one changed 2 minutes ago does not.
  MasterLink.Execute("UPDATE liverotationpolicy SET grouppolicy=2");
  Rot->FPolicyChangedAt = Now - 0.5 / 1440;
  Rot->DB_LoadRotation(Session);
  EXPECT_EQ(Rot->FGroupPolicy, gpEveryoneWaits);
  Rot->FPolicyChangedAt = Now - 2.0 / 1440;
  Rot->DB_LoadRotation(Session);
  EXPECT_EQ(Rot->FGroupPolicy, gpFirstSingersTurn);
}

TEST_F(RotationWrites, StageTimeEstimatesOfThreeSingersWithTwoSlips) {
  Performer(1, "'A'", 12);
  Performer(2, "'B'", 10);
  Performer(3, "'C'", 8);
  for (Int64 p : {1, 2, 3}) {
    Slip(p * 10, p);
    Slip(p * 10 + 1, p);
  }
  Rot->DB_LoadRotation(Session);
  Rot->DB_PushStageTimeEstimates();
  auto estimate = [&](Int64 slip) {
    return Cell(MasterLink,
                "SELECT timeperformed FROM liveperformersong WHERE slipid=" + std::to_string(slip));
  };
  EXPECT_EQ(estimate(10), At(0));
  EXPECT_EQ(estimate(11), At(12));
  EXPECT_EQ(estimate(20), At(4.5));
  EXPECT_EQ(estimate(21), At(16.5));
  EXPECT_EQ(estimate(30), At(9));
  EXPECT_EQ(estimate(31), At(21));
}

TEST_F(RotationWrites, GroupSlipLinksTheSingersAndAddsTheSlip) {
  Performer(1001, "'Ann'", 10);  // above the ids the paper performers get from the sequence
  Rot->DB_LoadRotation(Session);
  const TPerfAndSlip r = Rot->AddToRotationGroup(Session, {u"Ann", u"Bob"}, u"ABBA", u"SOS", 0);
  EXPECT_EQ(
      Cell(MasterLink, "SELECT displayname FROM liveperformer WHERE perfid=" + std::to_string(r.PerfID)),
      "Ann + Bob");
  EXPECT_EQ(
      Cell(MasterLink, "SELECT CONCAT(perfid,'/',customdisplayname) FROM liveperformersong WHERE slipid=" +
                           std::to_string(r.SlipID)),
      std::to_string(r.PerfID) + "/Ann + Bob");
  Rot->DB_LoadRotation(Session);
  const auto ps = Rot->PerformersCopy();
  const TPerformer& g = ps[static_cast<size_t>(Rot->IndexOfPerfID(r.PerfID))];
  ASSERT_EQ(g.MemberIDs.size(), 2u);
  EXPECT_EQ(g.MemberIDs[0], 1001);
}

TEST_F(RotationWrites, DeletingAGroupTakesTheMembersThatSingOnlyInIt) {
  Performer(1, "'Ann'", 10);  // sings only in group 20
  Performer(2, "'Bob'", 10);  // also in group 21
  Performer(3, "'Cat'", 10);  // has a slip of her own
  Performer(20, "'Ann + Bob + Cat'", 10);
  Performer(21, "'Bob + Dee'", 10);
  Slip(30, 3);
  Slip(200, 20);
  Slip(210, 21);
  MasterLink.Execute(
      "INSERT INTO liveperformerlink (groupperfid,memberperfid,venueid,ord,created) VALUES "
      "(20,1,3,0,NOW()),(20,2,3,1,NOW()),"
      "(20,3,3,2,NOW()),(21,2,3,0,NOW())");
  Rot->DB_LoadRotation(Session);
  Rot->DeletePerformer(Rot->IndexOfPerfID(20), Session);
  EXPECT_EQ(
      Cell(MasterLink, "SELECT GROUP_CONCAT(perfid ORDER BY perfid) FROM liveperformer WHERE inactive=1"),
      "1,20");
  EXPECT_EQ(Rot->PerformerCount(), 3);

  // A slip deleted by its indexes goes from the back end and from memory.
  const NativeInt cat = Rot->IndexOfPerfID(3);
  Rot->DeletePerformerSongByIndexes(cat, 0);
  EXPECT_EQ(Cell(MasterLink, "SELECT COUNT(*) FROM liveperformersong WHERE slipid=30"), "0");
  EXPECT_TRUE(Rot->PerformersCopy()[static_cast<size_t>(Rot->IndexOfPerfID(3))].Songs.empty());
  Rot->DeletePerformerSongByIDs(3, 30);  // gone already: logged, nothing else
  EXPECT_EQ(LinesWith(u"[SLIP] delete: slip 30 of perfid 3 is no longer in the rotation"), 1u);
}

}  // namespace
}  // namespace zp::test

namespace zp::test {
namespace {

TEST_F(RotationWrites, AReloadShowsTheMediaNameOfUnverifiedSlipsWaitingToBeSung) {
  const std::string path = StringToUTF8(ParamsIDToFilename(886, u".params"));
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream(path) << "RelativeFileName=Sub/Queen - Bohemian Rhapsody.cdg\n";
  Performer(1001, "'Ann'", 5);
  // Waiting with a params file (letter case ignored), waiting without one, and sung.
  MasterLink.Execute(
      "INSERT INTO liveperformersong (slipid,perfid,slipsong,slipartist,paramfileid,sortkey,performed) "
      "VALUES "
      "(1,1001,'unverified','UNVERIFIED',886,1,0),(2,1001,'unverified','unverified',887,2,0),"
      "(3,1001,'unverified','unverified',886,3,1)");
  Rot->DB_LoadRotation(Session);
  const auto ps = Rot->PerformersCopy();
  ASSERT_EQ(ps.size(), 1u);
  ASSERT_EQ(ps[0].Songs.size(), 2u);
  EXPECT_FALSE(TzpRotation::ParamFileMediaName(886).empty());
  EXPECT_EQ(ps[0].Songs[0].Song, TzpRotation::ParamFileMediaName(886));
  EXPECT_EQ(ps[0].Songs[0].Artist, u"");
  EXPECT_EQ(ps[0].Songs[1].Song, u"unverified");
  EXPECT_EQ(ps[0].Songs[1].Artist, u"unverified");
  ASSERT_EQ(ps[0].SungSongs.size(), 1u);
  EXPECT_EQ(ps[0].SungSongs[0].Song, u"unverified");
}

TEST_F(RotationWrites, SlipsFromAParamsFileNameTheirSong) {
  MasterLink.Execute("INSERT INTO artist (artistid,name) VALUES (5,'Dolly Parton')");
  MasterLink.Execute("INSERT INTO song (songid,artistid,name) VALUES (100,5,'Jolene')");
  Performer(1001, "'Ann'", 5);
  auto slip = [&](Int64 id) {
    return Cell(MasterLink,
                "SELECT CONCAT(IFNULL(songid,'NULL'),'/',paramfileid,'/',slipartist,'/',slipsong) FROM "
                "liveperformersong WHERE slipid=" +
                    std::to_string(id));
  };
  // Without the song book's lookup: no song id; no params file either, so "unverified".
  EXPECT_EQ(slip(Rot->DB_AddPaperSlipFromParamFile(1001, 881, u"Ann", 0)), "NULL/881/unverified/unverified");
  // With a params file but no catalogue song: the media name is the artist and the song is empty.
  const std::string path = StringToUTF8(ParamsIDToFilename(884, u".params"));
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream(path) << "RelativeFileName=Sub/Queen - Bohemian Rhapsody.cdg\n";
  EXPECT_EQ(slip(Rot->DB_AddPaperSlipFromParamFile(1001, 884, u"Ann", 0)),
            "NULL/884/" + StringToUTF8(TzpRotation::ParamFileMediaName(884)) + "/");
  EXPECT_FALSE(TzpRotation::ParamFileMediaName(884).empty());
  // The song book knows the song of the params file: the catalogue names it.
  Int64 askedBook = -1;
  Rot->ResolveSongIDParamFileID = [&](Int64 book, Int64 paramFileID) -> IPtr<IHolder<TSERowSet>> {
    askedBook = book;
    auto rows = MakeHolder(New<TSERowSet>());
    rows->o()->AddField()->Name = u"songid";
    rows->o()->SetRowCount(paramFileID == 882 || paramFileID == 885 ? 1 : 0);
    if (paramFileID == 882) rows->o()->MarshalValues(0, 0, Variant(Int64{100}));
    if (paramFileID == 885) rows->o()->MarshalValues(0, 0, Variant(UnicodeString(u"n/a")));
    return rows;
  };
  KJSess.SetBookID(StoreBook);
  EXPECT_EQ(slip(Rot->DB_AddPaperSlipFromParamFile(1001, 882, u"Ann", 0)), "100/882/Dolly Parton/Jolene");
  EXPECT_EQ(askedBook, StoreBook);
  EXPECT_EQ(Rot->DB_SongIDForParamFile(883), 0);
  EXPECT_EQ(Rot->DB_SongIDForParamFile(885), 0);  // not a number: no song
  askedBook = -1;
  EXPECT_EQ(Rot->DB_SongIDForParamFile(0), 0);  // no params file: the song book is not asked
  EXPECT_EQ(askedBook, -1);
  KJSess.SetBookID(0);
}

}  // namespace
}  // namespace zp::test
