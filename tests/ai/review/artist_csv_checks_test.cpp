// The strict checks over byte files the tests write: every malformed form gives its exact error text,
// and well-formed files pass.
#include <gtest/gtest.h>

#include "ai/review/artist_csv_checks.h"
#include "foundation/base/utf.h"
#include "support/test_env.h"

namespace zp {
namespace {

namespace fs = std::filesystem;

// Puts exact bytes into a real file in a temporary folder and returns its path, since the file
// checks take paths and not text. The tests climb from bytes to single lines, names, whole source
// files, completed files compared with their source, and loaded rows compared with each other.
// Most are tables in which a null error means the input must pass and a text must match exactly,
// so rewording a message in the checks breaks them.
UnicodeString Write(const std::string& bytes, const std::string& name = "f.csv") {
  const fs::path p = test::MakeTempDir("csv") / name;
  test::WriteFileBytes(p, bytes);
  return test::PathText(p);
}

// Offsets count from 0, include a byte-order mark and name the lead byte of the bad sequence: in
// "abcdefghij\xE2\x82" the cut-off sequence starts at byte 10. E0 9F and F0 8F are overlong forms,
// ED A0 starts a surrogate, and F4 90 lies just above U+10FFFF, while F4 8F BF BF is the last code
// point and passes.
TEST(StrictUTF8, FileBytes) {
  struct Case {
    std::string Bytes;
    const char16_t* Error;  // nullptr: passes
  } cases[] = {
      {"", nullptr},
      {"\xEF\xBB\xBF\"a\"\n", nullptr},
      {"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x8E\xA4 \xF4\x8F\xBF\xBF", nullptr},
      {"ab\xED\xA0\x80", u"invalid UTF-8 surrogate sequence at byte 2"},
      {"\xC0\x80", u"invalid UTF-8 leading byte at byte 0"},
      {"abcdefghij\xE2\x82", u"invalid UTF-8 three-byte sequence at byte 10"},
      {"\xE0\x9F\x80", u"invalid UTF-8 three-byte sequence at byte 0"},
      {"x\xC3", u"invalid UTF-8 two-byte sequence at byte 1"},
      {"\xF0\x8F\xBF\xBF", u"invalid UTF-8 four-byte sequence at byte 0"},
      {"\xF4\x90\x80\x80", u"invalid UTF-8 sequence above U+10FFFF at byte 0"},
      {"\xF5\x80\x80\x80", u"invalid UTF-8 leading byte at byte 0"},
      {"\xEF\xBB\xBF\x80", u"invalid UTF-8 leading byte at byte 3"},
  };
  for (const auto& c : cases) {
    UnicodeString error;
    const bool ok = IsStrictUTF8File(Write(c.Bytes), error);
    EXPECT_EQ(ok, c.Error == nullptr) << c.Bytes;
    // The text is compared only for failing cases; what a passing check leaves in error is not
    // tested.
    if (c.Error) EXPECT_EQ(error, c.Error) << c.Bytes;
  }
  UnicodeString error;
  EXPECT_FALSE(IsStrictUTF8File(u"/nonexistent/dir/f.csv", error));
  // Only the start is compared, since the rest describes the system's failure and can vary. A
  // search with rfind from position 0 is a prefix test.
  EXPECT_EQ(error.rfind(u"could not read UTF-8 bytes: ", 0), 0u) << StringToUTF8(error);
}

// Positions here count from 1 in UTF-16 units, unlike the byte offsets: in "a", "b" the blank
// after the comma is the fifth character. A blank outside the quotes is an error, a doubled quote
// inside them stands for one, and "" is a valid empty field.
TEST(StrictCSVLine, Parse) {
  struct Case {
    const char16_t* Line;
    std::vector<UnicodeString> Fields;
    const char16_t* Error;
  } cases[] = {
      {u"\"a\",\"b\"\"c\",\"\"", {u"a", u"b\"c", u""}, nullptr},
      {u"\"x,y\"", {u"x,y"}, nullptr},
      {u"", {}, u"empty CSV line"},
      {u"\"a\", \"b\"", {}, u"expected an opening quote at UTF-16 character 5"},
      {u"\"a\"x", {}, u"expected a comma after a quoted field at UTF-16 character 4"},
      {u"\"a\",", {}, u"CSV line ends immediately after a comma"},
      {u"\"abc", {}, u"unterminated quoted CSV field"},
      {u"a", {}, u"expected an opening quote at UTF-16 character 1"},
  };
  for (const auto& c : cases) {
    std::vector<UnicodeString> fields;
    UnicodeString error;
    const bool ok = ParseStrictQuotedCSVLine(c.Line, fields, error);
    EXPECT_EQ(ok, c.Error == nullptr) << StringToUTF8(c.Line);
    if (c.Error) {
      EXPECT_EQ(error, c.Error) << StringToUTF8(c.Line);
    } else {
      // Fields are compared only after success; their content after a failure is left open.
      EXPECT_EQ(fields, c.Fields);
    }
  }
}

// The bar separates several artists, and each part must be non-empty and without blanks at its
// ends. "A | B" therefore fails although "Queen|David Bowie" with its inner blank passes. Control
// characters and U+FFFD are refused anywhere.
TEST(StrictCSVNames, VerifiedNames) {
  struct Case {
    const char16_t* Text;
    bool Valid;
  } cases[] = {
      {u"Queen", true},    {u"Queen|David Bowie", true},
      {u"", false},        {u"Queen ", false},
      {u" Queen", false},  {u"Que\ten", false},
      {u"A | B", false},   {u"A||B", false},
      {u"|A", false},      {u"A|", false},
      {u"A\xFFFD", false}, {u"A\x7F", false},
  };
  for (const auto& c : cases) EXPECT_EQ(IsValidVerifiedArtistList(c.Text), c.Valid) << StringToUTF8(c.Text);
}

// This header is 29 bytes long with its line end, which the byte offsets expected further down
// depend on.
const std::string kHeader3 = "\"artistid\",\"name\",\"verified\"\n";
const std::string kHeader4 = "\"artistid\",\"name\",\"verified\",\"verified_name\"\n";

std::string SourceRows(int n) {
  std::string s = kHeader3;
  for (int i = 1; i <= n; ++i)
    s += "\"" + std::to_string(i) + "\",\"Artist " + std::to_string(i) + "\",\"0\"\n";
  return s;
}
// The added "x" goes into the name column only, so that row differs from SourceRows while its
// verified_name stays valid. Rows count from 1, so the default 0 changes none.
std::string CompletedRows(int n, int changedRow = 0) {
  std::string s = kHeader4;
  for (int i = 1; i <= n; ++i)
    s += "\"" + std::to_string(i) + "\",\"Artist " + std::to_string(i) + (i == changedRow ? "x" : "") +
         "\",\"0\",\"Artist " + std::to_string(i) + "\"\n";
  return s;
}

// A completed file with four columns is also accepted as a source, which lets a finished chunk be
// run again. Data rows count from 1 after the header, and a line break inside quotes ends the row,
// leaving an unterminated field. The surrogate case gives a byte error and no row error, as the
// bytes are checked before the rows: 29 header bytes and the 5 of "1"," put it at byte 34.
TEST(StrictCSVFiles, SourceFiles) {
  struct Case {
    std::string Bytes;
    const char16_t* Error;
  } cases[] = {
      {SourceRows(3), nullptr},
      {"\xEF\xBB\xBF" + SourceRows(2), nullptr},
      {"\"artistid\",\"name\",\"verified\"\r\n\"1\",\"A\",\"0\"\r\n", nullptr},
      {CompletedRows(2), nullptr},
      {kHeader3, u"CSV has no artist rows"},
      {"\"artistid\",\"Name\",\"verified\"\n\"1\",\"A\",\"0\"\n",
       u"expected header \"artistid\",\"name\",\"verified\" or "
       u"\"artistid\",\"name\",\"verified\",\"verified_name\""},
      {"artistid,name\n\"1\"\n", u"invalid CSV header: expected an opening quote at UTF-16 character 1"},
      {kHeader3 + "\"1\",\"A\",\"0\"\n\n\"2\",\"B\",\"0\"\n", u"invalid source CSV row 2: empty CSV line"},
      {kHeader3 + "\"1\",\"Line\nbreak\",\"0\"\n",
       u"invalid source CSV row 1: unterminated quoted CSV field"},
      {kHeader3 + "\"1\", \"A\",\"0\"\n",
       u"invalid source CSV row 1: expected an opening quote at UTF-16 character 5"},
      {kHeader3 + "\"1\",\"A\"\n", u"source CSV row 1 has 2 fields, expected 3"},
      {kHeader3 + "\"1\",\"A\xEF\xBF\xBD\",\"0\"\n", u"U+FFFD replacement character in source row 1"},
      {kHeader3 + "\"1\",\"\xED\xA0\x80\",\"0\"\n", u"invalid UTF-8 surrogate sequence at byte 34"},
  };
  for (const auto& c : cases) {
    UnicodeString error;
    TCSVLinesPtr lines = ValidateOriginalCSV(Write(c.Bytes), error);
    // A null result is the failure signal, so it has to agree with the expected error in both
    // directions.
    EXPECT_EQ(lines != nullptr, c.Error == nullptr) << c.Bytes;
    if (c.Error) EXPECT_EQ(error, c.Error) << c.Bytes;
  }
  // The byte-order mark is skipped for the lines too: the header is the first line, unchanged.
  UnicodeString error;
  TCSVLinesPtr lines = ValidateOriginalCSV(Write("\xEF\xBB\xBF" + SourceRows(1)), error);
  ASSERT_TRUE(lines);
  // The text is rebuilt with CR LF after each line although the file had LF, so it is not a byte
  // copy of the file.
  EXPECT_EQ(CSVLinesText(*lines), u"\"artistid\",\"name\",\"verified\"\r\n\"1\",\"Artist 1\",\"0\"\r\n");
}

TEST(StrictCSVFiles, CompletedFilesAgainstTheirSource) {
  UnicodeString error;
  TCSVLinesPtr source = ValidateOriginalCSV(Write(SourceRows(8)), error);
  ASSERT_TRUE(source) << StringToUTF8(error);
  // The shared start of a row is 19 characters long, so after the three of "A" the stray x stands
  // at character 23.
  const std::string row1 = "\"1\",\"Artist 1\",\"0\",";
  // Without a source only the file's own form is checked, so seven rows pass there but fail
  // against the eight of the source. The row that was changed is named by its number.
  struct Case {
    std::string Bytes;
    bool WithSource;
    const char16_t* Error;
  } cases[] = {
      {CompletedRows(8), true, nullptr},
      {CompletedRows(8, 7), true, u"completed CSV changed source columns on row 7"},
      {CompletedRows(7), true, u"completed CSV row count does not match the source"},
      {CompletedRows(7), false, nullptr},
      {SourceRows(8), true, u"expected header \"artistid\",\"name\",\"verified\",\"verified_name\""},
      {kHeader4 + row1 + "\"Artist 1 \"\n", false, u"completed CSV row 1 has an invalid verified_name"},
      {kHeader4 + row1 + "\"Art\tist\"\n", false, u"completed CSV row 1 has an invalid verified_name"},
      {kHeader4 + row1 + "\"A\xEF\xBF\xBD\"\n", false, u"U+FFFD replacement character in completed row 1"},
      {kHeader4 + "\"1\",\"Artist 1\",\"0\"\n", false, u"completed CSV row 1 has 3 fields, expected 4"},
      {kHeader4 + row1 + "\"A\"x\n", false,
       u"invalid completed CSV row 1: expected a comma after a quoted field at UTF-16 character 23"},
  };
  for (const auto& c : cases) {
    // The variable is shared by all cases, so it is cleared to keep an earlier message from
    // satisfying a later comparison.
    error.clear();
    const bool ok = ValidateCompletedCSV(Write(c.Bytes), c.WithSource ? source.get() : nullptr, error);
    EXPECT_EQ(ok, c.Error == nullptr) << c.Bytes;
    if (c.Error) EXPECT_EQ(error, c.Error) << c.Bytes;
  }
}

TEST(StrictCSVFiles, LoadingRowsAndMappings) {
  const UnicodeString file =
      Write(kHeader4 + "\"5\",\"Queen\",\"0\",\"Queen\"\n\"6\",\"queen\",\"0\",\"Queen|Bowie\"\n");
  TArtistCSVApplyRows rows;
  UnicodeString error;
  // The rows keep their file and row number besides the names, so that a later message can point
  // to where a name came from.
  ASSERT_TRUE(LoadCompletedArtistCSV(file, nullptr, rows, error)) << StringToUTF8(error);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[1].ArtistID, 6);
  EXPECT_EQ(rows[1].SourceName, u"queen");
  EXPECT_EQ(rows[1].VerifiedName, u"Queen|Bowie");
  EXPECT_EQ(rows[1].SourceFile, file);
  EXPECT_EQ(rows[1].RowNumber, 2);
  // Source names spelled in two letter cases may map differently.
  EXPECT_TRUE(ValidateArtistMappings(rows, error));

