// The start-up screen's times and texts: the start and closing lists at 9:07 PM as the user sees
// them, a preferred start, and the distance, length, day and regular-show texts.
#include "player/startup/startup_times.h"

#include <gtest/gtest.h>

#include "foundation/strings/date_calc.h"
#include "player/startup/station_records.h"

namespace zp::test {
namespace {

// Saturday 19 December 2026.
TDateTime At(int day, int hour, int minute, int second = 0) {
  return datecalc::EncodeDateTime(2026, 12, day, hour, minute, second, 0);
}

// The list is "Now" plus 96 quarter hours, a full day ahead. From 9:07 PM, index 1 is 9:15 PM,
// index 12 is 2 h 45 min after that at midnight, and index 96 is 95 steps after index 1, 9:00 PM
// tomorrow. A preferred start of 0 means none, which leaves index 0 selected.
TEST(StartupTimes, AtSevenPastNineTheListsRunInQuarterHours) {
  const TDateTime now = At(19, 21, 7);
  const TTimeList starts = StartTimeList(now, 0);
  ASSERT_EQ(starts.Items.size(), 97u);
  EXPECT_EQ(starts.Items[0], u"Now (9:07 PM)");
  EXPECT_EQ(starts.Times[0], now);
  EXPECT_EQ(starts.Items[1], u"Today 9:15 PM");
  EXPECT_EQ(starts.Items[11], u"Today 11:45 PM");
  EXPECT_EQ(starts.Items[12], u"Tomorrow 12:00 AM");
  EXPECT_EQ(starts.Items[96], u"Tomorrow 9:00 PM");
  EXPECT_EQ(starts.Selected, 0);

  const TTimeList closes = CloseTimeList(now, kDefaultShowLength, now);
  // From 9:45 PM to 9:15 AM is 11 h 30 min, which is 46 quarter-hour steps and so 47 items. The
  // 9:30 PM quarter, 23 min after the start, is not offered.
  ASSERT_EQ(closes.Items.size(), 47u);
  EXPECT_EQ(closes.Items.front(), u"Today 9:45 PM   (38 min)");
  EXPECT_EQ(closes.Items.back(), u"Tomorrow 9:15 AM   (12 h 8 min)");
  ASSERT_GE(closes.Selected, 0);
  // A length of 4 h 30 min from 9:07 PM would end at 1:37 AM; 1:30 is 7 min off and 1:45 is 8, so
  // 1:30 is picked.
  EXPECT_EQ(closes.Items[size_t(closes.Selected)], u"Tomorrow 1:30 AM   (4 h 23 min)");
  // A start on a quarter hour: exactly 4 h 30 min is offered and picked; a tie goes to the earlier.
  const TTimeList even = CloseTimeList(At(19, 21, 0), kDefaultShowLength, now);
  EXPECT_EQ(even.Items[size_t(even.Selected)], u"Tomorrow 1:30 AM   (4 h 30 min)");
  // 4 h 37.5 min from 9:00 PM is 1:37:30 AM, exactly halfway between 1:30 and 1:45.
  const TTimeList tie = CloseTimeList(At(19, 21, 0), 0.1875 + 7.5 / 1440, now);
  EXPECT_EQ(tie.Items[size_t(tie.Selected)], u"Tomorrow 1:30 AM   (4 h 30 min)");
}

TEST(StartupTimes, APreferredStartIsSelectedOrAppended) {
  const TDateTime now = At(19, 17, 7);
  struct Case {
    TDateTime Preferred;
    LongInt Selected;
    const char16_t* Item;
  };
  // Seen from 5:07 PM, 8:00 PM is index 12, and 40 extra seconds still match it. A later time that
  // is off the quarter hours or past the end of the list is appended as index 97; a past time, or
  // 0, falls back to "Now".
  const Case cases[] = {{At(19, 20, 0), 12, u"Today 8:00 PM"},  {At(19, 20, 0, 40), 12, u"Today 8:00 PM"},
                        {At(19, 22, 7), 97, u"Today 10:07 PM"}, {At(22, 20, 0), 97, u"Tue Dec 22 8:00 PM"},
                        {At(19, 16, 0), 0, u"Now (5:07 PM)"},   {0, 0, u"Now (5:07 PM)"}};
  for (const Case& c : cases) {
    const TTimeList l = StartTimeList(now, c.Preferred);
    ASSERT_EQ(l.Selected, c.Selected) << c.Preferred;
    EXPECT_EQ(l.Items[size_t(l.Selected)], c.Item);
    EXPECT_EQ(l.Items.size(), c.Selected == 97 ? 98u : 97u);
  }
}

TEST(StartupTimes, TextForms) {
  struct Distance {
    Double Km;
    const char16_t* Text;
  };
  for (const Distance& d : {Distance{-1, u""},
                            {0, u"Right here"},
                            {0.1, u"Right here"},
                            {1.609344, u"1.0 mi away"},
                            {16.09344, u"10 mi away"},
                            {2000 * 1.609344, u"2,000 mi away"}})
    EXPECT_EQ(DistanceText(d.Km), d.Text) << d.Km;
  struct Duration {
    Double Days;
    const char16_t* Text;
  };
  for (const Duration& d : {Duration{0.1875, u"4 h 30 min"},
                            {2.0 / 24, u"2 h"},
                            {0.5 / 24, u"30 min"},
                            {59.0 / 1440, u"59 min"},
                            {61.0 / 1440, u"1 h 1 min"}})
    EXPECT_EQ(DurationText(d.Days), d.Text) << d.Days;
  const TDateTime now = At(19, 21, 7);
  EXPECT_EQ(DayText(At(19, 0, 0), now), u"Today");
  // Days go by calendar date, not by elapsed hours: this is almost 27 h after now and still
  // tomorrow.
  EXPECT_EQ(DayText(At(20, 23, 59), now), u"Tomorrow");
  EXPECT_EQ(DayText(At(21, 9, 0), now), u"Mon Dec 21");
  EXPECT_EQ(DayPart(At(20, 1, 0), now), u"tomorrow");
  EXPECT_EQ(DayPart(At(19, 22, 0), now), u"today");
  EXPECT_EQ(DayPart(At(22, 9, 0), now), u"on Tue Dec 22");
  EXPECT_EQ(TimeOfDayText(At(19, 0, 5)), u"12:05 AM");
  EXPECT_EQ(TimeOfDayText(At(19, 12, 0)), u"12:00 PM");
  EXPECT_EQ(WeekdayOf(now), 6);
  EXPECT_EQ(WeekdayPlural(WeekdayOf(At(20, 9, 0))), u"Sundays");

  TStationRegularShow show;
  EXPECT_EQ(show.WhenText(), u"");
  show.StartMinute = 20 * 60 + 30;
  EXPECT_EQ(show.WhenText(), u"8:30 PM");
  show.Weekday = 5;
  show.StartMinute = 20 * 60;
  // Minutes count from midnight, so an end of 60 is 1:00 AM; it may be smaller than the start when
  // the show runs past midnight.
  show.EndMinute = 60;
  EXPECT_EQ(show.WhenText(), u"Fridays 8:00 PM - 1:00 AM");
  TStationLocation where;
  where.City = u"Springfield";
  where.Region = u"Oregon";
  // The text stays empty until Valid is set, even with both names filled in.
  EXPECT_EQ(where.Text(), u"");
  where.Valid = true;
  EXPECT_EQ(where.Text(), u"Springfield, Oregon");
  where.Region = u"Springfield";
  EXPECT_EQ(where.Text(), u"Springfield");
}

}  // namespace
}  // namespace zp::test
