// The start-up screen's times and texts: the clock and day texts, show lengths and distances, and the
// lists of start and closing times offered for a show. Times are local date-times in days.
#pragma once
#include <vector>

#include "foundation/base/types.h"

namespace zp {

constexpr Double kQuarterHour = 15.0 / 1440.0;
// The show length offered when nothing else says: 4 hours 30 minutes.
constexpr Double kDefaultShowLength = 0.1875;

// The time rounded to the nearest millisecond (list arithmetic stays on exact dates).
TDateTime RoundToMs(TDateTime t);
// Minutes after midnight, rounded to whole minutes.
LongInt MinuteOfDay(TDateTime t);
// Minutes after midnight with their fraction (on the millisecond grid).
Double MinuteOfDayExact(TDateTime t);
// 0 = Sunday .. 6 = Saturday.
LongInt WeekdayOf(TDateTime t);
// "Sundays" .. "Saturdays"; empty outside 0..6.
UnicodeString WeekdayPlural(LongInt weekday);
// "9:07 PM".
UnicodeString TimeOfDayText(TDateTime t);
// "Today", "Tomorrow", else "Sat Dec 19", as seen from now.
UnicodeString DayText(TDateTime t, TDateTime now);
// "4 h 30 min", "2 h", "30 min" for a length in days.
UnicodeString DurationText(Double days);
// "Right here", "1.0 mi away", "12 mi away"; empty for a negative distance.
UnicodeString DistanceText(Double km);
// The day of a requests-open time in a sentence: "today", "tomorrow", else "on " + DayText.
UnicodeString DayPart(TDateTime opens, TDateTime now);

// Items of a time box with their times and the item selected (-1 none).
struct TTimeList {
  std::vector<UnicodeString> Items;
  std::vector<TDateTime> Times;
  LongInt Selected = -1;
};
// "Now (...)" and the next 96 quarter hours; preferred (after now) selects its quarter hour within a
// minute, else is appended and selected; otherwise "Now" is selected.
TTimeList StartTimeList(TDateTime now, TDateTime preferred);
// The closing times from 30 minutes to 12 hours after the start rounded up to a quarter hour, with
// their lengths; the one nearest wantedDays is selected (the earlier on a tie).
TTimeList CloseTimeList(TDateTime start, Double wantedDays, TDateTime now);

}  // namespace zp
