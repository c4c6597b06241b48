/*
 * Checks the calendar arithmetic, the date and duration texts, and some number, escaping and
 * variant helpers that sit beside them. A TDateTime counts days from 1899-12-30, with the time of
 * day as the fraction; before that day the value is negative and the fraction still counts away
 * from zero. Expected values are mostly built with EncodeDate and EncodeDateTime, so the first
 * test, which ties those to known day numbers, supports the later ones. Readers sharing one
 * signature are run from a table of function pointers. Dates are mostly compared within a small
 * tolerance because fractions of a day are seldom exact in a double.
 */
#include <gtest/gtest.h>

#include <limits>

#include <cstdlib>
#include <ctime>

#include "foundation/base/exceptions.h"
#include "foundation/objects/variant.h"
#include "foundation/strings/date_calc.h"
#include "foundation/strings/date_conversions.h"
#include "foundation/strings/date_text.h"
#include "foundation/strings/number_text.h"
#include "foundation/base/utf.h"
#include "support/test_env.h"

namespace zp {
namespace {

using test::MessageOf;

using datecalc::EncodeDate;
using datecalc::EncodeDateTime;

// One millisecond as a fraction of a day, which has 86,400,000 of them.
constexpr double kMs = 1.0 / 86400000;

// The fixed day numbers pin the epoch and the leap rule: 2000-03-01 is 36586 only if February 2000
// had 29 days. The loop then takes years on both sides of the epoch, where the sign of the value
// changes how the time fraction is applied.
TEST(DateCalc, EncodeAndDecodeRoundTrip) {
  EXPECT_EQ(EncodeDate(1899, 12, 30), 0);
  EXPECT_EQ(EncodeDate(1900, 1, 1), 2);
  EXPECT_EQ(EncodeDate(2000, 3, 1), 36586);
  EXPECT_EQ(EncodeDate(1899, 12, 29), -1);
  EXPECT_EQ(MessageOf([] { EncodeDate(2023, 2, 29); }), u"EConvertError: Invalid argument to date encode");
  EXPECT_EQ(MessageOf([] { datecalc::EncodeTime(24, 0, 0, 0); }),
            u"EConvertError: Invalid argument to time encode");
  for (int y : {1, 1600, 1899, 1900, 2000, 2024, 9999}) {
    for (int m : {1, 2, 12}) {
      // February uses day 28, which exists in every year. The time is one second and one
      // millisecond short of midnight, so an error in rounding would show up in the decoded
      // fields.
      const TDateTime t = EncodeDateTime(y, m, m == 2 ? 28 : 31, 23, 59, 58, 999);
      const auto p = datecalc::DecodeDateTime(t);
      EXPECT_EQ(p.year, y);
      EXPECT_EQ(p.month, m);
      EXPECT_EQ(p.day, m == 2 ? 28 : 31);
      EXPECT_EQ(p.hour, 23);
      EXPECT_EQ(p.minute, 59);
      EXPECT_EQ(p.second, 58);
      EXPECT_EQ(p.msec, 999);
    }
  }
  // Just under midnight rounds into the next day, not to hour 24.
  EXPECT_EQ(DatetoMYSQLDate(EncodeDate(2023, 12, 31) + 1 - kMs / 4), u"2024-01-01 00:00:00");
}

// DatetoMSSQLDate writes small values as a span and larger ones as a date. Up to and including 100
// days the text is days and time, with the day part left out below one day: 1.5 gives 1:12:00:00
// and 0.25 gives 06:00:00. At 100.5 it becomes the calendar date 100 days after the epoch,
// 1900-04-09 at noon.
TEST(DateText, WrittenForms) {
  const TDateTime t = EncodeDateTime(2023, 4, 15, 10, 20, 30, 0);
  EXPECT_EQ(DatetoMYSQLDate(t), u"2023-04-15 10:20:30");
  EXPECT_EQ(DatetoMSSQLDate(t), u"2023-04-15 10:20:30");
  EXPECT_EQ(DatetoMSSQLDate(1.5), u"1:12:00:00");
  EXPECT_EQ(DatetoMSSQLDate(0.25), u"06:00:00");
  EXPECT_EQ(DatetoMSSQLDate(100.0), u"100:00:00:00");
  EXPECT_EQ(DatetoMSSQLDate(100.5), u"1900-04-09 12:00:00");
  EXPECT_EQ(DateTimeToAmazonDateTime(t), u"2023-04-15T10:20:30");
  EXPECT_EQ(DateTimeToSortStr(t), u"20230415_102030");
}

// The readers differ in what they allow. The Amazon form accepts a fraction and Z but drops the
// fraction, so .123Z still equals t, while the ClickHouse form keeps .5 as 500 milliseconds. The
// sortable form takes text with or without separators and may stop after the day or the hour; the
// absent fields are zero.
TEST(DateText, ReadForms) {
  const TDateTime t = EncodeDateTime(2023, 4, 15, 10, 20, 30, 0);
  const struct {
    const char* name;
    TDateTime (*read)(UnicodeStringView);
    const char16_t* s;
    TDateTime v;
  } cases[] = {
      {"mysql", MySQLDateTimeToDateTime, u"2023-04-15 10:20:30", t},
      {"mysql", MySQLDateTimeToDateTime, u"2023-4-5 1:2:3", EncodeDateTime(2023, 4, 5, 1, 2, 3, 0)},
      {"amazon", AmazonDateTimeToTDateTime, u"2023-04-15T10:20:30", t},
      {"amazon", AmazonDateTimeToTDateTime, u"2023-04-15T10:20:30.123Z", t},
      {"btx", BTXDateToDateTime, u"2023-04-15T10:20:30", t},
      {"btx", BTXDateToDateTime, u"2023-04-15t10:20:30", t},
      {"ch", CHDateToDateTime, u"2023-04-15 10:20:30", t},
      {"ch", CHDateToDateTime, u"2023-04-15 10:20:30.5", t + 500 * kMs},
      {"sort", SortStrToDateTime, u"20230415_102030", t},
      {"sort", SortStrToDateTime, u"2023-04-15 10:20:30", t},
      {"sort", SortStrToDateTime, u"2023-04-15_10:20:30", t},
      {"sort", SortStrToDateTime, u"20230415", EncodeDate(2023, 4, 15)},
      {"sort", SortStrToDateTime, u"2023041510", EncodeDateTime(2023, 4, 15, 10, 0, 0, 0)},
  };
  // The tolerance is 1e-9 day, about 0.09 milliseconds, so a millisecond wrongly kept or lost
  // fails the test.
  for (const auto& c : cases) EXPECT_NEAR(c.read(c.s), c.v, 1e-9) << c.name << " " << U8(c.s);

  // Fields are checked against the calendar and the clock, so 30 February, hour 24 and second 60
  // raise instead of rolling over. Some rows are good for another reader: the trailing Z is
  // refused by the BTX reader but accepted by the Amazon one.
  const struct {
    const char* name;
    TDateTime (*read)(UnicodeStringView);
    const char16_t* s;
  } bad[] = {
      {"mysql", MySQLDateTimeToDateTime, u"2023-04-15"},
      {"mysql", MySQLDateTimeToDateTime, u"2023-02-30 10:00:00"},
      {"mysql", MySQLDateTimeToDateTime, u"2023-04-15 25:00:00"},
      {"mysql", MySQLDateTimeToDateTime, u"15/04/2023 10:20:30"},
      {"ch", CHDateToDateTime, u"2023-04-15"},
      {"ch", CHDateToDateTime, u"2023-04-15 10:20"},
      {"ch", CHDateToDateTime, u"2023-04-15 10:20:30z"},
      {"ch", CHDateToDateTime, u"2023-13-15 10:20:30"},
      {"btx", BTXDateToDateTime, u"2023-04-15T10:20:30Z"},
      {"amazon", AmazonDateTimeToTDateTime, u"2023-04-15"},
      {"amazon", AmazonDateTimeToTDateTime, u"2023-04-31T10:20:30"},
      {"sort", SortStrToDateTime, u"20230231"},
      {"sort", SortStrToDateTime, u"2023"},
      {"sort", SortStrToDateTime, u"20230415_240000"},
      {"sort", SortStrToDateTime, u"20230415_106000"},
      {"sort", SortStrToDateTime, u"20230415_102060"},
      {"sort", SortStrToDateTime, u"20230415_99"},
  };
  for (const auto& c : bad) EXPECT_THROW(c.read(c.s), EConvertError) << c.name << " " << U8(c.s);
  // With no time after the date, the piece that fails to read as an integer is empty, hence the
  // empty quotes.
  EXPECT_EQ(MessageOf([] { MySQLDateTimeToDateTime(u"2023-04-15"); }),
            u"EConvertError: '' is not a valid integer value");
}

// Dates before 1899-12-30 read back as written (the time of day counts away from zero there).
TEST(DateText, SortableAndClickHouseFormsBeforeTheEpoch) {
  // The first date is -1.25: day -1, with six hours adding a quarter away from zero. Plain
  // addition would give -0.75, which is a different moment.
  const TDateTime dates[] = {EncodeDateTime(1899, 12, 29, 6, 0, 0, 0),
                             EncodeDateTime(1800, 1, 2, 23, 59, 59, 0),
                             EncodeDateTime(1899, 12, 30, 12, 0, 0, 0), EncodeDateTime(1, 1, 1, 0, 0, 1, 0)};
  for (TDateTime t : dates) {
    const UnicodeString sortable = DateTimeToSortStr(t);
    EXPECT_NEAR(SortStrToDateTime(sortable), t, 1e-9) << U8(sortable);
    // A value within the tolerance may still lie just below a whole second, so the text is written
    // again and must match exactly.
    EXPECT_EQ(DateTimeToSortStr(SortStrToDateTime(sortable)), sortable);
    const UnicodeString ch = DatetoMYSQLDate(t);
    EXPECT_NEAR(CHDateToDateTime(ch), t, 1e-9) << U8(ch);
  }
}

// Names match in either case, in full or shortened as SEPT and Dec are, but Ja is too short.
// Numbers need two digits, so 01 is January and 1 is nothing. The second argument decides what a
// bad month does: true returns 0, false raises ECritical.
TEST(DateText, MonthNames) {
  const struct {
    const char16_t* s;
    NativeInt m;
  } cases[] = {{u"january", 1}, {u"SEPT", 9}, {u"Dec", 12}, {u"01", 1}, {u"12", 12},
               {u"1", 0},       {u"", 0},     {u"13", 0},   {u"Ja", 0}};
  for (const auto& c : cases) EXPECT_EQ(MonthToInt(c.s, true), c.m) << U8(c.s);
  EXPECT_EQ(MonthToInt(u"jun", false), 6);
  EXPECT_EQ(MessageOf([] { MonthToInt(u"1", false); }), u"ECritical: invalid month 1 passed to MonthToInt");
}

// Seconds are rounded to whole ones before they are split, so 59.5 carries into 0:01:00 and never
// shows 60 seconds. Halves go to even: 0.5 gives 0 and 1.5 gives 2. Hours do not wrap at 24;
// 363599 is 100 * 3600 + 59 * 60 + 59.
TEST(DateConversions, SecondsToTimeString) {
  const struct {
    float r;
    const char16_t* s;
  } cases[] = {{3725.4f, u"1:02:05"}, {59.5f, u"0:01:00"},    {0.5f, u"0:00:00"}, {1.5f, u"0:00:02"},
               {216000, u"60:00:00"}, {363599, u"100:59:59"}, {-65, u"-0:01:05"}};
  for (const auto& c : cases) EXPECT_EQ(SecondsToTimeString(c.r), c.s) << c.r;
}

// Durations beyond the 64-bit range are written exactly; what is no number of seconds raises.
TEST(DateConversions, SecondsToTimeStringAtTheEndsOfTheRange) {
  // Floats this large are whole numbers, so an exact answer exists. The first is 2^63 seconds:
  // 2562047788015215 hours leave 1808 seconds, or 30:08. The third row shows the float nearest to
  // 5e30, not 5e30 itself, which is why its hours do not run 13888888888. The last row rounds to
  // zero and so drops its sign.
  const struct {
    float r;
    const char16_t* s;
  } cases[] = {{9.223372036854775808e18f, u"2562047788015215:30:08"},
               {-9.223372036854775808e18f, u"-2562047788015215:30:08"},
               {5e30f, u"1388888867811556568765221510:15:28"},
               {std::numeric_limits<float>::max(), u"94522874066258016614362273190143590:24:00"},
               {-0.4f, u"0:00:00"}};
  for (const auto& c : cases) EXPECT_EQ(SecondsToTimeString(c.r), c.s) << c.r;
  for (float bad : {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                    -std::numeric_limits<float>::infinity()})
    EXPECT_THROW(SecondsToTimeString(bad), EConvertError) << bad;
}

// DateToStr_Better writes U and the day number, which avoids any date format and lets negative
// days and milliseconds read back. The reader also takes a bare number or year/month/day, with or
// without the U, with a month name and an optional time. The U must be a capital.
TEST(DateConversions, SystemDateText) {
  for (TDateTime t : {0.0, 45000.5, EncodeDateTime(2024, 1, 5, 12, 34, 56, 789), -700.25}) {
    const UnicodeString s = DateToStr_Better(t);
    EXPECT_EQ(s[0], u'U');
    EXPECT_NEAR(StrToDate_Better(s), t, 1e-9) << U8(s);
  }
  EXPECT_EQ(DateToStr_Better(45000.5), u"U45000.5");
  EXPECT_DOUBLE_EQ(StrToDate_Better(u"45000.25"), 45000.25);
  EXPECT_NEAR(StrToDate_Better(u"2024/01/05 12:00:00"), EncodeDate(2024, 1, 5) + 0.5, 1e-9);
  EXPECT_NEAR(StrToDate_Better(u"U2024/1/5"), EncodeDate(2024, 1, 5), 1e-9);
  EXPECT_NEAR(StrToDate_Better(u"2024/Jan/05 06:00"), EncodeDate(2024, 1, 5) + 0.25, 1e-9);
  EXPECT_EQ(MessageOf([] { StrToDate_Better(u""); }),
            u"EConvertError: empty date passed to StrtoDate_Better()");
  EXPECT_THROW(StrToDate_Better(u"u45000"), EConvertError);
  EXPECT_THROW(StrToDate_Better(u"2024/13/05"), EConvertError);
  EXPECT_THROW(StrToDate_Better(u"2024/01/05 1x:00"), EConvertError);
  // Year first is required; a day-first date is refused rather than guessed at.
  EXPECT_EQ(MessageOf([] { StrToDateTimeYMD(u"05/01/2024"); }),
            u"EConvertError: '05/01/2024' is not a valid date and time");

  // Local time and UTC are treated as the same here: each of the four conversions returns its
  // input with no offset. FileDateToDateTimeEx, tested further down, does use the machine's zone.
  EXPECT_EQ(UTCToDateTime(1.25), 1.25);
  EXPECT_EQ(GMTToLocalTime(1.25), 1.25);
  EXPECT_EQ(DateTimeToUTC(1.25), 1.25);
  EXPECT_EQ(LocalTimeToGMT(1.25), 1.25);
  EXPECT_FALSE(IsDaylightSavings());
}

// The first form is day, month, year after a weekday and comma, so 09-06-2021 is 9 June. The month
// may be a number or a name, and the year 21 is read as 2021.
TEST(DateConversions, ForeignDateTexts) {
  const TDateTime expected = EncodeDateTime(2021, 6, 9, 10, 18, 14, 0);
  EXPECT_NEAR(UTCStringToDateTime(u"Wed, 09-06-2021 10:18:14 GMT"), expected, 1e-9);
  EXPECT_NEAR(UTCStringToDateTime(u"Wed, 09-Jun-2021 10:18:14 GMT"), expected, 1e-9);
  EXPECT_NEAR(UTCStringToDateTime(u"Wed, 09-Jun-21 10:18:14 GMT"), expected, 1e-9);  // two-digit year
  EXPECT_THROW(UTCStringToDateTime(u"09-06-2021 10:18:14 GMT"), EConvertError);
  EXPECT_THROW(UTCStringToDateTime(u"Wed, 09-Foo-2021 10:18:14 GMT"), EConvertError);
  EXPECT_THROW(UTCStringToDateTime(u"Wed, 31-06-2021 10:18:14 GMT"), EConvertError);

  const TDateTime day = EncodeDate(2024, 1, 5);
  // The digits after the point are a decimal fraction, so .5 is 500 milliseconds and not 5. The
  // tolerance is tighter here, about 0.009 milliseconds.
  EXPECT_NEAR(UnixStringToDateTime(u"2024-01-05T12:00:00.5Z"), day + 0.5 + 500 * kMs, 1e-10);
  EXPECT_NEAR(UnixStringToDateTime(u"2024-01-05T12:00:00.250"), day + 0.5 + 250 * kMs, 1e-10);
  EXPECT_NEAR(UnixStringToDateTime(u"2024-01-05T12:00:00Z"), day + 0.5, 1e-10);
  EXPECT_NEAR(UnixStringToDateTime(u"2024-01-05T06:30:15"), day + 0.25 + 30.0 / 1440 + 15.0 / 86400, 1e-10);
  EXPECT_THROW(UnixStringToDateTime(u"2024-01-05"), EConvertError);
  EXPECT_THROW(UnixStringToDateTime(u"2024-01-05T12:00:00.x5Z"), EConvertError);
  // A zone offset is refused, not applied, so such text cannot be silently read as the wrong hour.
  EXPECT_THROW(UnixStringToDateTime(u"2024-01-05T12:00:00+01:00"), EConvertError);
}

// Each amount is added to its own field and the result is encoded once. For the first call, 14:15
// plus 4 hours and 5 minutes gives 18:20, and January plus 2 gives March.
TEST(DateConversions, DateAddIntervalAndFileDates) {
  const TDateTime t = EncodeDateTime(2024, 1, 5, 14, 15, 0, 0);
  EXPECT_NEAR(DateAddInterval(1, 2, 3, 4, 5, 6, 7, t), EncodeDateTime(2025, 3, 8, 18, 20, 6, 7), 1e-9);
  EXPECT_NEAR(DateAddInterval(0, 0, -4, 0, 0, 0, 0, t), EncodeDateTime(2024, 1, 1, 14, 15, 0, 0), 1e-9);
  // No carry from one field into the next: 15 + 45 minutes is minute 60.
  EXPECT_THROW(DateAddInterval(0, 0, 0, 0, 45, 0, 0, t), EConvertError);
  // January plus 12 is month 13, so a full year has to be passed as a year.
  EXPECT_THROW(DateAddInterval(0, 12, 0, 0, 0, 0, 0, t), EConvertError);

  // Values such as 8 and -5 give the zero date; 9, tested below, is converted as seconds since
  // 1970 in local time.
  EXPECT_EQ(FileDateToDateTimeEx(8), 0);
  EXPECT_EQ(FileDateToDateTimeEx(-5), 0);
  // The test environment runs with its own zone; compute the expectation the same way.
  const std::time_t secs = 9;
  std::tm local{};
  localtime_r(&secs, &local);
  // The tm structure counts years from 1900 and months from 0, so both need shifting before they
  // are encoded.
  EXPECT_NEAR(FileDateToDateTimeEx(9),
              EncodeDateTime(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour,
                             local.tm_min, local.tm_sec, 0),
              1e-9);
}

// StrToInt64X takes digits only: leading zeros pass, but a sign or a space raises, and the message
// quotes the offending character rather than the whole text. One past the largest Int64 raises
// EIntOverflow, not EConvertError, so callers can tell the two apart.
TEST(NumberText, StrictnessLevels) {
  EXPECT_EQ(StrToInt64X(u"0042"), 42);
  EXPECT_EQ(StrToInt64X(u""), 0);
  EXPECT_EQ(StrToInt64X(u"9223372036854775807"), 9223372036854775807);
  EXPECT_EQ(MessageOf([] { StrToInt64X(u"-1"); }), u"EConvertError: '-' is not a valid integer value");
  EXPECT_THROW(StrToInt64X(u" 1"), EConvertError);
  EXPECT_THROW(StrToInt64X(u"9223372036854775808"), EIntOverflow);

  // Exactly three dashes stand for zero; two do not.
  EXPECT_EQ(StrToIntEx(u"---"), 0);
  EXPECT_EQ(StrToIntEx(u""), 0);
  EXPECT_EQ(StrToIntEx(u"-17"), -17);
  EXPECT_THROW(StrToIntEx(u"--"), EConvertError);
  EXPECT_EQ(StrToNI(u"5000000000"), 5000000000);
  EXPECT_EQ(BoolToInt(true) + BoolToInt(false), 1);
}

// A CR LF pair and a lone CR each become one \n, so the line count survives. Characters outside
// ASCII are escaped per UTF-16 unit, which is why the one emoji yields two surrogate escapes.
TEST(NumberText, JavaScriptEscape) {
  const struct {
    const char16_t* in;
    const char16_t* out;
  } cases[] = {
      {u"plain", u"plain"},
      {u"a\nb", u"a\\nb"},
      {u"\n", u"\\n"},
      {u"a\r\nb\rc", u"a\\nb\\nc"},
      {u"it's \"x\" \\ y", u"it\\'s \\\"x\\\" \\\\ y"},
      {u"caf\u00e9", u"caf\\u{00E9}"},
      {u"\U0001F600", u"\\u{D83D}\\u{DE00}"},
  };
  for (const auto& c : cases) EXPECT_EQ(JStr(c.in), c.out) << U8(c.in);
}

TEST(NumberText, AnsiBytesAndUserAgents) {
  EXPECT_EQ(StringToAnsiByteArray(u"A\u0141"), (TBytes{0x41, 0x41}));  // U+0141 keeps its low byte
  EXPECT_EQ(StringToAnsiByteArray_Null_Terminated(u"AB"), (TBytes{0x41, 0x42, 0}));
  // Conversion stops at the first zero byte, so the 67 after it is lost.
  EXPECT_EQ(AnsiByteArrayToString(TBytes{65, 66, 0, 67}), u"AB");
  EXPECT_EQ(AnsiByteArrayToString(TBytes{65, 0xE9}), u"A\u00e9");
  const char buf[] = "xy\0z";
  EXPECT_EQ(AnsiPointerToString(buf), u"xy");
  EXPECT_EQ(AnsiPointerToString(nullptr), u"");

  // The order of the checks decides rows with two platform names: Windows wins over Android, and
  // Android over Linux. XWindows must give Linux although it contains the word Windows.
  const struct {
    const char16_t* ua;
    const char16_t* platform;
  } cases[] = {
      {u"Mozilla/5.0 (X11; XWindows)", u"Linux"},
      {u"Mozilla/5.0 (Windows NT 10.0; Android)", u"Windows"},
      {u"Mozilla/5.0 (Macintosh; Intel Mac OS X)", u"Macintosh"},
      {u"Mozilla/5.0 (iPhone; CPU iPhone OS)", u"iPhone"},
      {u"Mozilla/5.0 (iPad)", u"iPad"},
      {u"Mozilla/5.0 (Linux; Android 13)", u"Android"},
      {u"Mozilla/5.0 (X11; Linux x86_64)", u"Linux"},
      {u"Mozilla/5.0 (X11; CrOS) ChromeOS", u"Chromeos"},
      {u"curl/8.0", u"Other"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(UserAgentToPlatform(c.ua, false), c.platform) << U8(c.ua);
    // The flag must make no difference for these agents.
    EXPECT_EQ(UserAgentToPlatform(c.ua, true), c.platform) << U8(c.ua);
  }
}

// Only text is converted: it must be a bare, valid date, and the result is typed varDate. Other
// variants, such as an integer or null, come back as they were.
TEST(DateConversions, SqlServerDatesAndVariantSameness) {
  const Variant d = MSSQLStringToDateTime(Variant(u"2023-04-15"));
  EXPECT_EQ(d.VarType(), varDate);
  EXPECT_EQ(d.AsDouble(), EncodeDate(2023, 4, 15));
  EXPECT_THROW(MSSQLStringToDateTime(Variant(u"2023-04-15 10:00:00")), EConvertError);
  EXPECT_THROW(MSSQLStringToDateTime(Variant(u"2023-02-30")), EConvertError);
  const Variant i = MSSQLStringToDateTime(Variant(Int64{7}));
  EXPECT_EQ(i.VarType(), varInt64);
  EXPECT_EQ(i.AsInt64(), 7);
  EXPECT_TRUE(MSSQLStringToDateTime(Variant::Null()).IsNull());

  // Sameness needs equal type codes as well as equal values, and text is compared with regard to
  // case.
  EXPECT_TRUE(VarSame(Variant(Int64{3}), Variant(Int64{3})));
  EXPECT_FALSE(VarSame(Variant(Int64{3}), Variant(Integer{3})));  // equal values, other type codes
  EXPECT_FALSE(VarSame(Variant(Int64{3}), Variant(Int64{4})));
  EXPECT_TRUE(VarSame(Variant(u"a"), Variant(u"a")));
  EXPECT_FALSE(VarSame(Variant(u"a"), Variant(u"A")));
  EXPECT_FALSE(VarSame(Variant(u"3"), Variant(Int64{3})));
}

}  // namespace
}  // namespace zp
