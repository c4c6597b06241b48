/*
 * Pins down how text becomes booleans, numbers, sizes, time spans and typed CSV fields, and how
 * such values are written back as text. Most tests run a local table through one loop and print
 * the row's input on failure, so a new case is usually one more row. Errors are checked by
 * exception type or, through MessageOf, by class name and message, which makes the wording part of
 * what the tests hold fixed. Several tests share one theme: a character check may accept text such
 * as 1-2 that the number reader then rejects.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "foundation/base/exceptions.h"
#include "foundation/objects/variant.h"
#include "foundation/strings/conversions.h"
#include "foundation/base/utf.h"
#include "support/test_env.h"

namespace zp {
namespace {

using test::MessageOf;

// Integer text works beside the words and is true when it is not zero, so -1 is true and 00 is
// false.
TEST(Conversions, BooleanWords) {
  const struct {
    const char16_t* s;
    bool v;
  } cases[] = {{u"0", false},   {u"no", false}, {u"false", false}, {u"FALSE", false}, {u"NO", false},
               {u"", false},    {u"1", true},   {u"-1", true},     {u"yes", true},    {u"true", true},
               {u"TRUE", true}, {u"YES", true}, {u"00", false}};
  for (const auto& c : cases) EXPECT_EQ(StrToBool(c.s), c.v) << U8(c.s);

  // The message quotes the text in lower case, so the capital of the input is lost.
  EXPECT_EQ(MessageOf([] { StrToBool(u"Affirmative"); }),
            u"EConvertError: Unable to converts string \"affirmative\" to boolean");
  // Passes the integer test but is no 32-bit integer: the integer conversion error.
  EXPECT_EQ(MessageOf([] { StrToBool(u"5000000000"); }),
            u"EConvertError: '5000000000' is not a valid integer value");
  // Holds only integer characters but is no number, so it must raise rather than count as false.
  EXPECT_THROW(StrToBool(u"1-2"), EConvertError);

  EXPECT_EQ(BoolToStr(true, u"TRUE", u"FALSE") + u" " + BoolToStr(false, u"TRUE", u"FALSE") + u" " +
                BoolToStr(true, u"YES", u"NO") + u" " + BoolToStr(false, u"YES", u"NO"),
            u"TRUE FALSE YES NO");
  EXPECT_EQ(BoolToString(true) + BoolToStrEx(false), u"TRUEFALSE");
  EXPECT_EQ(BoolString(true, u"", u""), u"true");
  EXPECT_EQ(BoolString(false, u"", u""), u"false");
  EXPECT_EQ(BoolString(false, u"on", u""), u"");
}

// These checks look at which characters occur, not at whether the text reads as a number. A minus
// may stand anywhere, so 1-2 and --5 pass as integers, while a lone minus passes only as a float.
// Hex takes digits and A to F in either case, with no sign or 0x, up to 16 characters: the
// 17-digit row fails.
TEST(Conversions, CharacterClassTests) {
  const struct {
    const char16_t* s;
    bool isInt, isFloat, isHex;
  } cases[] = {
      {u"0", true, true, true},
      {u"-1", true, true, false},
      {u"5000000000", true, true, true},
      {u"-5000000000", true, true, false},
      {u"1-2", true, true, false},
      {u"--5", true, true, false},
      {u"x", false, false, false},
      {u"5.1", false, true, false},
      {u"5.0", false, true, false},
      {u".", false, true, false},
      {u"-", false, true, false},
      {u"", false, false, false},
      {u"abcdef", false, false, true},
      {u"ABCDEF", false, false, true},
      {u"FFFFFFFFF", false, false, true},
      {u"0x1", false, false, false},
      {u"GHI", false, false, false},
      {u"0.1", false, true, false},
      {u"1234567890123456", true, true, true},
      {u"12345678901234567", true, true, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(IsInteger(c.s), c.isInt) << U8(c.s);
    EXPECT_EQ(IsFloat(c.s), c.isFloat) << U8(c.s);
    // Shares its expected column with IsFloat, so the two must agree on each row.
    EXPECT_EQ(IsSimpleFloat(c.s), c.isFloat) << U8(c.s);
    EXPECT_EQ(IsHex(c.s), c.isHex) << U8(c.s);
  }
}

// The rank suffix follows the last two digits of the magnitude: 113 ends in 13 and takes th, 222
// ends in 22 and takes nd, and -123 takes rd. The smallest Int64 is a row because its magnitude
// does not fit in an Int64, so simply negating it would overflow.
TEST(Conversions, IntegerTexts) {
  const struct {
    Int64 v;
    const char16_t* commas;
    const char16_t* rank;
  } cases[] = {
      {0, u"0", u"--"},
      {1, u"1", u"1st"},
      {2, u"2", u"2nd"},
      {3, u"3", u"3rd"},
      {4, u"4", u"4th"},
      {9, u"9", u"9th"},
      {10, u"10", u"10th"},
      {11, u"11", u"11th"},
      {12, u"12", u"12th"},
      {13, u"13", u"13th"},
      {21, u"21", u"21st"},
      {113, u"113", u"113th"},
      {222, u"222", u"222nd"},
      {999, u"999", u"999th"},
      {-1, u"-1", u"-1st"},
      {-123, u"-123", u"-123rd"},
      {-222, u"-222", u"-222nd"},
      {-1234, u"-1,234", u"-1234th"},
      {-123456, u"-123,456", u"-123456th"},
      {1234567890, u"1,234,567,890", u"1234567890th"},
      {std::numeric_limits<Int64>::min(), u"-9,223,372,036,854,775,808", u"-9223372036854775808th"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Commaize(c.v), c.commas) << c.v;
    EXPECT_EQ(IntToRank(c.v), c.rank) << c.v;
  }
  // The plus joins two texts and adds nothing: -5000000000 followed by 7.
  EXPECT_EQ(Its(Int64{-5000000000}) + Its(Integer{7}), u"-50000000007");

  EXPECT_EQ(StrToInt64EZ(u"5000000000"), 5000000000);
  // Unreadable text gives 0 without an error, so a caller cannot tell it from a real zero.
  EXPECT_EQ(StrToInt64EZ(u"abc"), 0);
  EXPECT_EQ(StrToIntOrDef(u"42", 7), 42);
  EXPECT_EQ(StrToIntOrDef(u"1-2", 7), 7);  // passes IsInteger, does not read
  EXPECT_EQ(StrToIntOrDef(u"$10", 7), 7);  // reads, but fails IsInteger

  EXPECT_EQ(ParseIntegerArray(u"1,2,3"), (std::vector<Int64>{1, 2, 3}));
  // Empty input is an empty list, but an empty item, between two commas or after the last one, is
  // an error.
  EXPECT_TRUE(ParseIntegerArray(u"").empty());
  EXPECT_EQ(MessageOf([] { ParseIntegerArray(u"1,,3"); }), u"EConvertError: '' is not a valid integer value");
  EXPECT_THROW(ParseIntegerArray(u"1,2,"), EConvertError);

  EXPECT_EQ(ExtractNumbers(u"ab12cd34"), u"12");
  // With false the digits of all runs are joined; the default stops after the first run.
  EXPECT_EQ(ExtractNumbers(u"ab12cd34", false), u"1234");
  EXPECT_EQ(ExtractNumbers(u"abc"), u"");
  // Counts digits, not runs: 1, 2 and 2 make three.
  EXPECT_EQ(CountNumbers(u"a1b22"), 3);
}

// Exact halves go to the even digit, so 0.5 gives 0 and 1.5 gives 2. Decimals are capped at eight,
// and collapse drops them only from whole values: 3 becomes 3, but 2.5 stays 2.50. Magnitudes such
// as 1e19, past the 64-bit range, are written as infinity, NaN as zero, and a negative value that
// rounds to zero loses its sign.
TEST(Conversions, FloatTexts) {
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const struct {
    double r;
    int decs;
    bool collapse;
    const char16_t* s;
  } cases[] = {
      {2.45, 4, false, u"2.4500"},
      {2.45, 1, false, u"2.4"},
      {2.45, 0, false, u"2"},
      {-2.45, 1, false, u"-2.4"},
      {-2.45, 4, false, u"-2.4500"},
      {2.45, 20, false, u"2.45000000"},
      {3, 2, false, u"3.00"},
      {3, 2, true, u"3"},
      {2.5, 2, true, u"2.50"},
      {inf, 2, false, u"\u221E"},
      {-inf, 2, false, u"-\u221E"},
      {1e19, 0, false, u"\u221E"},
      {-1e19, 3, false, u"-\u221E"},
      {nan, 0, false, u"0"},
      {nan, 2, false, u"0.00"},
      {-0.04, 1, false, u"0.0"},
      {0.5, 0, false, u"0"},
      {1.5, 0, false, u"2"},
      {123456789.125, 2, false, u"123456789.12"},
      {9e15, 8, false, u"9000000000000000.00000000"},  // far beyond a 64-bit product: no overflow
      {1.25, -3, false, u"1"},                         // negative decimals count as none
  };
  for (const auto& c : cases) EXPECT_EQ(FloatPrecision(c.r, c.decs, c.collapse), c.s) << c.r << " " << c.decs;

  // The default replaces NaN only; unreadable text still raises, as the x below shows.
  EXPECT_EQ(StrToFloatEx(u"NaN", 1.5), 1.5);
  EXPECT_EQ(StrToFloatEx(u"2.25", 1.5), 2.25);
  EXPECT_EQ(MessageOf([] { StrToFloatEx(u"x", 0); }),
            u"EConvertError: 'x' is not a valid floating point value");
  EXPECT_EQ(FloatToSTrEx(nan, 2.5), u"2.5");
  EXPECT_EQ(FloatToSTrEx(1e20), u"1E20");
}

// Units step by 1000, not 1024, so 1536 bytes are 1.536 KB. The unit is chosen by magnitude, which
// lets -1500 scale like 1500.
TEST(Conversions, FriendlySizesAndCounts) {
  const struct {
    Int64 v;
    const char16_t* s;
  } sizes[] = {{0, u"0 B"},
               {999, u"999 B"},
               {1000, u"1.000 KB"},
               {1536, u"1.536 KB"},
               {1500000, u"1.500 MB"},
               {2500000000, u"2.500 GB"},
               {3000000000000, u"3.000 TB"},
               {4200000000000000, u"4.200 PB"},
               {-1500, u"-1.500 KB"},
               {-999, u"-999 B"}};
  for (const auto& c : sizes) {
    EXPECT_EQ(FriendlySizeName(c.v), c.s) << c.v;
    // Every written size reads back within the three decimals written.
    EXPECT_EQ(InterpretFriendlySize(c.s), c.v) << c.v;
  }
  EXPECT_EQ(FriendlySizeName(2000, u"bps"), u"2.000 Kbps");
  // Halves round to even here too: 1.5 and 2.5 both become 2.
  EXPECT_EQ(FriendlyNumber(1500, 0, u""), u"2 K");
  EXPECT_EQ(FriendlyNumber(2500, 0, u""), u"2 K");
  EXPECT_EQ(FriendlyNumber(2500000000, 1, u" plays"), u"2.5 B plays");
  EXPECT_EQ(FriendlyNumber(12, 0, u"x"), u"12 x");
  // The magnitude of the smallest Int64 cannot be held in an Int64, so it raises instead of
  // wrapping.
  EXPECT_THROW(FriendlySizeName(std::numeric_limits<Int64>::min()), EIntOverflow);
  EXPECT_THROW(FriendlyNumber(std::numeric_limits<Int64>::min()), EIntOverflow);

  // Units are case-sensitive: the small k in the 1.5 k row does not scale, so 1.5 is rounded to 2.
  // Without a unit, 2.5 goes to the even 2.
  const struct {
    const char16_t* s;
    Int64 v;
  } reads[] = {{u"1.500 KB", 1500}, {u"2 M", 2000000}, {u"999 B", 999},
               {u"42", 42},         {u"", 0},          {u"  ", 0},
               {u"1.5 k", 2},       {u"2.5", 2},       {u"1 T", 1000000000000}};
  for (const auto& c : reads) EXPECT_EQ(InterpretFriendlySize(c.s), c.v) << U8(c.s);
  EXPECT_THROW(InterpretFriendlySize(u"lots"), EConvertError);
}

// Results are in days, so 1.5h is 1.5 / 24 = 0.0625 and a bare number is already days. Unit case
// and outer spaces do not matter.
TEST(Conversions, Intervals) {
  const struct {
    const char16_t* s;
    double days;
  } cases[] = {{u"90s", 90.0 / 86400},       {u"1.5h", 0.0625},     {u"2d", 2}, {u"0.5", 0.5},
               {u"250ms", 250 / 86400000.0}, {u" 3m ", 3.0 / 1440}, {u"2D", 2}, {u"10MS", 10 / 86400000.0}};
  for (const auto& c : cases) EXPECT_DOUBLE_EQ(InterpretInterval(c.s), c.days) << U8(c.s);

  const UnicodeString msg = MessageOf([] { InterpretInterval(u" 10x "); });
  // Searching backwards from position 0 can match only at the start, so this checks the beginning
  // of the message and leaves its tail open.
  EXPECT_EQ(msg.rfind(u"EConvertError: Illegal time value! Could not decode 10x ", 0), 0u) << U8(msg);
  EXPECT_THROW(InterpretInterval(u"5ss"), EConvertError);
  EXPECT_DOUBLE_EQ(InterpretInterval(u"  ", 7.0), 7.0);
  EXPECT_DOUBLE_EQ(InterpretInterval(u"1d", 7.0), 1.0);
}

// A unit takes over only above its limit: exactly 1 day is still 24.0h and exactly 30 days still
// 30.0d. A month counts as 30 days, so 365 days give 365 / 30 = 12.2mo.
TEST(Conversions, FriendlyTime) {
  const struct {
    double days;
    const char16_t* s;
  } cases[] = {{400, u"1.1y"},
               {45, u"1.5mo"},
               {2.5, u"2.5d"},
               {0.25, u"6.0h"},
               {1.0 / 48, u"30.0m"},
               {1, u"24.0h"},
               {30, u"30.0d"},
               {365, u"12.2mo"},
               {1.0 / 24, u"60.0m"},
               // a minute or less keeps the minute rule; zero and negative spans read "0.0m"
               {1.0 / 1440, u"1.0m"},
               {1.0 / 2880, u"0.5m"},
               {0, u"0.0m"},
               {-3, u"0.0m"}};
  for (const auto& c : cases) EXPECT_EQ(FriendlyTime(c.days), c.s) << c.days;
}

// The character checks choose the type first: integer, then float, then text with its quotes
// removed. A field that passes a check but does not read, such as 1-2 or a lone point, raises and
// does not fall back to text.
TEST(Conversions, CSVFieldTyping) {
  const Variant i = CSVStrToVar(u"42");
  EXPECT_EQ(i.VarType(), varInt64);
  EXPECT_EQ(i.AsInt64(), 42);
  EXPECT_EQ(CSVStrToVar(u"5000000000").AsInt64(), 5000000000);
  const Variant d = CSVStrToVar(u"4.5");
  EXPECT_EQ(d.VarType(), varDouble);
  EXPECT_EQ(d.AsDouble(), 4.5);
  const Variant t = CSVStrToVar(u"\"abc\"");
  EXPECT_EQ(t.VarType(), varUString);
  EXPECT_EQ(t.AsString(), u"abc");
  EXPECT_EQ(CSVStrToVar(u"plain").AsString(), u"plain");
  EXPECT_EQ(CSVStrToVar(u"").AsString(), u"");
  EXPECT_THROW(CSVStrToVar(u"1-2"), EConvertError);
  EXPECT_THROW(CSVStrToVar(u"."), EConvertError);

  EXPECT_EQ(ClickhouseCSV_StrToVar(u"42").VarType(), varInteger);
  // This reader gives 32-bit integers and raises on larger ones, where CSVStrToVar returns an
  // Int64.
  EXPECT_EQ(MessageOf([] { ClickhouseCSV_StrToVar(u"5000000000"); }),
            u"EConvertError: '5000000000' is not a valid integer value");
  EXPECT_EQ(ClickhouseCSV_StrToVar(u"-0.5").AsDouble(), -0.5);
}

}  // namespace
}  // namespace zp
