// Regular shows and the waiting show plan: the time and configuration texts, the next start from the
// station's clock, the guild and saved shows on the stand-in, and the plan in the settings (under a
// fixed time zone, as its times are stored as Unix seconds) begun, found over, and opened only for the
// DJ who made it.
#include "show/station/station_plan.h"

#include <gtest/gtest.h>

#include "foundation/config/app_params.h"
#include "foundation/strings/date_calc.h"
#include "show/station/station_fixture.h"
#include "show/station/station_shows.h"
#include "support/test_env.h"

namespace zp::test {
namespace {

// 46000 is a Tuesday; the clock's minutes of a day as a local time on it.
constexpr TDateTime kTuesday = 46000;
// The day counts from the Tuesday and the time becomes a fraction of a day: At(1, 1, 0) is 46000 +
// 1 + 60 / 1440, about 46001.0417, which is Wednesday at 1:00 AM.
TDateTime At(Int64 day, LongInt hour, LongInt minute) {
  return kTuesday + Double(day) + (hour * 60 + minute) / 1440.0;
}

TEST(StationTimes, TimeAndConfigurationTexts) {
  struct {
    LongInt Mins;
    const char16_t* Text;
  } times[] = {
      {0, u"12:00 AM"}, {750, u"12:30 PM"}, {-30, u"11:30 PM"}, {1440, u"12:00 AM"}, {545, u"9:05 AM"}};
  // Minutes outside one day wrap round: -30 becomes 1410, which is 11:30 PM, and 1440 becomes 0,
  // which is midnight.
  for (const auto& t : times) EXPECT_EQ(TimeText(t.Mins), t.Text) << t.Mins;
  EXPECT_EQ(HMText(545), u"09:05");
  EXPECT_EQ(HMText(1260), u"21:00");
  struct {
    const char16_t* Text;
    LongInt Mins;
  } parsed[] = {{u" 9:05", 545}, {u"21:00", 1260}, {u"24:00", -1}, {u":30", -1},
                {u"930", -1},    {u"9:60", -1},    {u"x:05", -1},  {u"23:59", 1439}};
  // A valid text gives hours * 60 + minutes, so " 9:05" is 545 even with its leading blank. An
  // hour of 24, a minute of 60, a missing hour, a missing colon or a letter gives -1, which also
  // stands for "not set" in a show.
  for (const auto& p : parsed) EXPECT_EQ(ParseHM(p.Text), p.Mins) << StringToUTF8(p.Text);

  TStationRegularShow show;
  show.Weekday = 5;
  show.StartMinute = 1260;
  // The end was never set, so it gets no line of its own, while the opening lead is written with
  // its default of 15 minutes.
  EXPECT_EQ(ShowConfigText(show), u"weekday=5\nstart=21:00\nopen_minutes=15\n");
  show.EndMinute = 60;
  show.OpenMinutes = 30;
  TStationRegularShow back;
  // The text must bring back each value that was set. The end of 60 is smaller than the start of
  // 1260, which means 1:00 AM on the following day.
  ReadShowConfig(ShowConfigText(show), back);
  EXPECT_EQ(back.Weekday, 5);
  EXPECT_EQ(back.StartMinute, 1260);
  EXPECT_EQ(back.EndMinute, 60);
  EXPECT_EQ(back.OpenMinutes, 30);
  EXPECT_EQ(back.WhenText(), u"Fridays 9:00 PM - 1:00 AM");
  // A weekday out of range is read as -1, no fixed day, and is not kept as 9.
  ReadShowConfig(u"weekday=9\n", back);
  EXPECT_EQ(back.Weekday, -1);
  // An empty configuration gives the defaults. Nothing of the values read earlier into the same
  // object, such as the start of 1260 or the 30 minutes, may survive.
  ReadShowConfig(u"", back);
  EXPECT_EQ(back.Weekday, -1);
  EXPECT_EQ(back.StartMinute, -1);
  EXPECT_EQ(back.EndMinute, -1);
  EXPECT_EQ(back.OpenMinutes, 15);
  EXPECT_EQ(back.WhenText(), u"");
  // A start without a weekday or an end is enough for a text: 1230 is 20 * 60 + 30, shown as the
  // bare time.
  back.StartMinute = 1230;
  EXPECT_EQ(back.WhenText(), u"8:30 PM");
}

class StationPlan : public StationFixture {
 protected:
  void SetUp() override {
    StationFixture::SetUp();
    // A venue of 0 in the settings means that no plan is waiting. Tests below read this key to see
    // whether a plan was kept or dropped.
    APPut(u"station_pending_venueid", u"0");
    MasterLink.Execute("INSERT INTO venue (venueid, name) VALUES (3, 'The Pub'), (4, 'Bar Blue')");
    MasterLink.Execute("INSERT INTO book (bookid, name) VALUES (9, 'House')");
    // Both venues have book 9 as a home book, which lets a plan that names no book still find one.
    MasterLink.Execute("INSERT INTO venuebook (venueid, bookid) VALUES (3, 9), (4, 9)");
    StationAddChangeListener({this, 1, [this] { ++Changes; }});
  }
  void TearDown() override {
    StationRemoveChangeListener({this, 1, nullptr});
    StationFixture::TearDown();
  }
  // BookID is left unset on purpose, so that beginning the show has to look it up. The start lies
  // 15 minutes after the opening, and the show number 12 has no row behind it: it is only carried
  // through the settings.
  TStationPlan Plan(TDateTime opens, TDateTime closes) {
    TStationPlan p;
    p.VenueID = 3;
    p.VenueName = u"The Pub";
    p.Opens = opens;
    p.Start = opens + 15 / 1440.0;
    p.Closes = closes;
    p.ShowID = 12;
    return p;
  }
  // As a member the zone is in force before SetUp runs and stays until the fixture is destroyed,
  // so storing and reading back use the same offset.
  TScopedTimeZone Zone{"Europe/Berlin"};
  int Changes = 0;
};

TEST_F(StationPlan, TheNextStartOfARegularShow) {
  struct {
    const char* Case;
    LongInt Weekday, Start, End;
    TDateTime Now, Next;
  } cases[] = {
      {"daily 21:00-02:00 at 01:00", -1, 1260, 120, At(0, 1, 0), At(0, 21, 0)},
      {"daily 21:00-02:00 at 21:30, still on", -1, 1260, 120, At(0, 21, 30), At(0, 21, 0)},
      {"daily 18:00-20:00 at 21:00, over", -1, 1080, 1200, At(0, 21, 0), At(1, 18, 0)},
      {"no start: 21:00 for 4.5 hours, at 01:00 the next day", -1, -1, -1, At(1, 1, 0), At(0, 21, 0) + 1},
      {"Thursdays, on a Tuesday", 4, 1260, -1, At(0, 12, 0), At(2, 21, 0)},
      {"Tuesdays, today's over", 2, 1080, 1200, At(0, 21, 0), At(7, 18, 0)},
      {"Tuesdays, today's still ahead", 2, 1260, -1, At(0, 12, 0), At(0, 21, 0)},
  };
  // Only a start on the clock's own day or later counts: at 1:00 AM a show from 21:00 to 02:00
  // gives the coming evening, not the one begun the day before. A show still running gives its
  // start although that has passed, so 21:30 gives 21:00 today. Once over, it moves on by a day,
  // or by 7 days when it has a weekday.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Case);
    ClockNow = c.Now;
    TStationRegularShow show;
    show.Weekday = c.Weekday;
    show.StartMinute = c.Start;
    show.EndMinute = c.End;
    // A tolerance of 1e-9 day is below a tenth of a millisecond, room for rounding in the day
    // fractions and nothing else.
    EXPECT_NEAR(StationNextStart(show), c.Next, 1e-9);
  }
}

// The DJ's guild shows come first, then the saved ones with their configuration read back.
TEST_F(StationPlan, RegularShowsAreTheGuildsAndTheSavedOnes) {
  EXPECT_TRUE(StationRegularShows().empty());
  TStationRegularShow show;
  show.VenueID = 4;
  show.VenueName = u"Bar Blue";
  // The venue is set here, so the refusal can only come from the missing sign-in. After SignIn the
  // venue is taken away to reach the second check.
  EXPECT_EQ(MessageOf([&] { StationSaveRegularShow(show); }), u"EStation: Sign in first.");
  SignIn();
  show.VenueID = 0;
  EXPECT_EQ(MessageOf([&] { StationSaveRegularShow(show); }), u"EStation: Pick where the show is first.");
  MasterLink.Execute("INSERT INTO guild (guildid, name) VALUES (1, 'Night Owls')");
  // This row is assigned to user 7. Its start of 20:30:00 has to come back as minute 1230, and its
  // NULL end as -1.
  MasterLink.Execute(
      "INSERT INTO guild_show (showid, guildid, venueid, bookid, assigned_userid, show_name, day_of_week, "
      "start_time, "
      "end_time) VALUES (1, 1, 3, 9, 7, 'Owls', 5, '20:30:00', NULL)");
  show.VenueID = 4;
  show.BookID = 9;
  show.Weekday = 6;
  show.StartMinute = 1260;
  show.EndMinute = 90;
  TLogCapture log(u"regular show #");
  const Int64 id = StationSaveRegularShow(show);
  EXPECT_GT(id, 0);
  EXPECT_TRUE(log.Contains(u"saved: Bar Blue, Saturdays 9:00 PM - 1:30 AM"));
  const auto shows = StationRegularShows();
  ASSERT_EQ(shows.size(), 2u);
  EXPECT_TRUE(shows[0].GuildShow);
  EXPECT_EQ(shows[0].GuildName, u"Night Owls");
  EXPECT_EQ(shows[0].VenueName, u"The Pub");
  EXPECT_EQ(shows[0].Weekday, 5);
  EXPECT_EQ(shows[0].StartMinute, 1230);
  EXPECT_EQ(shows[0].EndMinute, -1);
  EXPECT_FALSE(shows[1].GuildShow);
  EXPECT_EQ(shows[1].ShowID, id);
  EXPECT_EQ(shows[1].VenueID, 4);
  EXPECT_EQ(shows[1].Weekday, 6);
  EXPECT_EQ(shows[1].StartMinute, 1260);
  EXPECT_EQ(shows[1].EndMinute, 90);
  // Saving it again changes that show.
  show.ShowID = id;
  // With ShowID filled in, saving updates that row and returns the same number. The saved show
  // stays at index 1, behind the guild's.
  show.OpenMinutes = 45;
  EXPECT_EQ(StationSaveRegularShow(show), id);
  EXPECT_EQ(StationRegularShows()[1].OpenMinutes, 45);
}

TEST_F(StationPlan, BeginningAShowIsRefusedBeforeAnythingIsWritten) {
  ClockNow = At(0, 18, 0);
  struct {
    const char* Case;
    bool SignedIn;
    Int64 Venue;
    TDateTime Opens, Closes;
    const char16_t* Message;
  } cases[] = {
      {"signed out", false, 3, At(0, 20, 0), At(0, 23, 0), u"EStation: Sign in first."},
      {"no venue", true, 0, At(0, 20, 0), At(0, 23, 0), u"EStation: Pick where the show is first."},
      {"over", true, 3, At(0, 12, 0), At(0, 17, 0),
       u"EStation: That show would already be over. Pick a later closing time."},
      {"closes first", true, 3, At(0, 22, 0), At(0, 21, 0),
       u"EStation: The show has to close after it opens."},
  };
  // The signed-out case has to stay first: after SignIn the session remains signed in for the rest
  // of the loop.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Case);
    if (c.SignedIn && !StationSignedIn()) SignIn();
    TStationPlan p = Plan(c.Opens, c.Closes);
    p.VenueID = c.Venue;
    EXPECT_EQ(MessageOf([&] { StationBeginShow(p); }), c.Message);
    // A refused plan must leave no trace in the settings either, since a stored one could be
    // opened later.
    EXPECT_EQ(APGet(u"station_pending_venueid", u""), u"0");
  }
  EXPECT_EQ(Rows("SELECT COUNT(*) FROM venuestatus"), "0");
}

