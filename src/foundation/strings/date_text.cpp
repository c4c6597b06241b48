#include "foundation/strings/date_text.h"

#include "foundation/base/exceptions.h"
#include "foundation/strings/date_calc.h"
#include "foundation/strings/string_split.h"
#include "foundation/base/sysutils.h"

namespace zp {

namespace {

UnicodeString Copy1(UnicodeStringView s, size_t pos1, size_t count) {
  if (pos1 - 1 >= s.size()) return UnicodeString();
  return UnicodeString(s.substr(pos1 - 1, count));
}

// Date and time separated by sep, the time fields read as reals.
TDateTime ReadDateAndRealTime(UnicodeStringView s, UnicodeStringView sep) {
  const UnicodeString l = LowerCase(s);
  UnicodeString date, time, y, rest, m, d, h, n, sec;
  SplitString(l, sep, date, time);
  SplitString(date, u"-", y, rest);
  SplitString(rest, u"-", m, d);
  const TDateTime day = datecalc::EncodeDate(StrToInt(y), StrToInt(m), StrToInt(d));
  SplitString(time, u":", h, rest);
  SplitString(rest, u":", n, sec);
  const double secs = StrToFloat(sec) + StrToFloat(n) * 60 + StrToFloat(h) * 3600;
  // Before 1899-12-30 the time of day counts away from zero.
  return day < 0 ? day - secs / 86400 : day + secs / 86400;
}

}  // namespace

UnicodeString DatetoMYSQLDate(TDateTime t) {
  return datecalc::FormatDateTimePattern(u"yyyy-mm-dd hh:nn:ss", t);
}

UnicodeString DatetoMSSQLDate(TDateTime t) {
  if (t > 100) return datecalc::FormatDateTimePattern(u"yyyy-mm-dd hh:nn:ss", t);
  if (t >= 1) return IntToStr(static_cast<Int64>(t)) + u":" + datecalc::FormatDateTimePattern(u"hh:nn:ss", t);
  return datecalc::FormatDateTimePattern(u"hh:nn:ss", t);
}

TDateTime MySQLDateTimeToDateTime(UnicodeStringView s) {
  UnicodeString y, m, d, h, n, sec, rest;
  SplitString(s, u"-", y, rest);
  SplitString(rest, u"-", m, rest);
  SplitString(rest, u" ", d, rest);
  SplitString(rest, u":", h, rest);
  SplitString(rest, u":", n, sec);
  return datecalc::EncodeDateTime(StrToInt(y), StrToInt(m), StrToInt(d), StrToInt(h), StrToInt(n),
                                  StrToInt(sec), 0);
}

TDateTime CHDateToDateTime(UnicodeStringView s) {
  return ReadDateAndRealTime(s, u" ");
}

TDateTime BTXDateToDateTime(UnicodeStringView s) {
  return ReadDateAndRealTime(s, u"t");
}

UnicodeString DateTimeToAmazonDateTime(TDateTime t) {
  return datecalc::FormatDateTimePattern(u"yyyy-mm-dd", t) + u"T" +
         datecalc::FormatDateTimePattern(u"hh:nn:ss", t);
}

TDateTime AmazonDateTimeToTDateTime(UnicodeStringView s) {
  return datecalc::EncodeDateTime(StrToInt(Copy1(s, 1, 4)), StrToInt(Copy1(s, 6, 2)),
                                  StrToInt(Copy1(s, 9, 2)), StrToInt(Copy1(s, 12, 2)),
                                  StrToInt(Copy1(s, 15, 2)), StrToInt(Copy1(s, 18, 2)), 0);
}

UnicodeString DateTimeToSortStr(TDateTime t) {
  return datecalc::FormatDateTimePattern(u"yyyyMMdd_hhmmss", t);
}

TDateTime SortStrToDateTime(UnicodeStringView s) {
  UnicodeString t;
  for (char16_t c : s)
    if (c != u'_' && c != u' ' && c != u':' && c != u'-') t.push_back(c);
  const auto field = [&t](size_t pos1, size_t count) {
    const UnicodeString f = Copy1(t, pos1, count);
    return f.empty() ? 0 : StrToInt(f);
  };
  const int year = StrToInt(Copy1(t, 1, 4));
  const int month = StrToInt(Copy1(t, 5, 2));
  const int day = StrToInt(Copy1(t, 7, 2));
  const TDateTime date = datecalc::EncodeDate(year, month, day);
  // Hours 0-23, minutes and seconds 0-59 (EConvertError otherwise: "2023041525" is no time). Before
  // 1899-12-30 the time of day counts away from zero, as the date-time encoding has it.
  const TDateTime time = datecalc::EncodeTime(field(9, 2), field(11, 2), field(13, 2), 0);
  return date < 0 ? date - time : date + time;
}

NativeInt MonthToInt(UnicodeStringView s, bool quiet) {
  static const char16_t* const kNames[12] = {u"Jan", u"Feb", u"Mar", u"Apr", u"May", u"Jun",
                                             u"Jul", u"Aug", u"Sep", u"Oct", u"Nov", u"Dec"};
  static const char16_t* const kNumbers[12] = {u"01", u"02", u"03", u"04", u"05", u"06",
                                               u"07", u"08", u"09", u"10", u"11", u"12"};
  const UnicodeStringView first = s.substr(0, 3);
  for (int k = 0; k < 12; ++k)
    if (SameText(first, kNames[k])) return k + 1;
  for (int k = 0; k < 12; ++k)
    if (first == kNumbers[k]) return k + 1;
  if (quiet) return 0;
  throw ECritical(u"invalid month " + UnicodeString(s) + u" passed to MonthToInt");
}

}  // namespace zp
