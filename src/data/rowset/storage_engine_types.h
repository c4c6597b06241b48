// Renderings of a row set outside the class: a tab-separated dump, SQL value lists of one row with the
// NULL rule, and the SET clause of a one-row set; and TQueryList, SQL statements separated by marker
// lines "--execute--".
#pragma once

#include "data/rowset/row_set.h"
#include "foundation/strings/string_list.h"

namespace zp {

// "[name]\t" per field, CR LF, then "[value]\t" per field and CR LF per row (through the current index).
UnicodeString RowsetToString(TSERowSet* rs, bool destroyit = false);
// "(" + RowToValues_NoParens(rs, includeSE, trim) + ")".
UnicodeString RowsetToValues(TSERowSet* rs, bool includeSE, bool trim = true);
// The current row's literals, comma-separated; includeSE adds a leading value 0. trim has no effect.
UnicodeString RowToValues_NoParens(TSERowSet* rs, bool includeSE, bool trim = true);
// Row y's literals (through the current index). bNull20 false renders NULL and empty text as 0;
// true leaves them as they are.
UnicodeString RowToValues_NoParens(TSERowSet* rs, Int64 y, bool includeSE, bool trim, bool bNull20);
// The same literals appended to out.
void AppendRowValues_NoParens(UnicodeString& out, TSERowSet* rs, Int64 y, bool includeSE, bool bNull20);
// name=literal per field of the set's one row, comma-separated; more than one row raises.
UnicodeString RowsetToSETStatement(TSERowSet* rs);

class TQueryList : public TStringList {
  ZP_CLASS(TQueryList, TStringList)
 public:
  static constexpr const char16_t* Marker = u"--execute--";
  // Adds the statement and a marker item.
  void AddQuery(UnicodeStringView statement);
  void First() { FReadPosition = 0; }
  bool GetEOF() const { return FReadPosition >= GetCount() - 1; }
  // The items from the read position up to the next marker, joined without separators; the read
  // position moves after the marker.
  UnicodeString GetNextQuery();

 private:
  LongInt FReadPosition = 0;
};

}  // namespace zp
