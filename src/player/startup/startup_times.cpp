/*
 * Turns local date-times, held as days with the time as a fraction, into the words and lists a
 * show's start and closing times are picked from. Times are put on a millisecond grid first, so
 * that floor and ceil do not slip on floating-point noise. StartTimeList and CloseTimeList step
 * over quarter hours on that grid and have DayText and TimeOfDayText word each entry. No state is
 * kept: the caller passes in now.
 */
#include "player/startup/startup_times.h"

#include <cmath>
#include <cstdio>

#include "foundation/base/sysutils.h"
#include "foundation/base/utf.h"
#include "foundation/strings/date_calc.h"
#include "player/startup/station_records.h"

namespace zp {

namespace {

const char16_t* const kPlurals[7] = {u"Sundays",   u"Mondays", u"Tuesdays", u"Wednesdays",
                                     u"Thursdays", u"Fridays", u"Saturdays"};
const char16_t* const kDays[7] = {u"Sun", u"Mon", u"Tue", u"Wed", u"Thu", u"Fri", u"Sat"};
const char16_t* const kMonths[12] = {u"Jan", u"Feb", u"Mar", u"Apr", u"May", u"Jun",
                                     u"Jul", u"Aug", u"Sep", u"Oct", u"Nov", u"Dec"};

Int64 DateOf(TDateTime t) {
  return Int64(std::floor(RoundToMs(t)));
}

// Hours 0 and 12 both read as 12: minute 0 gives 12:00 AM and minute 750 gives 12:30 PM.
UnicodeString ClockText(LongInt minuteOfDay) {
  const LongInt h = minuteOfDay / 60 % 24, m = minuteOfDay % 60;
  const LongInt h12 = h % 12 == 0 ? 12 : h % 12;
  return IntToStr(h12) + (m < 10 ? u":0" : u":") + IntToStr(m) + (h < 12 ? u" AM" : u" PM");
}

UnicodeString Grouped(Int64 n) {
  const UnicodeString digits = IntToStr(n);
  UnicodeString out;
  for (size_t i = 0; i < digits.size(); ++i) {
    // A comma goes in where a multiple of three digits is left: 1234567 has six left at i = 1 and
    // three at i = 4, giving 1,234,567.
    if (i > 0 && (digits.size() - i) % 3 == 0) out += u',';
    out += digits[i];
  }
  return out;
}

}  // namespace

TDateTime RoundToMs(TDateTime t) {
  return std::round(t * 86400000.0) / 86400000.0;
}

LongInt MinuteOfDay(TDateTime t) {
  const TDateTime r = RoundToMs(t);
  // The last half minute of a day rounds to 1440, which the remainder turns into 0, so 23:59:40
  // gives 0.
  return LongInt(std::lround((r - std::floor(r)) * 1440.0)) % 1440;
}

Double MinuteOfDayExact(TDateTime t) {
  const TDateTime r = RoundToMs(t);
  // Whole milliseconds make 21:15 come out as 1275, so the callers' floor and ceil of 1275 / 15
  // both give 85.
  return std::round((r - std::floor(r)) * 86400000.0) / 60000.0;
}

// The second remainder keeps days before day 0 in range: day -7 gives -1, then 6.
LongInt WeekdayOf(TDateTime t) {
  // Day 0 (1899-12-30) was a Saturday.
  return LongInt(((DateOf(t) + 6) % 7 + 7) % 7);
}

UnicodeString WeekdayPlural(LongInt weekday) {
  return weekday >= 0 && weekday < 7 ? UnicodeString(kPlurals[weekday]) : UnicodeString();
}

UnicodeString TimeOfDayText(TDateTime t) {
  const datecalc::TDateParts p = datecalc::DecodeDateTime(t);
  return ClockText(LongInt(p.hour) * 60 + p.minute);
}

UnicodeString DayText(TDateTime t, TDateTime now) {
  const Int64 d = DateOf(t), today = DateOf(now);
  if (d == today) return u"Today";
  if (d == today + 1) return u"Tomorrow";
  const datecalc::TDateParts p = datecalc::DecodeDateTime(t);
  return UnicodeString(kDays[WeekdayOf(t)]) + u" " + kMonths[(p.month + 11) % 12] + u" " + IntToStr(p.day);
}

UnicodeString DurationText(Double days) {
  // Rounding comes before the split into hours, so 59.6 minutes becomes 60 and reads 1 h.
  const Int64 m = std::llround(days * 1440.0);
  if (m < 60) return IntToStr(m) + u" min";
  UnicodeString s = IntToStr(m / 60) + u" h";
  if (m % 60 != 0) s += u" " + IntToStr(m % 60) + u" min";
  return s;
}

UnicodeString DistanceText(Double km) {
  if (km < 0) return {};
  const Double miles = km / 1.609344;
  if (miles < 0.1) return u"Right here";
  if (miles < 10) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.1f", miles);
    return UTF8ToString(buf) + u" mi away";
  }
  return Grouped(std::llround(miles)) + u" mi away";
}

