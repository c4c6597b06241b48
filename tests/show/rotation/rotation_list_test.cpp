// The performer list and its back-end writes on the private MariaDB: paper singers and their slips in
// their named columns, moving, renaming and retiring, the start of a show, and the intake of the
// venue's online slips.
#include <gtest/gtest.h>

#include "rotation_store_fixture.h"

namespace zp::test {
namespace {

class RotationList : public RotationStore {
 protected:
  std::string Row(const std::string& sql) { return Cell(MasterLink, sql); }
  std::string Order(Int64 perfID) {
    return Row(
        "SELECT GROUP_CONCAT(CONCAT(slipid,'@',sortkey) ORDER BY sortkey) FROM liveperformersong WHERE "
        "perfid=" +
        std::to_string(perfID));
  }
};

TEST_F(RotationList, APaperSingerWithTwoSlipsLandsInTheNamedColumns) {
  const std::string now = StringToUTF8(DatetoMYSQLDate(Now));
  const TPerfAndSlip a =
      Rot->AddToRotationPaper(Session, true, u" \tMary Jane\r\n", u"Queen", u"Bohemian", 0, 2);
  const TPerfAndSlip b = Rot->AddToRotationPaper(Session, false, u"Mary Jane", u"Abba", u"SOS", 0, -1.5);
  // Not in the list yet (the caller reloads): reuse finds nobody, and with reuse off a second row is
  // made in any case.
  EXPECT_NE(a.PerfID, b.PerfID);
  Rot->DB_LoadRotation(Session);
  const TPerfAndSlip c = Rot->AddToRotationPaper(Session, true, u"MARY JANE", u"Abba", u"Waterloo", 0, 0);
  const TPerfAndSlip d = Rot->AddToRotationPaper(Session, false, u"Mary Jane", u"Abba", u"Fernando", 0, 0);
  EXPECT_TRUE(c.PerfID == a.PerfID || c.PerfID == b.PerfID);
  EXPECT_NE(d.PerfID, a.PerfID);
  EXPECT_NE(d.PerfID, b.PerfID);

  const std::string zero = "1899-12-30 00:00:00";
  EXPECT_EQ(
      Row("SELECT CONCAT_WS('|',perfid,venueid,bookid,IFNULL(userid,'NULL'),anonid,displayname,unspenttips,"
          "banneduntil,"
          "timepenalties,inactive,notes,waitstarttime) FROM liveperformer WHERE perfid=" +
          std::to_string(a.PerfID)),
      std::to_string(a.PerfID) + "|3|9|NULL|" + std::to_string(a.PerfID) + "|Mary Jane|0|" + zero + "|" +
          zero + "|0||" + now);
  auto slip = [&](Int64 id) {
    return Row("SELECT CONCAT_WS('|',slipid=" + std::to_string(id) +
               ",perfid,slipartist,slipsong,IFNULL(songid,'NULL'),paramfileid,sortkey=slipid,timeperformed,"
               "performed,"
               "customdisplayname,pitchsemitones) FROM liveperformersong WHERE slipid=" +
               std::to_string(id));
  };
  EXPECT_EQ(slip(a.SlipID),
            "1|" + std::to_string(a.PerfID) + "|Queen|Bohemian|NULL|0|1|" + zero + "|0|Mary Jane|2");
  EXPECT_EQ(slip(c.SlipID),
            "1|" + std::to_string(c.PerfID) + "|Abba|Waterloo|NULL|0|1|" + zero + "|0|MARY JANE|0");
  EXPECT_EQ(slip(b.SlipID),
            "1|" + std::to_string(b.PerfID) + "|Abba|SOS|NULL|0|1|" + zero + "|0|Mary Jane|-1.5");
  EXPECT_EQ(Row("SELECT COUNT(*) FROM liveperformersong WHERE perfid=" + std::to_string(c.PerfID)), "2");
}

TEST_F(RotationList, MovingASlipRenumbersFromZeroWithoutGaps) {
  Performer(1, "'Ann'", 5);
  for (Int64 s : {11, 12, 13, 14}) Slip(s, 1);
  const struct {
    Int64 slip;
    LongInt to;
    const char* order;
  } cases[] = {
      {13, -4, "13@0,11@1,12@2,14@3"},  // below 0: first
      {13, 99, "11@0,12@1,14@2,13@3"},  // beyond the list: last
      {11, 1, "12@0,11@1,14@2,13@3"},
      {14, 3, "12@0,11@1,13@2,14@3"},
  };
  for (const auto& c : cases) {
    Rot->DB_MoveSong(1, c.slip, c.to);
    EXPECT_EQ(Order(1), c.order) << c.slip << " to " << c.to;
  }
}

TEST_F(RotationList, RenamingFollowsTheSlipsThatCarriedTheOldName) {
  Performer(1, "'Ann'", 5);
  Performer(2, "'Ann'", 5);
  MasterLink.Execute(
      "INSERT INTO liveperformersong (slipid,perfid,customdisplayname) VALUES (11,1,'Ann'),(12,1,'Annie B'),"
      "(21,2,'Ann')");
  Rot->ChangePerformerName(1, u"  Anna Lee ");
  EXPECT_EQ(Row("SELECT displayname FROM liveperformer WHERE perfid=1"), "Anna Lee");
  EXPECT_EQ(
      Row("SELECT GROUP_CONCAT(customdisplayname ORDER BY slipid SEPARATOR '|') FROM liveperformersong"),
      "Anna Lee|Annie B|Ann");  // a hand-made name and another performer's slip are left alone
  Rot->ChangePerformerDisplayName(12, u"Anna & friends");
  EXPECT_EQ(Row("SELECT customdisplayname FROM liveperformersong WHERE slipid=12"), "Anna & friends");
}

TEST_F(RotationList, RetiringAndTheStartOfAShow) {
  Performer(1, "'Ann'", 5);
  Performer(2, "'Bob'", 0.65 * 1440);          // waited less than 0.66 days
  Performer(3, "'Cat'", 0.67 * 1440);          // a leftover of an earlier night
  Performer(4, "'Dee'", 2 * 1440, "NULL", 4);  // another venue
  Slip(10, 1);
  Slip(20, 2);
  Slip(30, 3);
  Rot->DB_LoadRotation(Session);
  ASSERT_EQ(Rot->PerformerCount(), 3);

  // Retiring names the session's venue: the performer of venue 4 is not retired through venue 3.
  TKJSession other;
  other.SetVenueID(4);
  Rot->DB_DeletePerformer(Session, 4);
  EXPECT_EQ(Row("SELECT inactive FROM liveperformer WHERE perfid=4"), "0");
  Rot->DeletePerformerByPerfID(1, Session);
  EXPECT_EQ(Rot->PerformerCount(), 2);
  EXPECT_EQ(Row("SELECT inactive FROM liveperformer WHERE perfid=1"), "1");
  auto gone = Rot->DB_GetDeletedPerformers(Session);
  ASSERT_EQ(gone->o()->GetRowCount(), 1);
  EXPECT_EQ(gone->o()->GetValuesByFieldName(u"displayname", 0).AsString(), u"Ann");
  EXPECT_EQ(Rot->DB_GetDeletedPerformers(other)->o()->GetRowCount(), 0);

  // A refused retire leaves the performer in the list.
  MasterLink.Execute(
      "CREATE TRIGGER no_retire BEFORE UPDATE ON liveperformer FOR EACH ROW SIGNAL SQLSTATE '45000' SET "
      "MESSAGE_TEXT='refused'");
  EXPECT_ANY_THROW(Rot->DeletePerformer(0, Session));
  EXPECT_EQ(Rot->PerformerCount(), 2);
  MasterLink.Execute("DROP TRIGGER no_retire");

  Rot->CleanOutOldTickets(Session);
  EXPECT_EQ(Rot->PerformerCount(), 0);
  EXPECT_EQ(Row("SELECT GROUP_CONCAT(CONCAT(perfid,':',inactive) ORDER BY perfid) FROM liveperformer"),
            "1:1,2:0,3:1,4:0");
}

}  // namespace
}  // namespace zp::test

