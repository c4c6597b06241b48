// CSV: reading comma-separated text into a row set of text columns named by the header line, and writing
// a row set as lines of SQL literals.
#pragma once

#include "data/rowset/row_set.h"
#include "foundation/objects/small_types.h"

namespace zp {

using PProgress = TProgress*;

// Splits one line at commas outside quoted stretches. Inside quotes a backslash keeps the next character
// whatever it is; with the double quote as quote character, two quotes in a row inside a quoted stretch
// stand for one quote (as in RFC 4180 files). Quote characters stay in the fields; a trailing comma adds
// no field.
std::vector<UnicodeString> CSVSplitLine(UnicodeStringView line, WideChar quote);

TSERowSet* CSVToRowSetO(const UnicodeString& fileName, WideChar quote, PProgress progress = nullptr);
IPtr<IHolder<TSERowSet>> CSVToRowSet(const UnicodeString& fileName, WideChar quote,
                                     PProgress progress = nullptr);
// Reads the lines; the empty lines are removed from the caller's list.
TSERowSet* CSVStrToRowSetO(TStringList* lines, WideChar quote, PProgress progress = nullptr);
IPtr<IHolder<TSERowSet>> CSVStrToRowSet(TStringList* lines, WideChar quote, PProgress progress = nullptr);
void RowSetToCSV(TSERowSet* rowSet, const UnicodeString& fileName);

}  // namespace zp
