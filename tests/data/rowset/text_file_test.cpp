// Local tables: the exact bytes of the text file, loading back (filters, seeks through the .idx files),
// the refusals that keep a file whole, and the header, row and CSV text forms.
#include <atomic>
#include <filesystem>
#include <fstream>
#include <random>

#include "data/rowset/se_index_file.h"
#include "foundation/platform/atomic_file.h"
#include "foundation/strings/date_calc.h"
#include "rowset_fixture.h"

namespace zp::test {
namespace textfile {

std::filesystem::path NewFolder() {
  static std::atomic<int> n{0};
  auto p = std::filesystem::temp_directory_path() / ("localtable_" + std::to_string(n++));
  std::filesystem::remove_all(p);
  std::filesystem::create_directories(p);
  return p;
}

std::string Bytes(const std::filesystem::path& p) {
  std::ifstream f(p, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(f)), {});
}

std::string LE(std::u16string_view s) {
  std::string b;
  for (char16_t c : s) {
    b += static_cast<char>(c & 0xFF);
    b += static_cast<char>(c >> 8);
  }
  return b;
}

void Type(TSERowSet* rs, Int64 x, TFieldType ft) {
  rs->GetFieldDef(x)->FieldType = ft;
}

UnicodeString P(const std::filesystem::path& p) {
  return U(p.string());
}

// The temporary files of saves (names ending in ".tmp") in a folder.
int TempFiles(const std::filesystem::path& dir) {
  int n = 0;
  for (const auto& e : std::filesystem::directory_iterator(dir))
    if (e.path().extension() == ".tmp") ++n;
  return n;
}

void WriteFileBytes(const std::filesystem::path& p, std::string_view bytes) {
  std::ofstream(p, std::ios::binary) << bytes;
}

TEST(RowSetTextFile, SavesTheExactBytesAndLoadsThemBack) {
  const auto dir = NewFolder();
  TSet rs =
      MakeSet({u"id", u"name"}, {{Variant(Int64(1)), Variant(u"a")}, {Variant(Int64(2)), Variant(u" b c ")}});
  Type(rs.get(), 0, ftLargeint);
  Type(rs.get(), 1, ftString);
  rs->SaveToFile(P(dir / "t.tbl"), false);
  EXPECT_EQ(Bytes(dir / "t.tbl"), LE(u"id,25,name,1\n\x01"
                                     u"1\x01"
                                     u"a\n\x01"
                                     u"2\x01 b c \n"));

  TSet back(New<TSERowSet>());
  back->LoadFromFile(P(dir / "t.tbl"));
  ASSERT_EQ(back->GetRowCount(), 2);
  EXPECT_EQ(back->GetHeaderString(), u"id,25,name,1");
  EXPECT_EQ(back->GetValues(0, 1).VarType(), varInt64);  // the last field of a row has no line feed
  EXPECT_EQ(back->GetValues(0, 1).AsInt64(), 2);
  EXPECT_EQ(U8(back->GetValues(1, 1).AsString()), " b c ");  // blanks are kept

  // With an index current the rows are written in index order.
  rs->BuildIndex(u"", u"-id");
  rs->SaveToFile(P(dir / "sorted.tbl"), false);
  TSet sorted(New<TSERowSet>());
  sorted->LoadFromFile(P(dir / "sorted.tbl"));
  EXPECT_EQ(Col(sorted.get(), 0), "2,1");

  // Over a large old table (let go after the save returns) the new one stands whole at once.
  std::filesystem::resize_file(dir / "sorted.tbl", 9 << 20);
  rs->SaveToFile(P(dir / "sorted.tbl"), false);
  EXPECT_EQ(Bytes(dir / "sorted.tbl"), LE(u"id,25,name,1\n\x01"
                                          u"2\x01 b c \n\x01"
                                          u"1\x01"
                                          u"a\n"));
}

TEST(RowSetTextFile, ValuesOfEveryKindSurviveSaveAndLoad) {
  const auto dir = NewFolder();
  const TDateTime stamp = 46040.123456789;  // a time of day with sub-second digits
  TSet rs = MakeSet({u"s", u"n", u"f", u"d", u"zero", u"far", u"ts", u"b", u"early"},
                    {{Variant(u""), Variant::Null(), Variant(2.5), Variant::FromDate(45306.75),
                      Variant::FromDate(0.0), Variant::FromDate(datecalc::EncodeDate(2080, 2, 29)),
                      Variant(stamp), Variant(true), Variant::FromDate(datecalc::EncodeDate(24, 1, 15))}});
  const TFieldType types[] = {ftString, ftInteger,   ftFloat,   ftDateTime, ftDate,
                              ftDate,   ftTimeStamp, ftBoolean, ftDate};
  for (Int64 x = 0; x < 9; ++x) Type(rs.get(), x, types[x]);
  rs->SaveToFile(P(dir / "k.tbl"), false);
  const std::string bytes = Bytes(dir / "k.tbl");
  // Years are written with four digits.
  EXPECT_NE(bytes.find(LE(u"\x01"
                          u"15-1-2024 18:00:00\x01"
                          u"30-12-1899\x01"
                          u"29-2-2080\x01")),
            std::string::npos);
  // Also below the year 1000, which would otherwise read back as a two-digit year (24 -> 2024).
  EXPECT_NE(bytes.find(LE(u"\x01"
                          u"15-1-0024\n")),
            std::string::npos);

  TSet back(New<TSERowSet>());
  back->LoadFromFile(P(dir / "k.tbl"));
  ASSERT_EQ(back->GetRowCount(), 1);
  EXPECT_EQ(back->GetValues(0, 0).AsString(), u"");
  EXPECT_TRUE(back->GetValues(1, 0).IsNull());  // an empty number loads as NULL
  EXPECT_EQ(back->GetValues(2, 0).AsDouble(), 2.5);
  EXPECT_EQ(back->GetValues(3, 0).AsDouble(), 45306.75);
  EXPECT_EQ(back->GetValues(4, 0).AsDouble(), 0.0);
  EXPECT_EQ(back->GetValues(5, 0).AsDouble(), datecalc::EncodeDate(2080, 2, 29));
  EXPECT_EQ(back->GetValues(6, 0).AsDouble(), stamp);  // a time stamp keeps its full precision
  EXPECT_TRUE(back->GetValues(7, 0).AsBoolean());
  EXPECT_EQ(back->GetValues(8, 0).AsDouble(), datecalc::EncodeDate(24, 1, 15));
}

TEST(RowSetTextFile, ReadsTwoDigitYearsAndSkipsAnUnterminatedLastLine) {
  const auto dir = NewFolder();
  std::ofstream(dir / "old.tbl", std::ios::binary)
      << LE(u"d,11,n,3\n\x01"
            u"15-1-24 18:00:00\x01"
            u"7\n\x01"
            u"1-2-99\x01\n\x01"
            u"2-2-99\x01"
            u"9");
  TSet rs(New<TSERowSet>());
  rs->LoadFromFile(P(dir / "old.tbl"));
  ASSERT_EQ(rs->GetRowCount(), 2);
  EXPECT_EQ(rs->GetValues(0, 0).AsDouble(), 45306.75);
  EXPECT_EQ(rs->GetValues(0, 1).AsDouble(), datecalc::EncodeDate(1999, 2, 1));
  EXPECT_TRUE(rs->GetValues(1, 1).IsNull());

  // A row with fewer values than fields loads; saved, its unassigned cells are written empty, and an empty
  // value of a type that has no text form (a blob) or of a Boolean reads back as NULL.
  std::ofstream(dir / "short.tbl", std::ios::binary)
      << LE(u"n,3,b,15,f,5\n\x01"
            u"5\n");
  TSet shortRow(New<TSERowSet>());
  shortRow->LoadFromFile(P(dir / "short.tbl"));
  shortRow->SaveToFile(P(dir / "short2.tbl"), false);
  EXPECT_EQ(Bytes(dir / "short2.tbl"), LE(u"n,3,b,15,f,5\n\x01"
                                          u"5\x01\x01\n"));
  TSet again(New<TSERowSet>());
  again->LoadFromFile(P(dir / "short2.tbl"));
  EXPECT_TRUE(again->GetValues(1, 0).IsNull());
  EXPECT_TRUE(again->GetValues(2, 0).IsNull());  // a Boolean without a value does not come back false
}

TEST(RowSetTextFile, EmptySetsAppendsAndFilters) {
  const auto dir = NewFolder();
  const UnicodeString file = P(dir / "a.tbl");
  TSet empty = MakeSet({u"id"}, {});
  Type(empty.get(), 0, ftInteger);
  empty->SaveToFile(file, false);
  EXPECT_EQ(Bytes(dir / "a.tbl"), LE(u"id,3\n"));
  TSet loaded(New<TSERowSet>());
  loaded->LoadFromFile(file);
  EXPECT_EQ(loaded->GetFieldCount(), 1);
  EXPECT_EQ(loaded->GetRowCount(), 0);

  // Two appending saves: the header once, then the rows of both.
  TSet rows = MakeSet({u"id"}, {{Variant(Integer(1))}, {Variant(Integer(2))}, {Variant(Integer(3))}});
  Type(rows.get(), 0, ftInteger);
  rows->SaveToFile(file, true);
  rows->SaveToFile(file, true);
  EXPECT_EQ(Bytes(dir / "a.tbl"), LE(u"id,3\n\x01"
                                     u"1\n\x01"
                                     u"2\n\x01"
                                     u"3\n\x01"
                                     u"1\n\x01"
                                     u"2\n\x01"
                                     u"3\n"));

  struct Case {
    const char* what;
    TAnonRecFilter filter;
    const char* ids;
  };
  const Case cases[] = {
      {"no filter", nullptr, "1,2,3,1,2,3"},
      {"keep none", [](TSERowSet*, bool& keep, bool&) { keep = false; }, ""},
      {"stop at once", [](TSERowSet*, bool&, bool& stop) { stop = true; }, "1"},
      {"keep odd, stop at the second 2",
       [](TSERowSet* s, bool& keep, bool& stop) {
         const Int64 id = s->GetValues(0, s->GetRowCount() - 1).AsInt64();
         keep = id % 2 == 1;
         stop = id == 2 && s->GetRowCount() > 2;
       },
       "1,3,1"},
  };
  for (const auto& c : cases) {
    TSet rs(New<TSERowSet>());
    rs->LoadFromFile(file, c.filter);
    EXPECT_EQ(Col(rs.get(), 0), c.ids) << c.what;
    EXPECT_EQ(rs->GetRowsAvailable(), rs->GetRowCount()) << c.what;
  }
}

// A load with and without a filter gives the same rows, marks and cursor; a row that cannot be read
// raises what AddRowFromString raises for its line and leaves the rows before it and itself, as far as read.
TEST(RowSetTextFile, LoadsMarkRowsAndStopAtABadRow) {
  const auto dir = NewFolder();
  std::ofstream(dir / "m.tbl", std::ios::binary)
      << LE(u"n,3,s,1\n\x01"
            u"5\x01"
            u"a\n\x01\x01"
            u"b\n\n\x01"
            u"7\n");
  TSet plain(New<TSERowSet>());
  plain->LoadFromFile(P(dir / "m.tbl"));
  TSet filtered(New<TSERowSet>());
  filtered->LoadFromFile(P(dir / "m.tbl"), [](TSERowSet*, bool&, bool&) {});
  ASSERT_EQ(plain->GetRowCount(), 4);
  ASSERT_EQ(filtered->GetRowCount(), 4);
  EXPECT_EQ(plain->Cursor, 3);
  EXPECT_EQ(filtered->Cursor, 3);
  for (Int64 y = 0; y < 4; ++y) {
    const TSERow& a = *plain->GetRowStruct(y);
    const TSERow& b = *filtered->GetRowStruct(y);
    EXPECT_TRUE(a.Added && !a.Deleted) << y;
    EXPECT_EQ(a.Modified, b.Modified) << y;
    EXPECT_TRUE(a.ChangedFields == b.ChangedFields) << y;
    EXPECT_EQ(a.Values, b.Values) << y;
  }
  EXPECT_TRUE(plain->GetValues(0, 1).IsNull());
  EXPECT_FALSE(plain->GetRowStruct(2)->Modified);  // an empty line reads no value

  const struct {
    const char16_t* line;
    const char* message;
  } bad[] = {{u"\x01"
              u"2\x01"
              u"3",
              "does not have field #1"},
             {u"\x01"
              u"x",
              ""}};
  for (const auto& c : bad) {
    std::ofstream(dir / "bad.tbl", std::ios::binary)
        << LE(u"n,3\n\x01"
              u"1\n" +
              std::u16string(c.line) + u"\n\x01" + u"4\n");
    TSet rs(New<TSERowSet>());
    const std::string message = MessageText([&] { rs->LoadFromFile(P(dir / "bad.tbl")); });
    TSet byLine(New<TSERowSet>());
    byLine->DefineFromHeaderString(u"n,3");
    EXPECT_EQ(message, MessageText([&] { byLine->AddRowFromString(c.line); }));
    EXPECT_NE(message.find(c.message), std::string::npos) << message;
    ASSERT_EQ(rs->GetRowCount(), 2) << message;
    EXPECT_EQ(rs->GetRowsAvailable(), 2);
    EXPECT_EQ(rs->Cursor, 1);
    EXPECT_EQ(rs->GetValues(0, 0).AsInt64(), 1);
    EXPECT_EQ(rs->GetRowStruct(1)->Values, byLine->GetRowStruct(0)->Values) << message;
  }
}

TEST(RowSetTextFile, IndexFilesMapKeysToRowPositions) {
  const auto dir = NewFolder();
  const UnicodeString file = P(dir / "i.tbl");
  TSet rs = MakeSet({u"ID", u"name"}, {{Variant(Integer(10)), Variant(u"x")},
                                       {Variant(Integer(20)), Variant(u"yy")},
                                       {Variant(Integer(30)), Variant(u"zzz")}});
  Type(rs.get(), 0, ftInteger);
  Type(rs.get(), 1, ftString);
  rs->Maintain(u"ID");
  rs->SaveToFile(file, false);
  // Three 16-byte pairs; positions count bytes from the start of the file to the row's code 1.
  ASSERT_EQ(Bytes(dir / "i.tbl.id.idx").size(), 48u);
  TOwned<TSEIndexFile> idx(New<TSEIndexFile>());
  idx->Open(P(dir / "i.tbl.id.idx"), false);
  ASSERT_EQ(idx->GetCount(), 3);
  const Int64 header = 2 * 12;  // "ID,3,name,1" and the line feed
  EXPECT_EQ(idx->GetItem(0).Key, 10);
  EXPECT_EQ(idx->GetItem(0).Position, header);
  EXPECT_EQ(idx->GetItem(2).Position, header + 2 * (6 + 7));
  idx->Close();

  TSet from20(New<TSERowSet>());
  from20->LoadFromFile(file, nullptr, u"id", 20);
  EXPECT_EQ(Col(from20.get(), 1), "yy,zzz");
  TSet unknownKey(New<TSERowSet>());
  unknownKey->LoadFromFile(file, nullptr, u"id", 99);  // no pair: read from the start
  EXPECT_EQ(Col(unknownKey.get(), 1), "x,yy,zzz");

  // Appending adds pairs; a key stored twice answers with its first position.
  rs->SaveToFile(file, true);
  idx->Open(P(dir / "i.tbl.id.idx"), false);
  EXPECT_EQ(idx->GetCount(), 6);
  EXPECT_EQ(idx->AddrOf(20), header + 2 * 6);
  EXPECT_EQ(idx->AddrOf(30), idx->GetItem(2).Position);
  EXPECT_EQ(idx->GetItem(3).Position, header + 2 * (6 + 7 + 8));  // the end of the first save
  EXPECT_EQ(idx->AddrOf(5), -1);
  idx->Close();

  TSet rs2(New<TSERowSet>());
  EXPECT_EQ(MessageText([&] { rs2->LoadFromFile(file, nullptr, u"name", 1); }), "Index not found name");
  EXPECT_EQ(MessageText([&] { rs2->LoadFromFile(P(dir / "none.tbl")); }),
            "local table does not exist " + (dir / "none.tbl").string());
}

TEST(RowSetTextFile, RefusedOrFailedSavesLeaveTheOldFilesWhole) {
  const auto dir = NewFolder();
  const UnicodeString file = P(dir / "r.tbl");
  TSet good = MakeSet({u"id", u"v"}, {{Variant(Integer(1)), Variant(u"fine")}});
  Type(good.get(), 0, ftInteger);
  Type(good.get(), 1, ftString);
  good->Maintain(u"id");
  good->SaveToFile(file, false);
  const std::string table = Bytes(dir / "r.tbl"), index = Bytes(dir / "r.tbl.id.idx");

  struct Case {
    const char16_t* value;
    const char* message;
  };
  const Case cases[] = {
      {u"two\nlines",
       "cannot save field v of row 1 to a local table: the value holds a line feed or the field "
       "separator (code 1)"},
      {u"a\x01"
       u"b",
       "cannot save field v of row 1 to a local table: the value holds a line feed or the field "
       "separator (code 1)"},
  };
  for (const auto& c : cases) {
    for (bool append : {false, true}) {
      TSet bad = MakeSet({u"id", u"v"},
                         {{Variant(Integer(2)), Variant(u"ok")}, {Variant(Integer(3)), Variant(c.value)}});
      Type(bad.get(), 0, ftInteger);
      Type(bad.get(), 1, ftString);
      bad->Maintain(u"id");
      EXPECT_EQ(MessageText([&] { bad->SaveToFile(file, append); }), c.message);
      EXPECT_EQ(Bytes(dir / "r.tbl"), table);
      EXPECT_EQ(Bytes(dir / "r.tbl.id.idx"), index);
      EXPECT_EQ(TempFiles(dir), 0);
    }
  }
  TSet badName = MakeSet({u"a,b"}, {});
  EXPECT_NE(MessageText([&] { badName->SaveToFile(file, false); }).find("field name a,b"), std::string::npos);

  // A file that cannot be written (a full disk) leaves both files as they were and no temporary file.
  SetAtomicWriteHook([](std::string_view, size_t) { return false; });
  TSet more = MakeSet({u"id", u"v"}, {{Variant(Integer(4)), Variant(u"new")}});
  Type(more.get(), 0, ftInteger);
  Type(more.get(), 1, ftString);
  more->Maintain(u"id");
  EXPECT_EQ(MessageText([&] { more->SaveToFile(file, true); }),
            "Unable to write \"" + U8(file) + "\": No space left on device");
  SetAtomicWriteHook(nullptr);
  EXPECT_EQ(Bytes(dir / "r.tbl"), table);
  EXPECT_EQ(Bytes(dir / "r.tbl.id.idx"), index);
  EXPECT_EQ(TempFiles(dir), 0);
}

// Two savers of one table: each writes a temporary file of its own, so a save made while another is
// half written (here from inside its first write) neither tears the other's file nor is torn by it; a
// file already named <table>.tmp (another program's) is left alone. The last to finish wins, whole.
TEST(RowSetTextFile, TwoSaversOfOneTableNeverTearEachOther) {
  const auto dir = NewFolder();
  const UnicodeString file = P(dir / "s.tbl");
  WriteFileBytes(dir / "s.tbl.tmp", "someone else's");
  const auto makeSet = [](const char16_t* value, Int64 rows) {
    TSet rs = MakeSet({u"id", u"v"}, {});
    for (Int64 i = 0; i < rows; ++i) {
      rs->AddRow(false);
      rs->MarshalValues(0, rs->Cursor, Variant(Integer(i)));
      rs->MarshalValues(1, rs->Cursor, Variant(value));
    }
    Type(rs.get(), 0, ftInteger);
    Type(rs.get(), 1, ftString);
    rs->Maintain(u"id");
    return rs;
  };
  // Large enough to be written in several blocks.
  TSet first = makeSet(u"the first saver's rows, long enough to fill the blocks", 40000);
  TSet second = makeSet(u"second", 3);
  const std::filesystem::path alone = NewFolder();
  first->SaveToFile(P(alone / "s.tbl"), false);
  const std::string firstBytes = Bytes(alone / "s.tbl"), firstIndex = Bytes(alone / "s.tbl.id.idx");
  second->SaveToFile(P(alone / "t.tbl"), false);
  const std::string secondBytes = Bytes(alone / "t.tbl");

  std::vector<std::string> temps;
  bool inner = false;
  SetAtomicWriteHook([&](std::string_view tmp, size_t offset) {
    if (tmp.find("s.tbl.") == std::string_view::npos || tmp.find(".idx") != std::string_view::npos)
      return true;
    if (offset == 0) temps.emplace_back(tmp);
    if (offset > 0 && !inner) {
      // The first saver is half written: the second saves the whole table now.
      inner = true;
      second->SaveToFile(file, false);
      EXPECT_EQ(Bytes(dir / "s.tbl"), secondBytes);
    }
    return true;
  });
  first->SaveToFile(file, false);
  SetAtomicWriteHook(nullptr);
  EXPECT_TRUE(inner);
  ASSERT_EQ(temps.size(), 2u);
  EXPECT_NE(temps[0], temps[1]);
  EXPECT_EQ(Bytes(dir / "s.tbl"), firstBytes);
  EXPECT_EQ(Bytes(dir / "s.tbl.id.idx"), firstIndex);
  EXPECT_EQ(Bytes(dir / "s.tbl.tmp"), "someone else's");
  EXPECT_EQ(TempFiles(dir), 1);  // only the other program's
}

TEST(RowSetTextFile, HeaderRowAndCsvTexts) {
  struct HeaderCase {
    const char16_t* text;
    const char* fields;  // name:type ...
    const char* error;
  };
  const HeaderCase headers[] = {
      {u"a,1,b,3", "a:1 b:3", nullptr},
      {u"a, 3", "a:3", nullptr},
      {u" a ,25", " a :25", nullptr},
      {u"", "", nullptr},
      {u"a,1,b", "a:1", "List index out of bounds (3)"},
      {u"a,x", "", "'x' is not a valid integer value"},
      {u"a,300", "", "unknown field type code 300 for field a"},
  };
  for (const auto& h : headers) {
    TSet rs(New<TSERowSet>());
    const std::string msg = MessageText([&] { rs->DefineFromHeaderString(h.text); });
    std::string fields;
    for (Int64 x = 0; x < rs->GetFieldCount(); ++x)
      fields +=
          (x ? " " : "") + U8(rs->GetFieldDef(x)->Name) + ":" + std::to_string(rs->GetFieldDef(x)->FieldType);
    EXPECT_EQ(fields, h.fields) << U8(h.text);
    if (h.error)
      EXPECT_NE(msg.find(h.error), std::string::npos) << U8(h.text) << ": " << msg;
    else
      EXPECT_EQ(msg, "<no exception>") << U8(h.text);
  }

  TSet rs(New<TSERowSet>());
  rs->DefineFromHeaderString(u"a,3,b,1");
  rs->AddRowFromString(
      u"\x01"
      u"5\x01"
      u"x y");
  rs->AddRowFromString(
      u"\x01"
      u"6");
  EXPECT_EQ(rs->RowToString(),
            u"\x01"
            u"6\x01");
  rs->First();
  EXPECT_EQ(rs->RowToString(),
            u"\x01"
            u"5\x01"
            u"x y");
  EXPECT_NE(MessageText([&] {
              rs->AddRowFromString(
                  u"\x01"
                  u"1\x01"
                  u"2\x01"
                  u"3");
            }).find("does not have field #2"),
            std::string::npos);
  EXPECT_NE(MessageText([&] {
              rs->AddRowFromString(
                  u"\x01"
                  u"x");
            }),
            "<no exception>");

  TSet csv(New<TSERowSet>());
  csv->FromCSV(u"\"Title\",artist\r\n\"Blue, Door\",\"The \\\"Reds\\\"\"\n", u"ignored");
  ASSERT_EQ(csv->GetFieldCount(), 2);
  EXPECT_EQ(csv->GetFieldDef(0)->Name, u"Title");
  EXPECT_EQ(csv->GetFieldDef(1)->FieldType, ftString);
  ASSERT_EQ(csv->GetRowCount(), 1);
  EXPECT_EQ(csv->GetValues(0, 0).AsString(), u"Blue, Door");
  EXPECT_EQ(csv->GetValues(1, 0).AsString(), u"The \\\"Reds\\\"");
}

// A file larger than the blocks a load reads, with lines of every length across the block edges (one
// longer than a block) and an unterminated last line, loads as the row-by-row load reads it.
TEST(RowSetTextFile, LargeFilesLoadAcrossBlockEdges) {
  const auto dir = NewFolder();
  UnicodeString text = u"id,25,name,1\n";
  std::mt19937 rng(11);
  for (int y = 0; y < 60000; ++y) {
    text += u"\x01" + IntToStr(y) + u"\x01";
    text.append(y == 31000 ? 700000 : rng() % 40, static_cast<WideChar>(u'a' + y % 26));
    text += u"\n";
  }
  text +=
      u"\x01"
      u"99\x01"
      u"tail";
  std::ofstream(dir / "big.tbl", std::ios::binary) << LE(text);
  TSet whole(New<TSERowSet>());
  whole->LoadFromFile(P(dir / "big.tbl"));
  TSet rowByRow(New<TSERowSet>());
  rowByRow->LoadFromFile(P(dir / "big.tbl"), [](TSERowSet*, bool&, bool&) {});
  ASSERT_EQ(whole->GetRowCount(), 60000);
  ASSERT_EQ(rowByRow->GetRowCount(), 60000);
  EXPECT_EQ(whole->Cursor, 59999);
  for (Int64 y = 0; y < 60000; ++y) {
    ASSERT_EQ(whole->GetValues(0, y).AsInt64(), y);
    ASSERT_TRUE(whole->GetRowStruct(y)->Values == rowByRow->GetRowStruct(y)->Values) << y;
  }
  EXPECT_EQ(whole->GetValues(1, 31000).AsString().size(), 700000u);
  // Saved again it gives the same bytes (less the unterminated line), written in blocks with a value
  // longer than a block among them.
  whole->SaveToFile(P(dir / "again.tbl"), false);
  EXPECT_TRUE(Bytes(dir / "again.tbl") == LE(UnicodeStringView(text).substr(0, text.rfind(u'\n') + 1)));

  // A header without a line feed defines the fields and loads no row.
  std::ofstream(dir / "head.tbl", std::ios::binary) << LE(u"id,25,name,1");
  TSet headOnly(New<TSERowSet>());
  headOnly->LoadFromFile(P(dir / "head.tbl"));
  EXPECT_EQ(headOnly->GetHeaderString(), u"id,25,name,1");
  EXPECT_EQ(headOnly->GetRowCount(), 0);
}

// Integer items read the same through the whole-file load and the row-by-row one (a filter), as the
// field type's conversion reads them: signs, leading zeros, hexadecimal forms and the largest values.
TEST(RowSetTextFile, RealItemsAndLinesOfEveryLengthReadAsTheConversionReadsThem) {
  const auto dir = NewFolder();
  const std::vector<UnicodeString> items = {
      u"2.5",    u"+2.5",           u"-0.125", u"1e-400", u"1E+5", u".5", u"", u"0.333333333333333",
      u"1.5E-7", u"123456789012345"};
  // The text cell's length runs through 0..10, so the line feeds fall on every place of the scan.
  UnicodeString text = u"r," + IntToStr(static_cast<Int64>(ftFloat)) + u",s,1\n";
  for (size_t y = 0; y < 33; ++y)
    text += u"\x01" + items[y % items.size()] + u"\x01" + UnicodeString(y % 11, u'a') + u"\n";
  std::ofstream(dir / "r.tbl", std::ios::binary | std::ios::trunc) << LE(text);
  TSet whole(New<TSERowSet>());
  whole->LoadFromFile(P(dir / "r.tbl"));
  TSet rowByRow(New<TSERowSet>());
  rowByRow->LoadFromFile(P(dir / "r.tbl"), [](TSERowSet*, bool&, bool&) {});
  ASSERT_EQ(whole->GetRowCount(), 33);
  ASSERT_EQ(rowByRow->GetRowCount(), 33);
  for (Int64 y = 0; y < 33; ++y) {
    const UnicodeString& item = items[static_cast<size_t>(y) % items.size()];
    const Variant want = StringToFieldValue(item, ftFloat);
    for (TSERowSet* rs : {whole.get(), rowByRow.get()}) {
      const Variant got = rs->GetValues(0, y);
      EXPECT_EQ(got.VarType(), want.VarType()) << U8(item);
      if (!want.IsNull()) {
        EXPECT_EQ(got.AsDouble(), want.AsDouble()) << U8(item);
      }
      EXPECT_EQ(rs->GetValues(1, y).AsString(), UnicodeString(static_cast<size_t>(y) % 11, u'a'));
    }
  }
  // The cells save as FloatToStr writes them.
  whole->SaveToFile(P(dir / "again.tbl"), false);
  const std::string bytes = Bytes(dir / "again.tbl");
  for (const double v : {2.5, -0.125, 1e5, 1.5e-7, 123456789012345.0})
    EXPECT_NE(bytes.find(LE(u"\x01" + FloatToStr(v) + u"\x01")), std::string::npos) << v;
  for (const UnicodeString bad : {u"1,5", u"inf", u"2.5x"}) {
    std::ofstream(dir / "bad.tbl", std::ios::binary | std::ios::trunc)
        << LE(u"r," + IntToStr(static_cast<Int64>(ftFloat)) + u"\n\x01" + bad + u"\n");
    TSet rs(New<TSERowSet>());
    EXPECT_THROW(rs->LoadFromFile(P(dir / "bad.tbl")), EConvertError) << U8(bad);
  }
}

TEST(RowSetTextFile, IntegerItemsReadAsTheConversionReadsThem) {
  const auto dir = NewFolder();
  const std::vector<UnicodeString> items = {u"0",
                                            u"7",
                                            u"-12",
                                            u"007",
                                            u"+5",
                                            u"$1F",
                                            u"0x10",
                                            u"-0x10",
                                            u"999999999999999999",
                                            u"-999999999999999999",
                                            u"9223372036854775807",
                                            u"-9223372036854775808"};
  for (const TFieldType ft : {ftLargeint, ftLongWord, ftInteger}) {
    UnicodeString text = u"n," + IntToStr(static_cast<Int64>(ft)) + u"\n";
    std::vector<UnicodeString> kept;
    for (const auto& item : items) {
      if (ft == ftInteger && item.size() > 9) continue;  // beyond a 32-bit integer
      text += u"\x01" + item + u"\n";
      kept.push_back(item);
    }
    std::ofstream(dir / "n.tbl", std::ios::binary | std::ios::trunc) << LE(text);
    TSet whole(New<TSERowSet>());
    whole->LoadFromFile(P(dir / "n.tbl"));
    TSet rowByRow(New<TSERowSet>());
    rowByRow->LoadFromFile(P(dir / "n.tbl"), [](TSERowSet*, bool&, bool&) {});
    ASSERT_EQ(whole->GetRowCount(), static_cast<Int64>(kept.size()));
    ASSERT_EQ(rowByRow->GetRowCount(), static_cast<Int64>(kept.size()));
    for (size_t y = 0; y < kept.size(); ++y) {
      const Variant want = StringToFieldValue(kept[y], ft);
      const Variant got = whole->GetValues(0, static_cast<Int64>(y));
      EXPECT_EQ(got.VarType(), want.VarType()) << U8(kept[y]);
      EXPECT_EQ(got.AsInt64(), want.AsInt64()) << U8(kept[y]);
      EXPECT_EQ(rowByRow->GetValues(0, static_cast<Int64>(y)).AsInt64(), want.AsInt64()) << U8(kept[y]);
    }
  }

  // Items that are no integer fail in both loads, the rows before the bad one kept.
  for (const UnicodeString bad : {u"12a", u"-", u"1 2", u"99999999999999999999"}) {
    std::ofstream(dir / "bad.tbl", std::ios::binary | std::ios::trunc)
        << LE(u"n,25\n\x01"
              u"1\n\x01" +
              bad + u"\n");
    TSet whole(New<TSERowSet>());
    EXPECT_THROW(whole->LoadFromFile(P(dir / "bad.tbl")), EConvertError) << U8(bad);
    EXPECT_EQ(whole->GetValues(0, 0).AsInt64(), 1);
    TSet rowByRow(New<TSERowSet>());
    EXPECT_THROW(rowByRow->LoadFromFile(P(dir / "bad.tbl"), [](TSERowSet*, bool&, bool&) {}), EConvertError)
        << U8(bad);
  }
}

}  // namespace textfile
}  // namespace zp::test
