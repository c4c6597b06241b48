// CSV: splitting lines, reading files (the import conventions and RFC 4180 files) and writing row sets.
#include <fstream>

#include "data/rowset/csv.h"
#include "foundation/base/sysutils.h"
#include "rowset_fixture.h"

namespace zp::test {
namespace {

std::string TempPath(const char* name) {
  const char* tmp = std::getenv("TMPDIR");
  return std::string(tmp ? tmp : "/tmp") + "/" + name;
}

void WriteBytes(const std::string& path, const std::string& bytes) {
  std::ofstream f(path, std::ios::binary);
  f << bytes;
}

std::string ReadBytes(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), {});
}

TSet ReadLines(std::initializer_list<const char16_t*> lines, WideChar quote = u'"') {
  TOwned<TStringList> sl(New<TStringList>());
  for (const auto* l : lines) sl->Add(l);
  return TSet(CSVStrToRowSetO(sl.get(), quote));
}

TEST(Csv, SplittingLines) {
  struct Case {
    const char16_t* line;
    std::vector<UnicodeString> fields;
  };
  const Case cases[] = {
      {u"x,y,", {u"x", u"y"}},
      {u",y", {u"", u"y"}},
      {u"a,,b", {u"a", u"", u"b"}},
      {u"Ann,\"Oslo, N\"", {u"Ann", u"\"Oslo, N\""}},
      {u"\"a\\\"b\"", {u"\"a\"b\""}},              // backslash escape inside quotes
      {u"\"a\"\"b\"", {u"\"a\"b\""}},              // doubled quote collapses to one
      {u"\"\"\"\",z", {u"\"\"\"", u"z"}},          // a field holding one quote
      {u"\"\",z", {u"\"\"", u"z"}},                // an empty quoted field
      {u"\"ab\"cd,e", {u"\"ab\"cd", u"e"}},        // text after the closing quote stays
      {u"\"ab\"c\"d,e", {u"\"ab\"c\"d", u"e"}},    // a quote after the closing one is plain text
      {u"a\\b\"c,d\",e", {u"a\\b\"c,d\"", u"e"}},  // a backslash outside quotes stays
      {u"\"a,b\\", {u"\"a,b"}},                    // an unclosed quote runs to the end; a last backslash goes
      {u"\"a\\,b\",c", {u"\"a,b\"", u"c"}},        // an escaped comma inside quotes
  };
  for (const auto& c : cases) EXPECT_EQ(CSVSplitLine(c.line, u'"'), c.fields) << U8(c.line);
  // Another quote character: doubled quotes are not collapsed.
  EXPECT_EQ(CSVSplitLine(u"'a''b'", u'\''), (std::vector<UnicodeString>{u"'a''b'"}));
}

TEST(Csv, ReadingLinesIntoTextColumns) {
  auto rs = ReadLines({u"name,\"city\"", u"", u"Ann,\"Oslo, N\"", u"Bob,Rome"});
  ASSERT_EQ(rs->GetFieldCount(), 2);
  EXPECT_EQ(U8(rs->GetFieldDef(1)->Name), "city");
  EXPECT_EQ(rs->GetFieldDef(1)->FieldType, ftString);
  EXPECT_EQ(Col(rs.get(), 0), "Ann,Bob");
  EXPECT_EQ(U8(VarToStr(rs->GetValues(1, 0))), "Oslo, N");
  EXPECT_EQ(U8(VarToStr(rs->GetValues(1, 1))), "Rome");
  EXPECT_TRUE(rs->GetValues(1, 1).IsText());

  auto q = ReadLines({u"v", u"\"a\\\"b\"", u"\"a\"\"b\""});
  EXPECT_EQ(U8(VarToStr(q->GetValues(0, 0))), "a\"b");
  EXPECT_EQ(U8(VarToStr(q->GetValues(0, 1))), "a\"b");

  // Short lines keep a new row's cells; long lines keep the fields that fit.
  auto ragged = ReadLines({u"a,b", u"1", u"1,2,3"});
  EXPECT_TRUE(ragged->GetValues(1, 0).IsEmpty());
  EXPECT_EQ(Col(ragged.get(), 1), ",2");
  // Rows carry the marks of an added row with its stored fields changed; the cursor is on the last row.
  EXPECT_EQ(ragged->Cursor, 1);
  for (Int64 y : {0, 1}) {
    const TSERow* row = ragged->GetRowStruct(y);
    EXPECT_TRUE(row->Added && row->Modified && !row->Deleted) << y;
    EXPECT_TRUE(row->ChangedFields.GetFlag(0)) << y;
    EXPECT_EQ(row->ChangedFields.GetFlag(1), y == 1) << y;
  }

  EXPECT_EQ(MessageText([] { ReadLines({u"", u""}); }), "no header in csv ");
}

