#include "foundation/strings/date_calc.h"

#include <cmath>

#include "foundation/base/exceptions.h"

namespace zp::datecalc {

namespace {
constexpr Int64 kMSecsPerDay = 86400000;

// Day number of 1899-12-30 when 0001-01-01 is day 1.
constexpr Int64 kDateDelta = 693594;

Int64 DaysBeforeYear(Int64 y) {
  --y;
  return y * 365 + y / 4 - y / 100 + y / 400;
}

void AppendPadded(UnicodeString& out, int value, int width) {
  UnicodeString digits;
  do {
    digits.insert(digits.begin(), static_cast<char16_t>(u'0' + value % 10));
    value /= 10;
  } while (value > 0);
  while (static_cast<int>(digits.size()) < width) digits.insert(digits.begin(), u'0');
  out += digits;
}
}  // namespace

bool IsLeapYear(int year) {
  return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
}

int DaysInMonth(int year, int month) {
  static const int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month < 1 || month > 12) return 0;
  return kDays[month - 1] + (month == 2 && IsLeapYear(year) ? 1 : 0);
}

bool IsValidDate(int year, int month, int day) {
  return year >= 1 && year <= 9999 && month >= 1 && month <= 12 && day >= 1 &&
         day <= DaysInMonth(year, month);
}

bool TryEncodeDate(int year, int month, int day, TDateTime& value) {
  if (!IsValidDate(year, month, day)) return false;
  Int64 days = DaysBeforeYear(year);
  for (int m = 1; m < month; ++m) days += DaysInMonth(year, m);
  days += day;
  // days counts 0001-01-01 as 1, so 1899-12-30 is day kDateDelta.
  value = static_cast<double>(days - kDateDelta);
  return true;
}

TDateTime EncodeDate(int year, int month, int day) {
  TDateTime v = 0;
  if (!TryEncodeDate(year, month, day, v)) throw EConvertError(u"Invalid argument to date encode");
  return v;
}

bool TryEncodeTime(int hour, int minute, int second, int msec, TDateTime& value) {
  if (hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59 || msec < 0 ||
      msec > 999)
    return false;
  value = static_cast<double>(((hour * 60 + minute) * 60 + second) * Int64{1000} + msec) /
          static_cast<double>(kMSecsPerDay);
  return true;
}

TDateTime EncodeTime(int hour, int minute, int second, int msec) {
  TDateTime v = 0;
  if (!TryEncodeTime(hour, minute, second, msec, v)) throw EConvertError(u"Invalid argument to time encode");
  return v;
}

bool TryEncodeDateTime(int year, int month, int day, int hour, int minute, int second, int msec,
                       TDateTime& value) {
  TDateTime d = 0, t = 0;
  if (!TryEncodeDate(year, month, day, d) || !TryEncodeTime(hour, minute, second, msec, t)) return false;
  value = d < 0 ? d - t : d + t;
  return true;
}

TDateTime EncodeDateTime(int year, int month, int day, int hour, int minute, int second, int msec) {
  TDateTime d = EncodeDate(year, month, day);
  TDateTime t = EncodeTime(hour, minute, second, msec);
  return d < 0 ? d - t : d + t;
}

TDateParts DecodeDateTime(TDateTime value) {
  TDateParts p;
  if (!std::isfinite(value) || std::fabs(value) > 3.0e6) return p;
  // Whole days toward zero; the time of day is the magnitude of the fraction (the classic encoding of
  // dates before 1899-12-30).
  Int64 days = static_cast<Int64>(std::trunc(value));
  Int64 ms = static_cast<Int64>(std::nearbyint(std::fabs(value - static_cast<double>(days)) * kMSecsPerDay));
  if (ms >= kMSecsPerDay) {
    ms -= kMSecsPerDay;
    days += value < 0 ? -1 : 1;
  }
  // Civil date from the day number (0001-01-01 = 0).
  Int64 n = days + kDateDelta - 1;
  if (n < 0) return p;
  Int64 y = 1;
  Int64 d400 = n / 146097;
  n %= 146097;
  Int64 d100 = n / 36524;
  if (d100 == 4) d100 = 3;
  n -= d100 * 36524;
  Int64 d4 = n / 1461;
  n %= 1461;
  Int64 d1 = n / 365;
  if (d1 == 4) d1 = 3;
  n -= d1 * 365;
  y += d400 * 400 + d100 * 100 + d4 * 4 + d1;
  int m = 1;
  while (n >= DaysInMonth(static_cast<int>(y), m)) {
    n -= DaysInMonth(static_cast<int>(y), m);
    ++m;
  }
  p.year = static_cast<Word>(y);
  p.month = static_cast<Word>(m);
  p.day = static_cast<Word>(n + 1);
  p.hour = static_cast<Word>(ms / 3600000);
  p.minute = static_cast<Word>(ms / 60000 % 60);
  p.second = static_cast<Word>(ms / 1000 % 60);
  p.msec = static_cast<Word>(ms % 1000);
  return p;
}

UnicodeString FormatDateTimePattern(UnicodeStringView pattern, TDateTime value) {
  const TDateParts p = DecodeDateTime(value);
  UnicodeString out;
  bool afterHour = false;
  size_t i = 0;
  auto at = [&](UnicodeStringView token) { return pattern.substr(i, token.size()) == token; };
  while (i < pattern.size()) {
    if (at(u"yyyy")) {
      AppendPadded(out, p.year, 4);
      i += 4;
      afterHour = false;
    } else if (at(u"hh")) {
      AppendPadded(out, p.hour, 2);
      i += 2;
      afterHour = true;
      continue;
    } else if (at(u"nn") || ((at(u"mm") || at(u"MM")) && afterHour)) {
      AppendPadded(out, p.minute, 2);
      i += 2;
      afterHour = false;
    } else if (at(u"mm") || at(u"MM")) {
      AppendPadded(out, p.month, 2);
      i += 2;
    } else if (at(u"dd")) {
      AppendPadded(out, p.day, 2);
      i += 2;
    } else if (at(u"ss")) {
      AppendPadded(out, p.second, 2);
      i += 2;
      afterHour = false;
    } else {
      out.push_back(pattern[i]);
      ++i;
      // A separator between the hour and "mm" keeps "mm" meaning minutes ("hh:mm").
    }
  }
  return out;
}

}  // namespace zp::datecalc
