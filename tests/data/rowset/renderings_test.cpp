// Renderings of a row set: the exact SQL, JSON, HTML and text forms, and the statement list.
#include "data/rowset/storage_engine_types.h"
#include "foundation/formats/json.h"
#include "foundation/strings/string_parse.h"
#include "rowset_fixture.h"

namespace zp::test {
namespace renderings {

TEST(RowSetRenderings, SqlValueLists) {
  TSet rs = MakeSet({u"id", u"name", u"at"}, {{Variant(Integer(5)), Variant(u"it's"), Variant(45306.75)},
                                              {Variant(Integer(6)), Variant::Null(), Variant(45307.0)},
                                              {Variant(Integer(7)), Variant(u"x"), Variant::Null()}});
  // The type decides the MySQL form: 45306.75 becomes a quoted date and time, its .75 of a day
  // being 18:00. The SQL Server form keeps the number, with eight decimals.
  rs->GetFieldDef(2)->FieldType = ftDateTime;
  struct Case {
    const char* what;
    UnicodeString got;
    const char16_t* expected;
  };
  // A range is cut at the last row, so 1 to 5 of three rows gives rows 1 and 2, and a range whose
  // end lies before its start gives an empty text. In the table statement a blank name becomes FLD
  // and its position, here FLD1; blanks, dashes and slashes turn into underscores, and a backtick
  // is doubled. The Windows-1252 case undoes one of the two misreadings, so seven characters
  // between x and y become three.
  const Case cases[] = {
      {"row 0", rs->RowToMYSQLValues(Int64(0)), u"(5,'it''s','2024-01-15 18:00:00')"},
      {"row 0 from value 1", rs->RowToMYSQLValues(Int64(0), 1), u"('it''s','2024-01-15 18:00:00')"},
      {"rows 1 and 2 of 1..5", rs->ToMYSQLValues(1, 5), u"(6,NULL,'2024-01-16 00:00:00'),(7,'x',NULL)"},
      {"empty range", rs->ToMYSQLValues(3, 2), u""},
      {"SQL Server values", rs->RowToMSSQLValues(Int64(0)), u"(5,'it''s',45306.75000000)"},
      {"import", MakeSet({u"a"}, {{Variant(Integer(1))}, {Variant(u"b")}})->ToMYSQLImport(u"t"),
       u"insert into t values (1),('b');"},
      {"SQL Server import",
       MakeSet({u"a", u"b"}, {{Variant(Integer(1)), Variant(u"c")}})->ToMSSQLImport(u"t"),
       u"insert into t (a,b) values (1,'c');"},
      {"create table", MakeSet({u"my field", u"", u"a-b/c`d"}, {})->ToMYSQLCreateTable(u"t"),
       u"create table t (`my_field` varchar(255) CHARACTER SET utf8 COLLATE utf8_unicode_ci,`FLD1` "
       u"varchar(255) "
       u"CHARACTER SET utf8 COLLATE utf8_unicode_ci,`a_b_c``d` varchar(255) CHARACTER SET utf8 COLLATE "
       u"utf8_unicode_ci) ;"},
      {"text read twice as Windows-1252",
       MakeSet({u"s"}, {{Variant(u"x\u00C3\u00A2\u00E2\u20AC\u017E\u00C2\u00A2y")}})
           ->RowToMYSQLValues(Int64(0)),
       u"('x\u00E2\u201E\u00A2y')"},
  };
  for (const auto& c : cases) EXPECT_EQ(U8(c.got), U8(c.expected)) << c.what;

  TSet nulls = MakeSet({u"a", u"b"}, {{Variant::Null(), Variant(u"")}});
  // The last flag keeps null and empty text apart as NULL and ''; without it both are written as
  // 0. The first flag puts an extra 0 in front of the row's values.
  EXPECT_EQ(RowToValues_NoParens(nulls.get(), 0, false, true, false), u"0,0");
  EXPECT_EQ(RowToValues_NoParens(nulls.get(), 0, false, true, true), u"NULL,''");
  EXPECT_EQ(RowToValues_NoParens(nulls.get(), 0, true, true, true), u"0,NULL,''");
  TSet seven = MakeSet({u"a"}, {{Variant(Integer(7))}});
  EXPECT_EQ(RowsetToValues(seven.get(), true), u"(0,7)");
  EXPECT_EQ(RowsetToValues(seven.get(), false), u"(7)");

  TSet one = MakeSet({u"id", u"name"}, {{Variant(Integer(5)), Variant(u"x")}});
  EXPECT_EQ(RowsetToSETStatement(one.get()), u"id=5,name='x'");
  // A set without rows gives an empty text, while more than one row is refused, since a SET list
  // describes a single row.
  EXPECT_EQ(RowsetToSETStatement(MakeSet({u"id"}, {}).get()), u"");
  EXPECT_EQ(MessageText([&] { RowsetToSETStatement(rs.get()); }),
            "Cannot use INSERT SET with more than more row in set");
}

TEST(RowSetRenderings, InListOverManyBatches) {
  TSet rs = MakeSet({u"id"}, {});
  for (Integer i = 0; i < 600; ++i) {
    rs->AddRow();
    // Writes through the cursor, so it relies on AddRow having moved to the new row. Even rows
    // hold numbers and odd rows text with a quote, which mixes both forms in the list.
    rs->SetCurRecordFieldsByIdx(0, Variant(i % 2 ? Variant(u"o'k") : Variant(i)));
  }
  const UnicodeString in = rs->ColumnToINvalues_MYSQL(u"id");
  // No value contains a comma, so 600 values must give 599. A separator lost or doubled where two
  // batches meet would change the count.
  EXPECT_EQ(std::count(in.begin(), in.end(), u','), 599);
  EXPECT_TRUE(in.starts_with(u"0,'o''k',2,")) << U8(in.substr(0, 20));
  EXPECT_TRUE(in.ends_with(u",598,'o''k'"));
}

TEST(RowSetRenderings, TextJsonAndHtml) {
  TSet rs =
      MakeSet({u"a", u"b"}, {{Variant(Integer(1)), Variant::Null()}, {Variant(Integer(2)), Variant(u"x<y")}});
  // Every cell is followed by a tab, the last one included, and every line, header too, ends with
  // CR LF. Null appears as empty brackets here and as an empty cell in HTML; only the JSON keeps
  // it as null.
  EXPECT_EQ(RowsetToString(rs.get()), u"[a]\t[b]\t\r\n[1]\t[]\t\r\n[2]\t[x<y]\t\r\n");
  EXPECT_EQ(rs->ToString(), "[a]\t[b]\t\r\n[1]\t[]\t\r\n[2]\t[x<y]\t\r\n");
  auto json = rs->ToJSONH();
  EXPECT_EQ(U8(json->o()->GetJSON()), R"([{"a":1,"b":null},{"a":2,"b":"x<y"}])");
  auto html = rs->ToHTMLTable();
  EXPECT_EQ(
      U8(UnParseString(u"|", html->o())),
      "<table>|<tr>|<th>a</th>|<th>b</th>|</tr>|<tr>|<td>1</td>|<td></td>|</tr>|<tr>|<td>2</td>|<td>x<y</td>|"
      "</tr>|</table>");
}

TEST(RowSetRenderings, QueryListReadsStatementsInOrder) {
  TOwned<TQueryList> q(New<TQueryList>());
  q->AddQuery(u"select 1");
  EXPECT_FALSE(q->GetEOF());
  EXPECT_EQ(q->GetNextQuery(), u"select 1");
  EXPECT_TRUE(q->GetEOF());
  q->AddQuery(u"delete from t");
  // Reading moves a position forward, and First puts it back to the start, so the statement
  // already read comes out again before the new one.
  q->First();
  EXPECT_EQ(q->GetNextQuery(), u"select 1");
  EXPECT_FALSE(q->GetEOF());
  EXPECT_EQ(q->GetNextQuery(), u"delete from t");
  EXPECT_TRUE(q->GetEOF());
  // Reading past the end must raise; the text of the message is left open.
  EXPECT_NE(MessageText([&] { q->GetNextQuery(); }), "<no exception>");
}

}  // namespace renderings
}  // namespace zp::test
