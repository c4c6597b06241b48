// Renderings of a row set: SQL value lists, an IN list, a create statement, JSON, HTML and text. Every
// value literal comes from the SQL literal renderers; nothing here escapes text itself.
#include "data/rowset/row_set.h"
#include "data/rowset/sql_literals.h"
#include "data/rowset/storage_engine_types.h"
#include "foundation/base/sysutils.h"
#include "foundation/formats/json.h"
#include "foundation/strings/encoding.h"
#include "foundation/strings/string_parse.h"
#include "foundation/base/utf.h"

namespace zp {

namespace {

// Text whose UTF-8 bytes were read as Windows-1252 twice: the right double low quote comes back.
constexpr char16_t kGarbled[] = {0x00C3, 0x00A2, 0x00E2, 0x20AC, 0x017E, 0x00C2, 0x00A2};
constexpr char16_t kMended[] = {0x00E2, 0x201E, 0x00A2};

UnicodeString MySQLLiteralOfCell(const Variant& v, TFieldType ft) {
  // The column type is tested before the cell, so text held in a date column is also rendered by
  // gss as a date and skips the replacement below.
  if (ft == ftDate || ft == ftDateTime) return gss(varDate, v);
  if (v.IsText()) {
    const UnicodeString s = v.AsString();
    // Neither array ends in a zero, so the views are given their lengths, 7 and 3; these must
    // change along with the arrays.
    const UnicodeStringView garbled(kGarbled, 7);
    if (s.find(garbled) != UnicodeString::npos)
      return gvs(Variant(ReplaceAll(s, garbled, UnicodeStringView(kMended, 3))));
  }
  return gvs(v);
}

}  // namespace

// The row's own width sets the number of values, not the field list; cells past the last field
// count as ftUnknown. With firstValue 1 a row of three cells gives its second and third, and a
// firstValue at or past the width gives "()".
UnicodeString TSERowSet::RowToMYSQLValues(const TSERow& row, NativeInt firstValue) {
  UnicodeString s = u"(";
  for (NativeInt i = firstValue; i < static_cast<NativeInt>(row.Values.size()); ++i) {
    if (i > firstValue) s += u',';
    const TFieldType ft = i < GetFieldCount() ? FFieldDefs[static_cast<size_t>(i)].FieldType : ftUnknown;
    s += MySQLLiteralOfCell(row.Values[static_cast<size_t>(i)], ft);
  }
  return s + u")";
}

UnicodeString TSERowSet::RowToMYSQLValues(Int64 rowNumber, NativeInt firstValue) {
  // ToMYSQLValues already holds this lock when it calls here, so it has to be one that the same
  // thread can take again.
  TObjectLockGuard lock(this);
  TSERow& r = *GetRowStruct(rowNumber);
  // A row may be stored with another width than the field list. The stored row itself is adjusted,
  // so that the tuples of one statement all have the same number of values.
  if (static_cast<NativeInt>(r.Values.size()) != GetFieldCount()) r.SetWidth(GetFieldCount());
  return RowToMYSQLValues(r, firstValue);
}

// Renders each cell by gvs alone, without the date case and the text replacement of
// RowToMYSQLValues.
UnicodeString TSERowSet::RowToMSSQLValues(const TSERow& row, NativeInt firstValue) {
  UnicodeString s = u"(";
  for (NativeInt i = firstValue; i < static_cast<NativeInt>(row.Values.size()); ++i) {
    if (i > firstValue) s += u',';
    s += gvs(row.Values[static_cast<size_t>(i)]);
  }
  return s + u")";
}

UnicodeString TSERowSet::RowToMSSQLValues(Int64 rowNumber, NativeInt firstValue) {
  TObjectLockGuard lock(this);
  TSERow& r = *GetRowStruct(rowNumber);
  if (static_cast<NativeInt>(r.Values.size()) != GetFieldCount()) r.SetWidth(GetFieldCount());
  return RowToMSSQLValues(r, firstValue);
}

UnicodeString TSERowSet::ToMYSQLValues(Int64 startRow, Int64 count) {
  WaitForProgressiveFinish();
  TObjectLockGuard lock(this);
  const Int64 n = GetRowCount();
  if (startRow < 0) startRow = 0;
  // A negative count means up to the last row. With 10 rows, startRow 8 and count 5 the last row
  // is min(9, 12) = 9, so two rows are written; a count of 0 puts last before startRow and gives
  // an empty string.
  const Int64 last = count < 0 ? n - 1 : std::min(n - 1, startRow + count - 1);
  UnicodeString s;
  for (Int64 y = startRow; y <= last; ++y) {
    if (y > startRow) s += u',';
    s += RowToMYSQLValues(y, 0);
  }
  return s;
}

UnicodeString TSERowSet::ToMSSQLValues() {
  return ToMYSQLValues(-1, -1);
}

UnicodeString TSERowSet::ToMYSQLImport(UnicodeStringView table) {
  return u"insert into " + UnicodeString(table) + u" values " + ToMYSQLValues(-1, -1) + u";";
}

UnicodeString TSERowSet::ToMSSQLImport(UnicodeStringView table) {
  UnicodeString names;
  for (size_t i = 0; i < FFieldDefs.size(); ++i) {
    if (i) names += u',';
    names += FFieldDefs[i].Name;
  }
  return u"insert into " + UnicodeString(table) + u" (" + names + u") values " + ToMSSQLValues() + u";";
}

// Declares each column as varchar(255), whatever its FieldType. A field without a name is called
// by its position, so the third becomes FLD2, and blanks, hyphens and slashes turn into
// underscores. ToMYSQLImport writes no column names, so it does not depend on this renaming.
UnicodeString TSERowSet::ToMYSQLCreateTable(UnicodeStringView table) {
  UnicodeString s = u"create table " + UnicodeString(table) + u" (";
  for (size_t i = 0; i < FFieldDefs.size(); ++i) {
    UnicodeString name =
        FFieldDefs[i].Name.empty() ? u"FLD" + IntToStr(static_cast<Int64>(i)) : FFieldDefs[i].Name;
    for (auto& c : name)
      if (c == u' ' || c == u'-' || c == u'/') c = u'_';
    if (i) s += u',';
    // A backtick inside a quoted name has to be doubled, or it would end the name early.
    s += u"`" + ReplaceAll(name, u"`", u"``") + u"` varchar(255) CHARACTER SET utf8 COLLATE utf8_unicode_ci";
  }
  return s + u") ;";
}

// Collects one literal per row and joins them in batches of 250, so 600 rows extend the result
// three times. Duplicates are kept, no parentheses are added, and a set without rows gives an
// empty string.
UnicodeString TSERowSet::ColumnToINvalues_MYSQL(UnicodeStringView field) {
  const Integer x = FieldOrRaise(field, u"field ", u" not found in rowset");
  UnicodeString result;
  IterateAC([&](TStringList* lines) { lines->Add(gvs(GetCurRecordFieldsByIdx(x))); },
            [&](TStringList* lines) {
              // UnParseString joins the lines within one batch only; the comma between two batches
              // is added here.
              if (!result.empty()) result += u',';
              result += UnParseString(lines);
            },
            250);
  return result;
}

IPtr<IHolder<TJSON>> TSERowSet::ToJSONH() {
  WaitForProgressiveFinish();
  TObjectLockGuard lock(this);
  TJSON* json = New<TJSON>();
  // The holder takes the array before any row is added, so an error while filling does not leak
  // it.
  auto holder = MakeHolder(json);
  json->KindHint = TJSON::khArray;
  const Int64 n = GetRowCount();
  for (Int64 y = 0; y < n; ++y) {
    TJSON* row = json->AddIndexed();
    row->KindHint = TJSON::khObject;
    for (NativeInt x = 0; x < GetFieldCount(); ++x)
      row->AddMemberPrimitiveVariant(FFieldDefs[static_cast<size_t>(x)].Name, GetValues(x, y));
  }
  return holder;
}

IPtr<IHolder<TStringList>> TSERowSet::ToHTMLTable() {
  WaitForProgressiveFinish();
  TObjectLockGuard lock(this);
  auto holder = MakeHolder(New<TStringList>());
  // A borrowed pointer: the list belongs to holder, which is what the caller receives.
  TStringList* l = holder->o();
  l->Add(u"<table>");
  l->Add(u"<tr>");
  for (const auto& f : FFieldDefs) l->Add(u"<th>" + f.Name + u"</th>");
  l->Add(u"</tr>");
  const Int64 n = GetRowCount();
  for (Int64 y = 0; y < n; ++y) {
    l->Add(u"<tr>");
    for (NativeInt x = 0; x < GetFieldCount(); ++x) l->Add(u"<td>" + VarToStr(GetValues(x, y)) + u"</td>");
    l->Add(u"</tr>");
  }
  l->Add(u"</table>");
  return holder;
}

std::string TSERowSet::ToString() {
  return StringToUTF8(RowsetToString(this));
}

// Writes a line of field names and then one line per row, each entry in brackets and followed by a
// tab, the last one included. The lock is held throughout, so the width read once stays right for
// every row.
UnicodeString RowsetToString(TSERowSet* rs, bool /*destroyit*/) {
  rs->WaitForProgressiveFinish();
  TObjectLockGuard lock(rs);
  UnicodeString s;
  const NativeInt w = rs->GetFieldCount();
  for (NativeInt x = 0; x < w; ++x) s += u"[" + rs->GetFieldDef(x)->Name + u"]\t";
  s += u"\r\n";
  const Int64 n = rs->GetRowCount();
  for (Int64 y = 0; y < n; ++y) {
    for (NativeInt x = 0; x < w; ++x) s += u"[" + VarToStr(rs->GetValues(x, y)) + u"]\t";
    s += u"\r\n";
  }
  return s;
}

UnicodeString RowsetToValues(TSERowSet* rs, bool includeSE, bool trim) {
  return u"(" + RowToValues_NoParens(rs, includeSE, trim) + u")";
}

// Renders the row at Cursor. With includeSE a 0 goes in front, so cells 5 and 6 give 0,5,6 instead
// of 5,6; the comma test below covers both forms.
UnicodeString RowToValues_NoParens(TSERowSet* rs, bool includeSE, bool /*trim*/) {
  UnicodeString s = includeSE ? u"0" : u"";
  for (NativeInt x = 0; x < rs->GetFieldCount(); ++x) {
    if (includeSE || x > 0) s += u',';
    s += gvs(rs->GetCurRecordFieldsByIdx(x));
  }
  return s;
}

UnicodeString RowToValues_NoParens(TSERowSet* rs, Int64 y, bool includeSE, bool /*trim*/, bool bNull20) {
  UnicodeString s;
  AppendRowValues_NoParens(s, rs, y, includeSE, bNull20);
  return s;
}

// Appends to out instead of returning a string, so a caller can gather many rows in one buffer.
// Parentheses and the commas between rows are left to the caller.
void AppendRowValues_NoParens(UnicodeString& out, TSERowSet* rs, Int64 y, bool includeSE, bool bNull20) {
  if (includeSE) out += u'0';
  for (NativeInt x = 0; x < rs->GetFieldCount(); ++x) {
    if (includeSE || x > 0) out += u',';
    Variant v = rs->GetValues(x, y);
    // With bNull20 false, null cells and empty texts are written as the integer 0; with true they
    // go on unchanged.
    if (!bNull20 && (v.IsNull() || (v.IsText() && v.StoredText().empty()))) v = Variant(Integer{0});
    AppendVariantStorage(out, v);
  }
}

// Builds name=value pairs from row 0, such as a=1,b=2. One SET list describes a single row, so a
// larger set is refused, and an empty set gives an empty string.
UnicodeString RowsetToSETStatement(TSERowSet* rs) {
  const Int64 n = rs->GetRowCount();
  if (n > 1) throw Exception(u"Cannot use INSERT SET with more than more row in set");
  if (n == 0) return u"";
  UnicodeString s;
  for (NativeInt x = 0; x < rs->GetFieldCount(); ++x) {
    if (x) s += u',';
    s += rs->GetFieldDef(x)->Name + u"=" + gvs(rs->GetValues(x, 0));
  }
  return s;
}

void TQueryList::AddQuery(UnicodeStringView statement) {
  Add(UnicodeString(statement));
  Add(Marker);
}

// Joins the items from FReadPosition up to the next Marker and leaves the position just after it,
// so successive calls return the statements in the order AddQuery stored them. Only a Marker ends
// the loop, so call it at most once per stored statement.
UnicodeString TQueryList::GetNextQuery() {
  UnicodeString s;
  for (;;) {
    const UnicodeString& item = Item(FReadPosition++);
    if (item == Marker) break;
    s += item;
  }
  return s;
}

}  // namespace zp
