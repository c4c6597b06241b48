// Request slips and book requests on a database the schema upgrade built: a paper slip lands in the
// live tables under its own account and the singer rotation loads it; requests without a show write
// nothing; the book request names its columns and keeps the requester's text out of the path.
#include <gtest/gtest.h>

#include "data/backend/kj_session.h"
#include "data/rowset/row_set.h"
#include "service_fixture.h"
#include "show/rotation/rotation.h"

namespace zp::test {
namespace {

using Slips = ServiceFixture;

TEST_F(Slips, APaperSlipForAnnByHost12LandsInTheLiveTablesAndTheRotationLoadsIt) {
  const Int64 venue = Q->AddVenue(u"Slip Bar");
  const Int64 book = Book(870001);
  MasterLink.Execute("INSERT INTO venuestatus (venueid, bookid, submissionsOpenUntil) VALUES (" +
                     std::to_string(venue) + ", " + std::to_string(book) + ", NOW() + INTERVAL 1 HOUR)");
  EXPECT_TRUE(Q->IsVenueAcceptingSlips(venue));
  const Int64 song = Song("Slip Artist", "Slip Song"), other = Song("Other Artist", "Other Song");

  const Int64 first = Q->NewSlip(12, u"Ann", venue, song, true, 5.0);
  const Int64 second = Q->NewSlip(12, u"Ann", venue, other, true, 0);
  EXPECT_GT(first, 0);
  EXPECT_GT(second, first);
  const std::string ann = Cell(MasterLink, "SELECT userid FROM user WHERE email='Ann@12'");
  EXPECT_EQ(Cells("SELECT COUNT(*), MIN(nickname), MIN(password) FROM user WHERE email='Ann@12'"), "1|Ann|");
  EXPECT_EQ(Cells("SELECT bookid, userid, displayname, inactive FROM liveperformer WHERE venueid=" +
                  std::to_string(venue)),
            std::to_string(book) + "|" + ann + "|Ann|0");
  // The catalogue's names; the tip has no column, so the pitch of a new slip is 0.
  EXPECT_EQ(Cells("SELECT s.slipid, slipartist, slipsong, songid, sortkey, performed, customdisplayname, "
                  "pitchsemitones FROM liveperformersong s JOIN liveperformer p ON s.perfid=p.perfid WHERE "
                  "p.venueid=" +
                  std::to_string(venue) + " ORDER BY s.slipid"),
            std::to_string(first) + "|Slip Artist|Slip Song|" + std::to_string(song) + "|" +
                std::to_string(first) + "|0|Ann|0;" + std::to_string(second) + "|Other Artist|Other Song|" +
                std::to_string(other) + "|" + std::to_string(second) + "|0|Ann|0");

  auto* rot = New<TzpRotation>();
  TOwned<TzpRotation> owned(rot);
  rot->Settings.Endpoint = IntToStr(Server.Port());
  rot->Clock = [this] { return Now; };
  TKJSession session;
  session.SetVenueID(venue);
  session.SetBookID(book);
  rot->DB_LoadRotation(session);
  const auto performers = rot->PerformersCopy();
  ASSERT_EQ(performers.size(), 1u);
  EXPECT_EQ(performers[0].Name, u"Ann");
  EXPECT_EQ(performers[0].UserID, StrToInt64(UTF8ToString(ann)));
  ASSERT_EQ(performers[0].Songs.size(), 2u);
  EXPECT_EQ(performers[0].Songs[0].Song, u"Slip Song");
  EXPECT_EQ(performers[0].Songs[0].Artist, u"Slip Artist");
  EXPECT_EQ(performers[0].Songs[1].SongID, other);
}

TEST_F(Slips, NoShowNoSlipAndAnUnknownSongWritesNoSlip) {
  const Int64 dark = Q->AddVenue(u"Dark Bar");
  const Int64 user = Q->AddUser(u"slipper@zelto.test", u"slipper", u"");
  const Int64 song = Song("Any Artist", "Any Song");
  EXPECT_FALSE(Q->IsVenueAcceptingSlips(dark));
  EXPECT_EQ(Q->NewSlip(user, u"slipper", dark, song, false, 0), 0);
  EXPECT_EQ(Q->FindOrAddOnlinePerformer(user, dark), 0);
  EXPECT_EQ(Cell(MasterLink, "SELECT COUNT(*) FROM liveperformer WHERE venueid=" + std::to_string(dark)),
            "0");

  // A show whose requests closed an hour ago; the same singer twice gets one performer and two slips.
  const Int64 closed = Q->AddVenue(u"Closed Bar");
  MasterLink.Execute("INSERT INTO venuestatus (venueid, bookid, submissionsOpenUntil) VALUES (" +
                     std::to_string(closed) + ", " + std::to_string(Book(870002)) +
                     ", NOW() - INTERVAL 1 HOUR)");
  EXPECT_FALSE(Q->IsVenueAcceptingSlips(closed));
  const Int64 a = Q->NewSlip(user, u"slipper", closed, song, false, 0);
  const Int64 b = Q->NewSlip(user, u"slipper", closed, song, false, 0);
  EXPECT_GT(b, a);
  EXPECT_EQ(Cell(MasterLink, "SELECT COUNT(*) FROM liveperformer WHERE venueid=" + std::to_string(closed)),
            "1");
  // A song the catalogue does not have: no slip, the performer row stays.
  EXPECT_EQ(Q->NewSlip(user, u"slipper", closed, 99999999, false, 0), 0);
  EXPECT_EQ(Cells("SELECT COUNT(*) FROM liveperformersong s JOIN liveperformer p ON s.perfid=p.perfid WHERE "
                  "p.venueid=" +
                  std::to_string(closed)),
            "2");
  // A taken nickname: the account cannot be made, the e-mail form answers 0.
  EXPECT_EQ(Q->NewSlip(u"someone-else@zelto.test", u"slipper", closed, song, 0), 0);
}

TEST_F(Slips, GetSongAndArtistGivesTheNamedColumns) {
  const Int64 song = Song("Pair Artist", "Pair Song");
  auto rows = Q->GetSongAndArtist(song);
  ASSERT_EQ(rows->o()->GetRowCount(), 1);
  EXPECT_EQ(rows->o()->GetValuesByFieldName(u"songid", 0).AsInt64(), song);
  EXPECT_EQ(rows->o()->GetValuesByFieldName(u"songname", 0).AsString(), u"Pair Song");
  EXPECT_EQ(rows->o()->GetValuesByFieldName(u"artistname", 0).AsString(), u"Pair Artist");
  EXPECT_GE(rows->o()->IndexOfField(u"featnames"), 0);
  EXPECT_GE(rows->o()->IndexOfField(u"featids"), 0);
  EXPECT_EQ(Q->GetSongAndArtist(99999999)->o()->GetRowCount(), 0);
}

TEST_F(Slips, BookRequestsNameTheirColumnsAndKeepPathCharactersOutOfTheDocumentName) {
  EXPECT_THROW(
      {
        try {
          Q->SubmitBookRequest(-1, {}, u"", u"", u"", u"", {});
        } catch (const ECritical& e) {
          EXPECT_EQ(e.Message(), u"give me bookid, mf");
          throw;
        }
      },
      ECritical);
  TLogCapture log(u"SubmitBookRequest");
  const Int64 rq = Q->SubmitBookRequest(0, {5, 6}, u"a", u"..\\..\\My/Book: Vol*1", u"", u"d", {u"x", u"y"});
  EXPECT_GT(rq, 0);
  const std::string id = std::to_string(rq);
  EXPECT_EQ(
      Cells("SELECT part, bookids, title, filename, status, step, stepcount, state, requested IS NOT NULL "
            "FROM bookrequest WHERE rqid=" +
            id),
      "A|0|..\\..\\My/Book: Vol*1|tarn\\bookrequest0_" + id + "_....MyBook Vol1.docx||0|1|0|1");
  const auto sent = Statements(u"insert into bookrequest");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].find(u"insert into bookrequest (rqid,part,bookids,title,filename,requested,status,step,"
                         u"stepcount,state) values ("),
            0u);
  EXPECT_TRUE(log.Contains(u"no column for song ids (2), textA, textD, text list (2); not stored"));
}

}  // namespace
}  // namespace zp::test