TEST(Csv, ReadingAnRfc4180FileWithBomAndCrLf) {
  const std::string path = TempPath("rfc.csv");
  WriteBytes(path,
             "\xEF\xBB\xBFid,title,note\r\n"
             "1,\"Hello, World\",\"She said \"\"hi\"\"\"\r\n"
             "\r\n"
             "2,Caf\xC3\xA9,\r\n");
  TSet rs(CSVToRowSetO(U(path), u'"'));
  ASSERT_EQ(rs->GetFieldCount(), 3);
  EXPECT_EQ(U8(rs->GetFieldDef(0)->Name), "id");
  ASSERT_EQ(rs->GetRowCount(), 2);
  EXPECT_EQ(U8(VarToStr(rs->GetValues(1, 0))), "Hello, World");
  EXPECT_EQ(U8(VarToStr(rs->GetValues(2, 0))), "She said \"hi\"");
  EXPECT_EQ(U8(VarToStr(rs->GetValues(1, 1))), "Caf\xC3\xA9");
  EXPECT_THROW(CSVToRowSet(U(TempPath("missing.csv")), u'"'), Exception);
}

// Every encoding and line ending the string list reads gives the same rows from a file.
TEST(Csv, FilesReadAsTheStringListReadsThem) {
  const struct {
    const char* name;
    std::string bytes;
  } files[] = {
      {"lf", "k,v\nA,\xC3\xA9\n\nB,\"x, y\"\n"},
      {"cr", "k,v\rA,\xC3\xA9\r\rB,\"x, y\""},
      {"crlf with bom", "\xEF\xBB\xBFk,v\r\nA,\xC3\xA9\r\n\r\nB,\"x, y\"\r\n"},
      {"utf-16le", std::string("\xFF\xFEk\0,\0v\0\n\0A\0,\0\xE9\0\n\0B\0,\0\"\0x\0,\0 \0y\0\"\0", 34)},
  };
  for (const auto& f : files) {
    SCOPED_TRACE(f.name);
    const std::string path = TempPath("enc.csv");
    WriteBytes(path, f.bytes);
    TSet rs(CSVToRowSetO(U(path), u'"'));
    ASSERT_EQ(rs->GetFieldCount(), 2);
    EXPECT_EQ(U8(rs->GetFieldDef(1)->Name), "v");
    EXPECT_EQ(Col(rs.get(), 0), "A,B");
    EXPECT_EQ(U8(VarToStr(rs->GetValues(1, 0))), "\xC3\xA9");
    EXPECT_EQ(U8(VarToStr(rs->GetValues(1, 1))), "x, y");
    EXPECT_EQ(rs->Cursor, 1);
  }
}

// A file larger than the blocks it is read in, with line ends of every kind across the block edges and
// one line longer than a block, reads as the string list of the same lines reads.
TEST(Csv, LargeFilesReadAcrossBlockEdges) {
  std::string bytes = "id,text\n";
  TOwned<TStringList> lines(New<TStringList>());
  lines->Add(u"id,text");
  const char* ends[] = {"\n", "\r\n", "\r", "\n\n"};
  for (int i = 0; i < 40000; ++i) {
    const std::string text = i == 20000
                                 ? std::string(1500000, 'x')
                                 : std::string(static_cast<size_t>(i % 57), static_cast<char>('a' + i % 26));
    const std::string line = std::to_string(i) + ",\"" + text + "\"";
    bytes += line + ends[i % 4];
    lines->Add(U(line));
  }
  bytes += "40000,last";  // no line end
  lines->Add(u"40000,last");
  const std::string path = TempPath("csv_blocks.csv");
  WriteBytes(path, bytes);
  TSet fromFile(CSVToRowSetO(U(path), u'"'));
  TSet fromLines(CSVStrToRowSetO(lines.get(), u'"'));
  ASSERT_EQ(fromFile->GetRowCount(), 40001);
  ASSERT_EQ(fromLines->GetRowCount(), 40001);
  for (Int64 y = 0; y < 40001; ++y)
    ASSERT_TRUE(fromFile->GetRowStruct(y)->Values == fromLines->GetRowStruct(y)->Values) << y;
  EXPECT_EQ(fromFile->GetValues(1, 20000).AsString().size(), 1500000u);
  EXPECT_EQ(fromFile->Cursor, fromLines->Cursor);
}

TEST(Csv, WritingAndReadingBack) {
  auto rs = MakeSet({u"id", u"title"}, {{5, u"O'Neil"}, {Variant::Null(), u" a\\b\tc "}});
  const std::string path = TempPath("out/dir/set.csv");
  RowSetToCSV(rs.get(), U(path));
  EXPECT_EQ(ReadBytes(path), "'id','title'\n5,'O''Neil'\nNULL,'a\\\\b\\tc'\n");

  TSet back(CSVToRowSetO(U(path), u'\''));
  EXPECT_EQ(U8(back->GetFieldDef(0)->Name), "id");
  EXPECT_EQ(U8(back->GetFieldDef(1)->Name), "title");
  EXPECT_EQ(U8(VarToStr(back->GetValues(1, 0))), "O''Neil");  // SQL escapes stay in the text
}

}  // namespace
}  // namespace zp::test
