// Quality grades and verified flags on the upgraded schema: a grade set on a new spelling, the table
// filled at grade 0 keeping grades, the one-word rule, flags set and toggled, artists verified and
// unverified by grade (on both stores), songs and artists verified by their books' weight in batches
// of 250 with full 64-bit ids, and the counts.
#include <gtest/gtest.h>

#include "curation_fixture.h"

namespace zp::test {
namespace {

class QualityVerification : public CurationFixture {
 protected:
  void SetUp() override {
    CurationFixture::SetUp();
    MasterLink.Execute("DELETE FROM quality");
  }
  std::string Grade(const std::string& kind, const std::string& name) {
    return Cell(MasterLink, "SELECT quality FROM quality WHERE nametyp='" + kind +
                                "' AND name=" + MasterLink.Literal(name));
  }
  // A book of the weight.
  Int64 Weighing(int weight) {
    const Int64 b = NewBook();
    MasterLink.Execute("UPDATE book SET weight=" + std::to_string(weight) + " WHERE bookid=" + N(b));
    return b;
  }
};

TEST_F(QualityVerification, GradesAreAddedSetFilledAndRaisedForOneWordNames) {
  Server.ClearRequests();
  Q->UpdateQuality(u"artist", u"Cu New Spelling", 6);
  EXPECT_EQ(Grade("artist", "Cu New Spelling"), "6");
  const auto writes = Statements(u"quality");
  ASSERT_EQ(writes.size(), 2u);
  EXPECT_EQ(writes[0].substr(0, 26), u"insert ignore into quality");

  const Int64 one = Artist("Cuoneword"), two = Artist("Cu Two Words"), bare = Artist("Cu No Songs");
  (void)bare;
  SongOf(one, "Graded Song");
  SongOf(two, "Other Graded Song");
  Q->UpdateQuality(u"artist", u"Cu Two Words", 4);
  Q->PopulateQualityTable();
  EXPECT_EQ(Grade("artist", "Cuoneword"), "0");
  EXPECT_EQ(Grade("artist", "Cu Two Words"), "4");
  EXPECT_EQ(Grade("song", "Graded Song"), "0");
  EXPECT_EQ(Grade("artist", "Cu No Songs"), "<none>");

  Q->UpdateQuality(u"artist", u"Cuoneword", 4);
  Q->MassVerify4To5SingleWord();
  EXPECT_EQ(Grade("artist", "Cuoneword"), "5");
  EXPECT_EQ(Grade("artist", "Cu Two Words"), "4");
}

TEST_F(QualityVerification, FlagsOfOneRowAndByGrade) {
  const Int64 song = SongOf(Artist("Cu Flag Artist"), "Flag Song");
  MasterLink.Execute("UPDATE song SET verified=NULL, aitested=1 WHERE songid=" + N(song));
  Q->ToggleSongVerified(song);
  EXPECT_EQ(Cells("SELECT verified, aitested, dtf FROM song WHERE songid=" + N(song)), "1|0|46000.5");
  Q->ToggleSongVerified(song);
  EXPECT_EQ(Cells("SELECT verified FROM song WHERE songid=" + N(song)), "0");
  Q->VerifySong(song, true);
  EXPECT_EQ(Cells("SELECT verified FROM song WHERE songid=" + N(song)), "1");

  // An id above 2^31 is written in full.
  const Int64 big = 3000000000LL + NewId();
  MasterLink.Execute("INSERT INTO artist (artistid, name, verified) VALUES (" + N(big) + ", 'Cu Big Id', 0)");
  const Int64 good = Artist("Cu Good Grade"), poor = Artist("Cu Poor Grade"), five = Artist("Cu Five Grade");
  Q->VerifyArtist(good, false);
  Q->VerifyArtist(five, false);
  Q->ToggleArtistVerified(poor);
  Q->ToggleArtistVerified(poor);
  EXPECT_EQ(Cells("SELECT verified FROM artist WHERE artistid=" + N(poor)), "1");
  Q->UpdateQuality(u"artist", u"Cu Big Id", 4);
  Q->UpdateQuality(u"artist", u"Cu Good Grade", 4);
  Q->UpdateQuality(u"artist", u"Cu Five Grade", 5);
  Q->UpdateQuality(u"artist", u"Cu Poor Grade", 3);
  Server.ClearRequests();
  Q->VerifyGoodQuality();
  EXPECT_EQ(Cells("SELECT verified FROM artist WHERE artistid IN (" + List({big, good, five, poor}) +
                  ") ORDER BY artistid"),
            "1;1;1;1");
  ASSERT_EQ(Statements(u"update artist").size(), 1u);
  EXPECT_NE(Statements(u"update artist")[0].find(UTF8ToString(N(big))), UnicodeString::npos);

  // The column store's copy of the artists is told the same change.
  MasterLink.Execute(std::string("REPLACE INTO `") + CH +
                     "`.artist_n (artistid, name, verified) SELECT artistid, "
                     "name, verified FROM `" +
                     Master + "`.artist WHERE artistid IN (" + List({good, five, poor}) + ")");
  // (The grades' copy carries no change time: the push to the column store writes a date cell as a day
  // number, which the stand-in's datetime column refuses.)
  MasterLink.Execute("UPDATE quality SET updated=NULL");
  Q->UnverifyPoorQuality();
  // By id: good, poor, five.
  EXPECT_EQ(Cells("SELECT verified FROM artist WHERE artistid IN (" + List({good, five, poor}) +
                  ") ORDER BY artistid"),
            "0;0;1");
  EXPECT_EQ(
      Cell(CHLink,
           "SELECT GROUP_CONCAT(verified ORDER BY artistid SEPARATOR ';') FROM artist_n WHERE artistid IN (" +
               List({good, five, poor}) + ")"),
      "0;0;1");
}

TEST_F(QualityVerification, BooksOfWeightSevenVerifySongsAndArtistsInBatches) {
  // Nothing else of the suite stays a candidate.
  MasterLink.Execute("UPDATE song SET verified=1");
  MasterLink.Execute("UPDATE artist SET verified=1");
  {
    TLogCapture log(u"AutoVerifySongs: finished");
    Q->AutoVerifySongs();
    EXPECT_TRUE(log.Contains(u"finished. 0 candidate(s), 0 qualifying (>= 7 weight)"));
  }
  const Int64 six = Weighing(6), one = Weighing(1), three = Weighing(3), four = Weighing(4);
  const Int64 a6 = Artist("Cu Weight Six"), a7 = Artist("Cu Weight Seven"), anull = Artist("Cu Weight Null");
  const Int64 s6 = SongOf(a6, "Weighs Six"), s7 = SongOf(a7, "Weighs Seven"),
              sn = SongOf(anull, "Weighs Null");
  for (Int64 b : {six}) InBook(b, s6);
  for (Int64 b : {three, four}) InBook(b, s7);
  for (Int64 b : {three, four}) InBook(b, sn);
  MasterLink.Execute("UPDATE artist SET verified=0 WHERE artistid IN (" + List({a6, a7}) + ")");
  MasterLink.Execute("UPDATE artist SET verified=NULL WHERE artistid=" + N(anull));
  // 249 more songs that qualify: 251 with the two above.
  const Int64 many = Artist("Cu Many Songs");
  std::vector<Int64> songs;
  for (int i = 0; i < 249; ++i) songs.push_back(SongOf(many, "Qualifies " + std::to_string(i)));
  std::string rows;
  for (Int64 s : songs)
    rows += (rows.empty() ? "" : ",") +
            ("(now(), 1, " + N(six) + ", " + N(six) + ", " + N(s) + ", now(), 1),(now(), 1, " + N(one) +
             ", " + N(one) + ", " + N(s) + ", now(), 1)");
  MasterLink.Execute("INSERT INTO booksong VALUES " + rows);

  Server.ClearRequests();
  Q->AutoVerifySongs();
  EXPECT_EQ(Cells("SELECT verified FROM song WHERE songid IN (" + List({s6, s7, sn}) + ") ORDER BY songid"),
            "0;1;1");
  EXPECT_EQ(Cells("SELECT COUNT(*) FROM song WHERE verified=1 AND songid IN (" + List(songs) + ")"), "249");
  const auto updates = Statements(u"update song");
  ASSERT_EQ(updates.size(), 2u);
  // One comma after the change time, then the ids': 250 ids and 1.
  EXPECT_EQ(std::count(updates[0].begin(), updates[0].end(), u','), 1 + 249);
  EXPECT_EQ(std::count(updates[1].begin(), updates[1].end(), u','), 1 + 0);

  Q->AutoVerifyArtists();
  // Only a flag of 0 makes a candidate: the NULL one stays.
  EXPECT_EQ(Cells("SELECT COALESCE(verified, 'NULL') FROM artist WHERE artistid IN (" +
                  List({a6, a7, anull}) + ") ORDER BY artistid"),
            "0;1;NULL");

  const TVerificationStats stats = Q->GetVerificationStats();
  EXPECT_EQ(N(stats.songs.verified), Cells("SELECT COUNT(*) FROM song WHERE verified=1"));
  EXPECT_EQ(N(stats.songs.unverified), Cells("SELECT COUNT(*) FROM song WHERE verified=0"));
  EXPECT_EQ(N(stats.artists.verified), Cells("SELECT COUNT(*) FROM artist WHERE verified=1"));
  EXPECT_EQ(N(stats.artists.unverified), Cells("SELECT COUNT(*) FROM artist WHERE verified=0"));
  EXPECT_GT(stats.artists.unverified, 0);
}

}  // namespace
}  // namespace zp::test