// A later show waits in the settings; found over it is cancelled with a listener run; one whose
// requests should be open begins at once.
TEST_F(StationPlan, APlanWaitsUntilItIsOpenedOrOver) {
  SignIn();
  ClockNow = At(0, 18, 0);
  const TStationPlan p = Plan(At(0, 20, 0), At(0, 23, 30));
  // At 18:00 the opening at 20:00 is still ahead, so the result is false: the plan was stored and
  // no show was opened.
  EXPECT_FALSE(StationBeginShow(p));
  // The station already moves to the plan's venue while the plan is waiting.
  EXPECT_EQ(StationVenueID(), 3);
  TStationPlan loaded;
  Int64 user = 0;
  ASSERT_TRUE(LoadPending(loaded, user));
  EXPECT_EQ(user, 7);
  // The plan named no book, so 9 was found through venue 3 and stored with it.
  EXPECT_EQ(loaded.BookID, 9);
  EXPECT_EQ(loaded.VenueName, u"The Pub");
  // The times went through whole seconds and back, hence the wider tolerance of 1e-6 day, about
  // 0.09 s.
  EXPECT_NEAR(loaded.Opens, p.Opens, 1e-6);
  EXPECT_NEAR(loaded.Start, p.Start, 1e-6);
  EXPECT_NEAR(loaded.Closes, p.Closes, 1e-6);
  EXPECT_EQ(loaded.ShowID, 12);
  EXPECT_EQ(APGet(u"station_pending_opens", Int64(0)), LocalToUnix(p.Opens));
  EXPECT_TRUE(StationPendingShow(loaded));
  EXPECT_FALSE(StationPendingShowDue());
  EXPECT_FALSE(StationOpenPendingShow());
  EXPECT_EQ(Rows("SELECT COUNT(*) FROM venuestatus"), "0");

  // This is exactly the closing time, and it already counts as over.
  ClockNow = At(0, 23, 30);
  // Listener runs still queued from storing the plan are worked off before the count is reset, so
  // that a later run can only come from the cancelling.
  PumpGUIUntil([] { return PendingGUICalls() == 0; }, 10000);
  Changes = 0;
  EXPECT_FALSE(StationPendingShow(loaded));
  EXPECT_EQ(APGet(u"station_pending_venueid", u""), u"0");
  // The listener is told through the GUI queue, so the count rises only while the queue is pumped.
  ASSERT_TRUE(PumpGUIUntil([this] { return Changes > 0; }, 60000));

  // 21:00 lies between opening and closing, so this plan opens its show in the same call and
  // nothing is left waiting.
  ClockNow = At(0, 21, 0);
  EXPECT_TRUE(StationBeginShow(Plan(At(0, 20, 0), At(0, 23, 0))));
  EXPECT_EQ(APGet(u"station_pending_venueid", u""), u"0");
  const TStationShow show = StationShowStatus();
  EXPECT_TRUE(show.Open);
  EXPECT_TRUE(show.Mine);
}

