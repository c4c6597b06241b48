#include "foundation/strings/date_conversions.h"

#include <cmath>
#include <ctime>

#include "foundation/base/exceptions.h"
#include "foundation/strings/date_calc.h"
#include "foundation/strings/date_text.h"
#include "foundation/strings/string_split.h"
#include "foundation/base/sysutils.h"

namespace zp {

namespace {

bool AllDigits(UnicodeStringView s) {
  if (s.empty()) return false;
  for (char16_t c : s)
    if (c < u'0' || c > u'9') return false;
  return true;
}

bool ReadNumber(UnicodeStringView s, int& v, size_t maxDigits) {
  if (!AllDigits(s) || s.size() > maxDigits) return false;
  v = 0;
  for (char16_t c : s) v = v * 10 + (c - u'0');
  return true;
}

// A year written with one or two digits lies within 50 years of the current year (the century window of
// the classic date parse): in 2026, "21" is 2021 and "99" is 1999.
int ExpandTwoDigitYear(int y) {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  const int pivot = local.tm_year + 1900 - 50;
  int full = pivot / 100 * 100 + y;
  if (full < pivot) full += 100;
  return full;
}

UnicodeString Pad2(Int64 v) {
  UnicodeString s = IntToStr(v);
  return s.size() < 2 ? u"0" + s : s;
}

}  // namespace

TDateTime StrToDateTimeYMD(UnicodeStringView text) {
  const UnicodeString t = Trim(text);
  const auto fail = [&text]() -> TDateTime {
    throw EConvertError(u"'" + UnicodeString(text) + u"' is not a valid date and time");
  };
  UnicodeString date, time, ys, ms, ds, rest;
  SplitString(t, u" ", date, time);
  SplitString(date, u"/", ys, rest);
  SplitString(rest, u"/", ms, ds);
  int y = 0, m = 0, d = 0;
  if (!ReadNumber(ys, y, 4) || !ReadNumber(ds, d, 2)) return fail();
  if (ys.size() <= 2) y = ExpandTwoDigitYear(y);
  if (!ReadNumber(ms, m, 2)) {
    m = static_cast<int>(MonthToInt(ms, true));
    if (m == 0 || ms.size() < 3) return fail();
  }
  int h = 0, n = 0, s = 0, z = 0;
  const UnicodeString tt = Trim(time);
  if (!tt.empty()) {
    UnicodeString hs, ns, ss, zs;
    SplitString(tt, u":", hs, rest);
    SplitString(rest, u":", ns, rest);
    SplitString(rest, u".", ss, zs);
    if (!ReadNumber(hs, h, 2) || !ReadNumber(ns, n, 2)) return fail();
    if (!ss.empty() && !ReadNumber(ss, s, 2)) return fail();
    if (!zs.empty() && (ss.empty() || !ReadNumber(zs, z, 3))) return fail();
  }
  TDateTime v = 0;
  if (!datecalc::TryEncodeDateTime(y, m, d, h, n, s, z, v)) return fail();
  return v;
}

UnicodeString SecondsToTimeString(Single seconds) {
  if (!std::isfinite(seconds))
    throw EConvertError(u"SecondsToTimeString: " + FloatToStr(seconds) + u" is not a number of seconds");
  // Every finite single is below 2^128, so its rounded magnitude fits 128 bits exactly; a 64-bit
  // integer would overflow from about 9.2e18 seconds on.
  const float rounded = std::nearbyint(seconds);
  const bool neg = rounded < 0;
  unsigned __int128 s = static_cast<unsigned __int128>(neg ? -rounded : rounded);
  UnicodeString hours;
  unsigned __int128 h = s / 3600;
  do {
    hours.insert(hours.begin(), static_cast<char16_t>(u'0' + static_cast<int>(h % 10)));
    h /= 10;
  } while (h > 0);
  UnicodeString r(neg ? u"-" : u"");
  r += hours;
  r += u':';
  r += Pad2(static_cast<Int64>(s / 60 % 60));
  r += u':';
  r += Pad2(static_cast<Int64>(s % 60));
  return r;
}

TDateTime StrToDate_Better(UnicodeStringView text) {
  if (text.empty()) throw EConvertError(u"empty date passed to StrtoDate_Better()");
  UnicodeStringView rest = text;
  const bool utc = rest[0] == u'U';
  if (utc) rest.remove_prefix(1);
  TDateTime v = 0;
  if (rest.find(u'/') != UnicodeStringView::npos)
    v = StrToDateTimeYMD(rest);
  else
    v = StrToFloat(rest);
  return utc ? UTCToDateTime(v) : v;
}

UnicodeString DateToStr_Better(TDateTime dateTime) {
  UnicodeString r(u"U");
  r += FloatToStr(DateTimeToUTC(dateTime));
  return r;
}

TDateTime UTCToDateTime(TDateTime dateTime) {
  return dateTime;
}
TDateTime GMTToLocalTime(TDateTime dateTime) {
  return dateTime;
}
TDateTime DateTimeToUTC(TDateTime dateTime) {
  return dateTime;
}
TDateTime LocalTimeToGMT(TDateTime dateTime) {
  return dateTime;
}
bool IsDaylightSavings() {
  return false;
}

TDateTime UTCStringToDateTime(UnicodeStringView text) {
  UnicodeString weekday, rest, day, month, year, hour, minute, second;
  SplitString(text, u", ", weekday, rest);
  SplitString(rest, u"-", day, rest);
  SplitString(rest, u"-", month, rest);
  SplitString(rest, u" ", year, rest);
  SplitString(rest, u":", hour, rest);
  SplitString(rest, u":", minute, rest);
  SplitString(rest, u" ", second, rest);
  return StrToDateTimeYMD(year + u"/" + month + u"/" + day + u" " + hour + u":" + minute + u":" + second);
}

Variant MSSQLStringToDateTime(const Variant& value) {
  if (!value.IsText()) return value;
  UnicodeString y, m, d, rest;
  SplitString(value.AsString(), u"-", y, rest);
  SplitString(rest, u"-", m, d);
  return Variant::FromDate(datecalc::EncodeDate(StrToInt(y), StrToInt(m), StrToInt(d)));
}

TDateTime UnixStringToDateTime(UnicodeStringView text) {
  UnicodeString y, m, d, h, n, s, rest, fraction, after;
  SplitString(text, u"-", y, rest);
  SplitString(rest, u"-", m, rest);
  SplitString(rest, u"T", d, rest);
  SplitString(rest, u":", h, rest);
  SplitString(rest, u":", n, rest);
  if (rest.find(u'.') != UnicodeString::npos) {
    SplitString(rest, u".", s, rest);
    SplitString(rest, u"Z", fraction, after);
  } else {
    // No fraction of a second: the seconds run up to the "Z" (or the end).
    SplitString(rest, u"Z", s, after);
  }
  const double frac = fraction.empty() ? 0.0 : StrToFloat(u"0." + fraction);
  return datecalc::EncodeDate(StrToInt(y), StrToInt(m), StrToInt(d)) + StrToInt(h) / 24.0 +
         StrToInt(n) / 1440.0 + StrToInt(s) / 86400.0 + frac / 86400.0;
}

TDateTime DateAddInterval(int years, int months, int days, int hours, int minutes, int seconds,
                          int milliseconds, TDateTime dateTime) {
  const datecalc::TDateParts p = datecalc::DecodeDateTime(dateTime);
  const auto add = [](Word field, int delta) { return static_cast<Word>(field + delta); };
  return datecalc::EncodeDateTime(add(p.year, years), add(p.month, months), add(p.day, days),
                                  add(p.hour, hours), add(p.minute, minutes), add(p.second, seconds),
                                  add(p.msec, milliseconds));
}

TDateTime FileDateToDateTimeEx(Integer fileDate) {
  if (fileDate < 9) return 0;
  const std::time_t t = static_cast<std::time_t>(fileDate);
  std::tm local{};
  if (localtime_r(&t, &local) == nullptr) return 0;
  return datecalc::EncodeDateTime(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour,
                                  local.tm_min, local.tm_sec > 59 ? 59 : local.tm_sec, 0);
}

}  // namespace zp
