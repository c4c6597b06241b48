// Publishing the rotation into the table `rotation` on a private MariaDB (positions with gaps, quotes,
// one publish at a time), the auto-announce request as a loopback peer receives it, and the performer
// search, and the song lookups of a slip.
#include <httplib.h>

#include <filesystem>

#include "library/catalogue/catalogue_ids.h"
#include "show/rotation/rotation_store_fixture.h"
#include "support/http_test_peer.h"

namespace zp::test {
namespace {

class RotationPublish : public RotationStore {};

TEST_F(RotationPublish, PublishesPerformersWithSlipsAtTheirPositions) {
  Performer(1, "'Ann O\\'Neil'", 30);
  Performer(2, "'Bob'", 20);
  Performer(3, "'Cat'", 10);
  Slip(11, 1, "'Song A'", "'Artist A'");
  Slip(31, 3, "'Song C'", "'Artist C'");
  MasterLink.Execute("UPDATE liveperformersong SET customdisplayname=IF(slipid=11,'Ann O\\'Neil','Kitty')");
  MasterLink.Execute("INSERT INTO rotation (venueid,pos,displayname) VALUES (3,9,'stale'),(4,0,'other')");
  Rot->DB_LoadRotation(Session);
  EXPECT_FALSE(Rot->PublishRotation(0));
  EXPECT_EQ(Rot->PublishCommand(), nullptr);

  // While the table is locked by another connection the first publish waits; a second is skipped.
  MasterLink.Execute("LOCK TABLES rotation WRITE");
  ASSERT_TRUE(Rot->PublishRotation(StoreVenue));
  EXPECT_FALSE(Rot->PublishRotation(StoreVenue));
  MasterLink.Execute("UNLOCK TABLES");
  ASSERT_TRUE(Rot->PublishCommand()->WaitFor(60000));
  EXPECT_EQ(Cell(MasterLink,
                 "SELECT GROUP_CONCAT(pos,':',displayname,':',IFNULL(songid,'NULL'),':',song,':',artist "
                 "ORDER BY pos) "
                 "FROM rotation WHERE venueid=3"),
            "0:Ann O'Neil:NULL:Song A:Artist A,2:Kitty(Cat):NULL:Song C:Artist C");
  EXPECT_EQ(Cell(MasterLink, "SELECT displayname FROM rotation WHERE venueid=4"), "other");
  EXPECT_TRUE(Rot->PublishRotation(StoreVenue));  // the finished command is freed by the next publish
  ASSERT_TRUE(Rot->PublishCommand()->WaitFor(60000));
}

// A publish the back end refuses (here: a venue the table's key to venue does not know) leaves the
// table's rows and says so in the log; the next publish goes ahead.
TEST_F(RotationPublish, AFailedPublishIsLoggedAndTheNextOneRuns) {
  Performer(1, "'Ann'", 30);
  Slip(11, 1);
  Rot->DB_LoadRotation(Session);
  MasterLink.Execute("INSERT INTO rotation (venueid,pos,displayname) VALUES (3,0,'kept')");
  TLogCapture log(u"Rotation: publishing");
  ASSERT_TRUE(Rot->PublishRotation(999));
  EXPECT_ANY_THROW(Rot->PublishCommand()->WaitFor(60000));  // the command ends failed
  ASSERT_EQ(log.Lines().size(), 1u);
  EXPECT_NE(log.Lines()[0].find(u"Rotation: publishing the rotation of venue 999 failed: "),
            UnicodeString::npos)
      << StringToUTF8(log.Lines()[0]);
  EXPECT_EQ(Cell(MasterLink, "SELECT COUNT(*) FROM rotation WHERE venueid=999"), "0");
  ASSERT_TRUE(Rot->PublishRotation(StoreVenue));
  EXPECT_TRUE(Rot->PublishCommand()->WaitFor(60000));
  EXPECT_EQ(Cell(MasterLink, "SELECT GROUP_CONCAT(pos,':',displayname) FROM rotation WHERE venueid=3"),
            "0:(Ann)");
  EXPECT_EQ(log.Lines().size(), 1u);
}

TEST(RotationAnnounce, TheRequestCarriesEveryValuePercentEncoded) {
  THttpPeer peer;
  std::mutex lock;
  std::vector<std::string> targets;
  peer.S().Get("/api/karaoke/auto_announce.json", [&](const httplib::Request& req, httplib::Response& res) {
    std::lock_guard<std::mutex> g(lock);
    targets.push_back(req.target);
    res.set_content("{}", "application/json");
  });
  peer.Start();
  const UnicodeString base = peer.URL("");
  TzpRotation::TriggerAutoAnnounce(base.substr(0, base.size() - (base.ends_with(u"/") ? 1 : 0)), 42, 3, 7,
                                   u"Ann & Bob", u"a+b&c#d", u"");
  TzpRotation::TriggerAutoAnnounce(base.substr(0, base.size() - (base.ends_with(u"/") ? 1 : 0)), 42, 3, 7,
                                   u"Ann", u"s1", u"My Song.mp4");
  std::lock_guard<std::mutex> g(lock);
  ASSERT_EQ(targets.size(), 2u);
  EXPECT_EQ(targets[0],
            "/api/karaoke/auto_announce.json?songid=42&venueid=3&userid=7&performername=Ann%20%26%20Bob"
            "&sessionid=a%2Bb%26c%23d");
  EXPECT_EQ(targets[1],
            "/api/karaoke/auto_announce.json?songid=42&venueid=3&userid=7&performername=Ann&sessionid=s1"
            "&filename=My%20Song.mp4");
}

TEST(RotationSearch, EveryWordMustBeInTheName) {
  TOwned<TzpRotation> rot(New<TzpRotation>());
  for (const char16_t* name : {u"The Blue Monday Crew", u"Blue Note", u"monday"}) {
    TPerformer p;
    p.Name = name;
    rot->FPerformers.push_back(p);
  }
  const auto found = rot->PerformerSearch(u"blue MON");
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].Name, u"The Blue Monday Crew");
  EXPECT_EQ(found[0].LowerName, u"the blue monday crew");
  EXPECT_EQ(rot->PerformerSearch(u"").size(), 3u);
}

TEST_F(RotationPublish, SongLookupsFillTheSlipFromTheParamsFileAndTheCatalogue) {
  MasterLink.Execute("INSERT INTO artist (artistid,name) VALUES (5,'Dolly Parton')");
  MasterLink.Execute("INSERT INTO song (songid,artistid,name) VALUES (100,5,'Jolene')");
  TPerformerSong known;
  known.SongID = 100;
  known.Artist = u"Kept";
  const size_t before = Statements().size();
  Rot->ResolvePerformerSongBest(known);
  EXPECT_EQ(Statements().size(), before);
  EXPECT_EQ(known.Artist, u"Kept");

  // A params file that names the song id but no artist: read first, then the catalogue fills it in.
  const std::string path = StringToUTF8(ParamsIDToFilename(777, u".params"));
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream(path) << "tarn_songid=100\ntitle=jolene (karaoke)\nRelativeFileName=Jolene.mp4\n";
  TPerformerSong picked;
  picked.ParamFileID = 777;
  Rot->ResolvePerformerSongBest(picked);
  EXPECT_EQ(picked.SongID, 100);
  EXPECT_EQ(picked.Song, u"Jolene");
  EXPECT_EQ(picked.Artist, u"Dolly Parton");
  EXPECT_EQ(TzpRotation::ParamFileMediaName(777), u"Jolene");
  EXPECT_EQ(TzpRotation::ParamFileMediaName(778), u"");
}

}  // namespace
}  // namespace zp::test