namespace zp::test {
namespace {

class RotationSlips : public RotationList {
 protected:
  void SetUp() override {
    RotationList::SetUp();
    MasterLink.Execute("INSERT INTO artist (artistid,name) VALUES (5,'Dolly Parton'),(6,'Abba')");
    MasterLink.Execute("INSERT INTO song (songid,artistid,name) VALUES (100,5,'Jolene'),(101,6,'SOS')");
    MasterLink.Execute(
        "INSERT INTO user (userid,nickname,email) VALUES (7,'Sam','sam@example.test'),(8,'Kim',NULL)");
  }
  void OnlineSlip(Int64 slipid, Int64 userid, Int64 songid, double minutesAgo, Int64 venue = StoreVenue) {
    MasterLink.Execute("INSERT INTO slip (slipid,venueid,userid,songid,dt,displayname) VALUES (" +
                       std::to_string(slipid) + "," + std::to_string(venue) + "," + std::to_string(userid) +
                       "," + std::to_string(songid) + "," + Ago(minutesAgo) + ",'ignored')");
  }
  std::string Received() {
    return Row("SELECT GROUP_CONCAT(CONCAT(slipid,':',received) ORDER BY slipid) FROM slip");
  }
};

TEST_F(RotationSlips, NewSlipsJoinTheirUsersPerformersOnceAndAreMarkedReceived) {
  Performer(1, "'Sam (paper)'", 30, "7");
  Slip(10, 1);
  Rot->DB_LoadRotation(Session);
  OnlineSlip(501, 7, 101, 2);
  OnlineSlip(500, 7, 100, 5);
  OnlineSlip(502, 8, 100, 1);
  // A user deleted after the request: the key clears the slip's user; not placed, left for later.
  MasterLink.Execute("INSERT INTO user (userid,nickname) VALUES (99,'Gone')");
  OnlineSlip(503, 99, 100, 1);
  MasterLink.Execute("DELETE FROM user WHERE userid=99");
  OnlineSlip(504, 8, 101, 1, 4);  // another venue
  Rot->GetNewSlipsAndAutoAccept(StoreVenue);
  EXPECT_EQ(Received(), "500:1,501:1,502:1,503:0,504:0");
  EXPECT_EQ(LinesWith(u"[SLIP] 1 slip(s) of venue 3 name no known user"), 1u);

  auto check = [&] {
    auto ps = Rot->PerformersCopy();
    ASSERT_EQ(ps.size(), 2u);
    const TPerformer& sam = ps[static_cast<size_t>(Rot->FindExistingPerformer(u"", 7))];
    EXPECT_EQ(sam.PerfID, 1);  // the existing performer of user 7
    ASSERT_EQ(sam.Songs.size(), 3u);
    EXPECT_EQ(sam.Songs[0].SlipID, 10);  // its own slip stays first; the new ones follow by time
    EXPECT_EQ(sam.Songs[1].SlipID, 500);
    EXPECT_EQ(sam.Songs[2].SlipID, 501);
    EXPECT_EQ(sam.Songs[1].SongID, 100);
    EXPECT_EQ(sam.Songs[1].CustomDisplayName, u"Sam");  // the user's name, not the slip's column
    EXPECT_EQ(sam.Songs[2].Song, u"SOS");
    EXPECT_EQ(sam.Songs[2].Artist, u"Abba");
    EXPECT_EQ(sam.Songs[2].ParamFileID, 0);
    EXPECT_EQ(sam.Songs[2].PitchSemitones, 0);
    const TPerformer& kim = ps[static_cast<size_t>(Rot->FindExistingPerformer(u"", 8))];
    EXPECT_EQ(kim.Name, u"Kim");
    EXPECT_EQ(kim.PerfID, 0);
    EXPECT_EQ(kim.WaitStart, Now);
    ASSERT_EQ(kim.Songs.size(), 1u);
    EXPECT_EQ(kim.Songs[0].SlipID, 502);
  };
  check();
  // Taken slips are not read again; a slip already held is not added twice.
  MasterLink.Execute("UPDATE slip SET received=0 WHERE slipid=500");
  Rot->GetNewSlipsAndAutoAccept(StoreVenue);
  check();
  EXPECT_EQ(Received(), "500:1,501:1,502:1,503:0,504:0");
}

TEST_F(RotationSlips, BatchesOf250AndAFailureRollsTheWholeIntakeBack) {
  MasterLink.Execute(
      "INSERT INTO user (userid,nickname) SELECT 1000+seq,CONCAT('User ',seq) FROM seq_1_to_120");
  // 620 slips of 120 users: batches of 250, 250 and 120.
  MasterLink.Execute(
      "INSERT INTO slip (slipid,venueid,userid,songid,dt) SELECT seq,3,1000+(seq MOD 120)+1,100,"
      "'2025-12-19 20:00:00' + INTERVAL seq SECOND FROM seq_1_to_620");
  // The slips of users 1110 and after come in the third batch (the rows run by user), whose write is
  // refused: the first two batches are rolled back with it.
  MasterLink.Execute(
      "CREATE TRIGGER no_third BEFORE UPDATE ON slip FOR EACH ROW BEGIN IF NEW.userid >= 1110 AND "
      "NEW.received=1 THEN SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT='refused'; END IF; END");
  EXPECT_ANY_THROW(Rot->GetNewSlipsAndAutoAccept(StoreVenue));
  EXPECT_EQ(Row("SELECT COUNT(*) FROM slip WHERE received=1"), "0");
  MasterLink.Execute("DROP TRIGGER no_third");

  Rot->GetNewSlipsAndAutoAccept(StoreVenue);
  EXPECT_EQ(Row("SELECT COUNT(*) FROM slip WHERE received=1"), "620");
  auto ps = Rot->PerformersCopy();
  ASSERT_EQ(ps.size(), 120u);
  size_t slips = 0;
  for (const auto& p : ps) {
    slips += p.Songs.size();
    for (size_t i = 1; i < p.Songs.size(); ++i) EXPECT_LT(p.Songs[i - 1].SlipID, p.Songs[i].SlipID);
  }
  EXPECT_EQ(slips, 620u);  // the slips taken before the failure were not doubled by the second run
}

}  // namespace
}  // namespace zp::test
