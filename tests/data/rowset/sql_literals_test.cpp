// SQL literals: the renderers' rules, their edge cases and hostile inputs, checked as text.
#include <cmath>
#include <iomanip>
#include <limits>
#include <random>
#include <vector>

#include "data/rowset/field_types.h"
#include "data/rowset/sql_literals.h"
#include "foundation/strings/conversions.h"
#include "foundation/strings/date_calc.h"
#include "foundation/strings/encoding.h"
#include "rowset_fixture.h"

namespace zp::test {
namespace {

// Runs tables of typed values through the SQL renderers and compares the produced text with
// literal expectations, first for MySQL, then for ClickHouse and SQL Server. A case carries a type
// code, a value and the expected text; a code of -1 sends the value down the path that uses its
// own type. In the MySQL tables a case is rendered twice, as a returned string and appended to a
// prefix, so the two forms cannot drift apart. The last two tests cover field type mappings and
// the text form of field values, including the way back. The tests share no changing state, just
// this value that was never assigned, so they can run in any order.
const Variant kUnassigned;

// The append form of gss (vT -1: gvs) after a prefix that must stay.
UnicodeString Appended(Integer vT, const Variant& v) {
  UnicodeString out = u"x,";
  if (vT < 0)
    AppendVariantStorage(out, v);
  else
    AppendStorageString(out, vT, v);
  return out;
}

TEST(SqlLiterals, MySQLRules) {
  struct Case {
    Integer vT;  // -1: the value's own type (gvs)
    Variant v;
    const char16_t* expected;
  };
  // The type code decides how a value is written. 45306.75 as a date is 45306 days after
  // 1899-12-30 plus three quarters of a day, so 2024-01-15 18:00:00, while date text is quoted as
  // it stands. Doubles get eight decimals, but numeric text such as 1.5e3 passes through unchanged
  // and text that is no number is quoted. INF and NAN match in capitals: Inf is quoted like other
  // text. CRLF, a lone CR and a lone LF each become one \n.
  const Case cases[] = {
      {-1, Variant::Null(), u"NULL"},
      {varUString, Variant::Null(), u"NULL"},
      {-1, Variant(u" O'Brien\n"), u"'O''Brien'"},
      {-1, Variant(u"   "), u"''"},
      {-1, Variant(u"a\"b\\c\td\r\ne\rf\ng"), u"'a\\\"b\\\\c\\td\\ne\\nf\\ng'"},
      {-1, Variant(true), u"1"},
      {-1, Variant(false), u"0"},
      {-1, Variant(Int64(42)), u"42"},
      {-1, kUnassigned, u""},
      {varDate, Variant(45306.75), u"'2024-01-15 18:00:00'"},
      {varDate, Variant(u"2024-01-15"), u"'2024-01-15'"},
      {varDate, kUnassigned, u"'1899-12-30 00:00:00'"},
      {-1, Variant::FromDate(45306.75), u"'2024-01-15 18:00:00'"},
      {varDouble, Variant(0.1), u"0.10000000"},
      {varSingle, Variant(0.1), u"0.10000000"},
      {varDouble, Variant(123456.123456789), u"123456.12345679"},
      {varDouble, Variant(1.5), u"1.50000000"},
      {varDouble, Variant(-0.125), u"-0.12500000"},
      {varDouble, kUnassigned, u"0.00000000"},
      {varDouble, Variant(u"1.5e3"), u"1.5e3"},
      {varDouble, Variant(u"12abc"), u"'12abc'"},
      {varInt64, Variant(u"INF"), u"0.0"},
      {varInt64, Variant(u"NAN"), u"0.0"},
      {varInt64, Variant(u"Inf"), u"'Inf'"},
      {varInt64, Variant(u"17"), u"17"},
      {varInt64, Variant(3.5), u"3.5"},
  };
  for (const auto& c : cases) {
    const UnicodeString got = c.vT < 0 ? gvs(c.v) : gss(c.vT, c.v);
    EXPECT_EQ(U8(got), U8(c.expected)) << "vT " << c.vT << " value " << U8(VarToStr(c.v));
    EXPECT_EQ(U8(Appended(c.vT, c.v)), "x," + U8(c.expected)) << "vT " << c.vT;
  }
}

TEST(SqlLiterals, HostileInputsStayInsideTheLiteral) {
  struct Case {
    Integer vT;
    Variant v;
    const char16_t* expected;
  };
  // The explicit length of 3 keeps the zero character and the b; built from the pointer alone, the
  // string would end after the a.
  const UnicodeString nul(u"a\0b", 3);
  // A high surrogate without its partner, which is not valid UTF-16 but must pass through
  // unchanged.
  const UnicodeString lone(u"x\xD800y");
  // Backslash and quote must both be escaped: if only the quote were doubled, MySQL would read \'
  // as an escaped quote and the second quote would end the literal. Code 1 is trimmed at the ends
  // like a blank but kept inside. One literal is split in two because \x01a would be read as the
  // single character 0x1A. The value -92233720368.54775807 times 10^8 lies at the edge of a signed
  // 64-bit integer, and 1e20 shows the change to exponent form.
  const Case cases[] = {
      {-1, Variant(u"' or 1=1 --"), u"''' or 1=1 --'"},
      {-1, Variant(u"\\' or 1=1 --"), u"'\\\\'' or 1=1 --'"},
      {-1, Variant(u"\\\""), u"'\\\\\\\"'"},
      {-1, Variant(nul), u"'a\\0b'"},
      {-1,
       Variant(u"\x01"
               u"a\x01"),
       u"'a'"},
      {-1, Variant(u"a\x01z"), u"'a\x01z'"},
      {-1, Variant(lone), u"'x\xD800y'"},
      {varInt64, Variant(u"1 or 1=1"), u"'1 or 1=1'"},
      {varInteger, Variant(u"1; drop table x"), u"'1; drop table x'"},
      {varDouble, Variant(u"1 union select 2"), u"'1 union select 2'"},
      {varDouble, Variant(u"--execute--"), u"'--execute--'"},
      {-1, Variant(u"$#$pass$#$"), u"'$#$pass$#$'"},
      {varDouble, Variant(std::numeric_limits<double>::quiet_NaN()), u"0.00000000"},
      {varDouble, Variant(1e12), u"1000000000000.00000000"},
      {varDouble, Variant(-92233720368.54775807), u"-92233720368.54776001"},
      {varDouble, Variant(1e20), u"1e+20"},
      {varDouble, Variant(-1.2345678901234567e300), u"-1.2345678901234567e+300"},
      {varInteger, Variant(std::numeric_limits<double>::quiet_NaN()), u"0.0"},
  };
  for (const auto& c : cases) {
    const UnicodeString got = c.vT < 0 ? gvs(c.v) : gss(c.vT, c.v);
    // Compares UTF-16 units directly, since a lone surrogate has no valid UTF-8 form to compare.
    EXPECT_EQ(got, UnicodeString(c.expected)) << U8(got);
    EXPECT_EQ(Appended(c.vT, c.v), u"x," + UnicodeString(c.expected)) << U8(got);
  }
  // NaN is written as zero, but an infinity of either sign raises in both forms, also when the
  // type is a date.
  const double inf = std::numeric_limits<double>::infinity();
  EXPECT_THROW(Appended(varDouble, Variant(inf)), ECritical);
  EXPECT_THROW(Appended(-1, Variant(-inf)), ECritical);
  EXPECT_THROW(gss(varDouble, Variant(inf)), ECritical);
  EXPECT_THROW(gss(varSingle, Variant(-inf)), ECritical);
  EXPECT_THROW(gvs(Variant(inf)), ECritical);
  EXPECT_THROW(gss(varDate, Variant(inf)), ECritical);
  // Text that is no boolean raises here, whereas the numeric types quote text they cannot read.
  EXPECT_THROW(gss(varBoolean, Variant(u"perhaps")), Exception);
  EXPECT_THROW(MSgss(varDouble, Variant(inf)), ECritical);
}

// Numbers below 10^7 are written without printf; the text must stay FloatPrecision's to the digit,
// at the edges (ties of the eighth decimal, the bound, signs, tiny values that round to zero) and
// across magnitudes.
TEST(SqlLiterals, SmallNumbersAreWrittenAsFloatPrecisionWritesThem) {
  // 5e-9 is half a unit of the eighth decimal and 4.9e-9 lies just below it. 1e7 - 1e-9 is under
  // the bound yet rounds to 10000000.00000000, so the carry adds a digit. -16777215.5 lies beyond
  // the bound and takes the other path.
  std::vector<double> values = {0.0,
                                -0.0,
                                5e-9,
                                -5e-9,
                                4.9e-9,
                                -4.9e-9,
                                1.5e-8,
                                2.5e-8,
                                0.125,
                                45306.500001,
                                9999999.99999999,
                                -9999999.99999999,
                                9999999.999999995,
                                1e7 - 1e-9,
                                123456.123456785,
                                0.1 + 0.2,
                                8388607.99999999,
                                -16777215.5};
  std::mt19937_64 random(57);
  for (int i = 0; i < 20000; ++i) {
    // The exponent is drawn evenly, not the value, so each of the 16 decades gets about 1250 of
    // the 20000 numbers; an even draw of values would put some nine tenths of them above 10^6.
    const double magnitude = std::pow(10.0, std::uniform_real_distribution<double>(-9.0, 7.0)(random));
    values.push_back((i % 2 ? -1 : 1) * magnitude);
  }
  for (const double d : values) {
    const UnicodeString expected = FloatPrecision(d, 8);
    // Seventeen significant digits identify a double exactly, so a failing value can be copied
    // from the message.
    ASSERT_EQ(U8(gss(varDouble, Variant(d))), U8(expected)) << std::setprecision(17) << d;
    ASSERT_EQ(U8(Appended(varDouble, Variant(d))), "x," + U8(expected)) << std::setprecision(17) << d;
  }
}

TEST(SqlLiterals, LiteralEscapingAgreesWithSQLEscapeApartFromNul) {
  const char16_t alphabet[] = u"ab'\"\\\t\r\n\x01\u20AC ";
  std::mt19937 rng(11);
  for (int k = 0; k < 500; ++k) {
    UnicodeString s;
    const size_t len = rng() % 12;
    // The size counts the terminating zero, and the minus one keeps it out of the draw: NUL is the
    // character on which the two functions may differ.
    for (size_t i = 0; i < len; ++i) s += alphabet[rng() % (sizeof alphabet / sizeof alphabet[0] - 1)];
    ASSERT_EQ(MySQLLiteralEscape(s), SQLEscape(s)) << U8(s);
  }
}

TEST(SqlLiterals, ClickHouseAndRegularExpressions) {
  // With a text type given, NULL becomes an empty literal; without one it stays NULL.
  EXPECT_EQ(U8(gssCH(varUString, Variant::Null())), "''");
  EXPECT_EQ(U8(gvsCH(Variant::Null())), "NULL");
  EXPECT_EQ(U8(gvsCH(Variant(u" it's "))), "'it''s'");
  EXPECT_EQ(U8(gvsCH(Variant(2.5))), "2.50000000");
  EXPECT_EQ(chUniCode(u"a\u00E9\u20AC"), u"a\u00E9\\x{20AC}");
  // Characters beyond the 16-bit range are escaped one surrogate at a time: U+1F600 is the pair
  // D83D, DE00.
  EXPECT_EQ(chUniCode(u"\U0001F600"), u"\\x{D83D}\\x{DE00}");
  // The escape is made first and then quoted, so its backslash is doubled in the literal and the
  // SQL parser hands the expression a single one.
  EXPECT_EQ(U8(chRegEx(Variant(u"x\u20ACy"))), "'x\\\\x{20AC}y'");
  // Unlike gvs, this keeps the blanks at both ends.
  EXPECT_EQ(U8(vartomysqlstorage(u" a'b ")), "' a''b '");
}

TEST(SqlLiterals, SqlServerRules) {
  struct Case {
    Integer vT;
    Variant v;
    const char16_t* expected;
  };
  // Line breaks and NUL leave the literal and are joined on as CHAR(n), and blanks at the ends
  // stay. Dates depend on size: 0.25 is a bare time, 1.5 is one day and twelve hours written
  // 1:12:00:00, and 45306.75 is a full date. Doubles are not padded to eight decimals.
  const Case cases[] = {
      {varUString, Variant(u"it's"), u"'it''s'"},
      {varUString, Variant(u"a\r\nb"), u"'a'+CHAR(13)+CHAR(10)+'b'"},
      {varUString, Variant(u"a\rb\nc"), u"'a'+CHAR(13)+'b'+CHAR(10)+'c'"},
      {varUString, Variant(u" x\\\" "), u"' x\\\\\\\" '"},
      {varUString, Variant::Null(), u"NULL"},
      {varBoolean, Variant(true), u"1"},
      {varInt64, Variant(2.0), u"2"},
      {varInteger, Variant(u"17"), u"17"},
      {varDate, Variant(1.5), u"'1:12:00:00'"},
      {varDate, Variant(0.25), u"'06:00:00'"},
      {varDate, Variant(45306.75), u"'2024-01-15 18:00:00'"},
      {varDouble, Variant(1.5), u"1.5"},
      {varDouble, Variant(std::numeric_limits<double>::quiet_NaN()), u"0.0"},
      {varSmallint, Variant(u"x' or 1=1"), u"'x'' or 1=1'"},
      {varUString, Variant(UnicodeString(u"a\0b", 3)), u"'a'+CHAR(0)+'b'"},
  };
  for (const auto& c : cases) EXPECT_EQ(U8(MSgss(c.vT, c.v)), U8(c.expected)) << U8(VarToStr(c.v));
  EXPECT_EQ(U8(MSgvs(Variant(u"q"))), "'q'");
  // NULL is accepted for text but raises for this integer type.
  EXPECT_THROW(MSgss(varInt64, Variant::Null()), Exception);
  EXPECT_THROW(MSgss(varInteger, Variant(u"1 or 1=1")), Exception);
}

TEST(FieldTypes, Mappings) {
  EXPECT_EQ(VariantToFieldType(Variant(Int64(1))), ftLargeint);
  EXPECT_EQ(VariantToFieldType(Variant(u"x")), ftWideString);
  EXPECT_EQ(VariantToFieldType(Variant::Null()), ftVariant);
  EXPECT_EQ(VariantToFieldType(Variant::FromDate(1)), ftDateTime);
  EXPECT_EQ(VariantToFieldType(Variant(1.0)), ftFloat);
  // The element type decides: an array of bytes is a blob, an array of integers stays an array.
  EXPECT_EQ(VariantToFieldType(Variant::Array({Variant(Byte(1))})), ftBlob);
  EXPECT_EQ(VariantToFieldType(Variant::Array({Variant(1)})), ftArray);
  EXPECT_EQ(MySQLTypeToFieldType(u"  VARCHAR(20) "), ftString);
  EXPECT_EQ(MySQLTypeToFieldType(u"double"), ftUnknown);
  EXPECT_EQ(MySQLTypeToFieldType(u"int unsigned"), ftUnknown);
  EXPECT_EQ(MySQLTypeToFieldType(u"bigfloat"), ftLargeint);
  EXPECT_EQ(MySQLTypeToFieldType(u"tinyint(1)"), ftBoolean);
  EXPECT_EQ(U8(FieldTypeToMYSQLType(ftString, 40)), "varchar(40)");
  EXPECT_EQ(U8(FieldTypeToMYSQLType(ftSmallint)), "tinyint");
  // A type without a MySQL name yields this text instead of an exception, while StringToFieldType
  // raises for a name it does not know.
  EXPECT_EQ(U8(FieldTypeToMYSQLType(ftBlob)), "UNKNOWN TYPE");
  EXPECT_EQ(StringToFieldType(u"BigInt"), ftLargeint);
  EXPECT_EQ(MessageText([] { StringToFieldType(u"Money"); }),
            "unimplemented stringToFieldType (money) in unit StorageEngineTypes");
  EXPECT_EQ(FieldClassToRSFieldType(TDateTimeField), ftDateTime);
  EXPECT_EQ(MessageText([] { FieldClassToRSFieldType(TOtherField, u"TBlobField"); }),
            "unhandled field class TBlobField");
}

TEST(FieldTypes, FileValueTextRoundTrips) {
  const TDateTime when = datecalc::EncodeDateTime(2024, 1, 15, 10, 5, 0, 0);
  EXPECT_EQ(U8(FieldValuetoString(Variant::FromDate(when), ftDateTime)), "15-1-2024 10:05:00");
  // A date without a time of day is written without the time part.
  EXPECT_EQ(U8(FieldValuetoString(Variant::FromDate(45306.0), ftDateTime)), "15-1-2024");
  struct Case {
    Variant v;
    TFieldType ft;
  };
  // Day 0.0 is 1899-12-30 and -36522.0 is 1800-01-01, so dates on and before the zero day must
  // survive too.
  const Case cases[] = {
      {Variant::FromDate(when), ftDateTime},
      {Variant::FromDate(0.0), ftDateTime},
      {Variant::FromDate(-36522.0), ftDate},
      {Variant(Int64(1) << 40), ftLargeint},
      {Variant(Integer(-7)), ftInteger},
      {Variant(2.25), ftFloat},
      {Variant(45302.123456789), ftTimeStamp},
      {Variant(true), ftBoolean},
      {Variant(u"text"), ftString},
  };
  for (const auto& c : cases) {
    const Variant back = StringToFieldValue(FieldValuetoString(c.v, c.ft), c.ft);
    // Compared as text, so a difference that VarToStr does not show would pass.
    EXPECT_EQ(VarToStr(back), VarToStr(c.v)) << U8(FieldValuetoString(c.v, c.ft));
  }
  // The day comes first and a two-digit year is completed: 5-3-24 is 5 March 2024.
  EXPECT_EQ(StringToFieldValue(u"5-3-24", ftDate).AsDouble(), datecalc::EncodeDate(2024, 3, 5));
  EXPECT_TRUE(StringToFieldValue(u"", ftInteger).IsNull());
  EXPECT_TRUE(StringToFieldValue(u"", ftDateTime).IsNull());
  EXPECT_TRUE(FieldValuetoString(Variant::Null(), ftFloat).empty());
  EXPECT_THROW(StringToFieldValue(u"12x", ftInteger), Exception);
  // A day the month does not have raises; it does not roll over into March.
  EXPECT_THROW(StringToFieldValue(u"31-2-2024", ftDate), Exception);
  EXPECT_EQ(MessageText([] { StringToFieldValue(u"maybe", ftBoolean); }),
            "Unable to converts string \"maybe\" to boolean");
  EXPECT_EQ(MessageText([] { StringToFieldValue(u"x", ftBlob); }), "unsupported type");
}

}  // namespace
}  // namespace zp::test