UnicodeString DayPart(TDateTime opens, TDateTime now) {
  if (DateOf(opens) - DateOf(now) < 2) return LowerCase(DayText(opens, now));
  return u"on " + DayText(opens, now);
}

TTimeList StartTimeList(TDateTime now, TDateTime preferred) {
  TTimeList list;
  // The quarter hour at or before now. Counting starts at 1, so at 9:07 the first entry is 9:15,
  // and at 9:15 sharp it is 9:30.
  const TDateTime base = std::floor(now) + std::floor(MinuteOfDayExact(now) / 15.0) * kQuarterHour;
  list.Items.push_back(u"Now (" + TimeOfDayText(now) + u")");
  list.Times.push_back(now);
  for (LongInt i = 1; i <= 96; ++i) {
    const TDateTime t = RoundToMs(base + i * kQuarterHour);
    list.Items.push_back(DayText(t, now) + u" " + TimeOfDayText(t));
    list.Times.push_back(t);
  }
  list.Selected = 0;
  // Zero means no preference; a time that is not after now leaves Now selected.
  if (preferred != 0 && preferred > now) {
    list.Selected = -1;
    for (LongInt i = 1; i <= 96 && list.Selected < 0; ++i)
      if (std::fabs(list.Times[size_t(i)] - preferred) < 1.0 / 1440.0) list.Selected = i;
    if (list.Selected < 0) {
      // A time off the quarter hours or beyond the listed day goes last, out of time order, as
      // entry 97.
      list.Items.push_back(DayText(preferred, now) + u" " + TimeOfDayText(preferred));
      list.Times.push_back(preferred);
      list.Selected = LongInt(list.Times.size()) - 1;
    }
  }
  return list;
}

TTimeList CloseTimeList(TDateTime start, Double wantedDays, TDateTime now) {
  TTimeList list;
  // Rounds up, unlike the start list: a 9:07 PM start gives 9:15 PM, so the first entry is 9:45
  // PM, 38 min long.
  const TDateTime base = std::floor(start) + std::ceil(MinuteOfDayExact(start) / 15.0) * kQuarterHour;
  Double best = 0;
  for (LongInt i = 2; i <= 48; ++i) {
    const TDateTime t = RoundToMs(base + i * kQuarterHour);
    list.Items.push_back(DayText(t, now) + u" " + TimeOfDayText(t) + u"   (" + DurationText(t - start) +
                         u")");
    list.Times.push_back(t);
    const Double off = std::fabs((t - start) - wantedDays);
    // The first entry is taken at once, so one is selected in the end. For a 9:07 PM start and 270
    // minutes wanted, 1:30 AM is 7 minutes off and 1:45 AM is 8, so 1:30 AM wins. The margin keeps
    // rounding noise from handing a tie to the later time.
    if (list.Selected < 0 || off < best - 1e-9) {
      list.Selected = LongInt(list.Times.size()) - 1;
      best = off;
    }
  }
  return list;
}

}  // namespace zp