// A due plan made by DJ 7 is not opened while DJ 8 is signed in, and keeps waiting for DJ 7.
TEST_F(StationPlan, ADuePlanOpensOnlyForItsDJ) {
  SignIn();
  ClockNow = At(0, 18, 0);
  EXPECT_FALSE(StationBeginShow(Plan(At(0, 20, 0), At(0, 23, 0))));
  ClockNow = At(0, 20, 5);
  EXPECT_TRUE(StationPendingShowDue());
  // Only the session changes hands; the settings still hold the plan with user 7 as its maker.
  KJSess.SetUserID(8);
  KJSess.SetUserNick(u"Bo");
  TLogCapture log(u"the waiting show is DJ #7's");
  EXPECT_FALSE(StationOpenPendingShow());
  EXPECT_EQ(log.Lines().size(), 1u);
  EXPECT_EQ(APGet(u"station_pending_venueid", u""), u"3");
  EXPECT_EQ(Rows("SELECT COUNT(*) FROM venuestatus"), "0");

  KJSess.SetUserID(7);
  KJSess.SetUserNick(u"Ann");
  // The refused attempt left the plan untouched, so at the same clock time it opens for its own DJ
  // and is then removed.
  EXPECT_TRUE(StationOpenPendingShow());
  EXPECT_EQ(APGet(u"station_pending_venueid", u""), u"0");
  EXPECT_TRUE(StationShowStatus().Open);
}

}  // namespace
}  // namespace zp::test