  struct Case {
    std::string Row;
    const char16_t* Error;
  } bad[] = {
      {"\"0\",\"A\",\"0\",\"A\"", u"completed CSV row 1 has an invalid artistid"},
      {"\"x\",\"A\",\"0\",\"A\"", u"completed CSV row 1 has an invalid artistid"},
      {"\"3\",\"\",\"0\",\"A\"", u"completed CSV row 1 has an empty source artist name"},
  };
  for (const auto& c : bad) {
    // One row is put in beforehand to show that a failed load empties the list and leaves no stale
    // rows to be applied.
    rows.assign(1, {});
    EXPECT_FALSE(LoadCompletedArtistCSV(Write(kHeader4 + c.Row + "\n"), nullptr, rows, error));
    EXPECT_EQ(error, c.Error);
    EXPECT_TRUE(rows.empty());
  }

  // One source name whose verified names differ only in letter case conflicts.
  TArtistCSVApplyRows conflict = {
      {1, u"Abba", u"ABBA", u"f", 1}, {2, u"Abba", u"Abba ", u"f", 2}, {3, u"Abba", u"abba", u"f", 3}};
  // Names are trimmed before they are compared, as the message shows "Abba" for "Abba ", and
  // letter case counts. The first differing pair is reported, so the third row does not appear in
  // the message.
  EXPECT_FALSE(ValidateArtistMappings(conflict, error));
  EXPECT_EQ(error, u"source artist \"Abba\" maps to conflicting verified names \"ABBA\" and \"Abba\"");
  // With no rows there is nothing to conflict, and the check passes.
  EXPECT_TRUE(ValidateArtistMappings({}, error));
}

}  // namespace
}  // namespace zp
